/*
 * Converts a start time between its text, its hundredths since midnight, the clock value as a
 * single and the generator's start word. The forward path runs from hundredths to clock value to
 * word and uses the generator's own functions, so the words agree with a real seeding. The way
 * back from a word has no formula here: it is a search that tries the forward path on one
 * hundredth after another.
 */
#include "run/start_time.h"

#include <cmath>
#include <cstdio>

#include "generate/uniform_source.h"

namespace kestrune::run {
namespace {

constexpr int noon = 12 * 60 * 60 * 100;

// Takes exactly count digits and moves at past them; on failure at stays on the character that did
// not fit, or at the end of the text.
bool read_digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t k = 0; k < count; ++k, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

}  // namespace

bool parse_start_time(std::string_view text, int& hundredths) {
    std::size_t at = 0;
    int h = 0;
    int m = 0;
    int s = 0;
    int c = 0;
    if (!read_digits(text, at, 2, h) || at >= text.size() || text[at++] != ':') return false;
    if (!read_digits(text, at, 2, m) || at >= text.size() || text[at++] != ':') return false;
    if (!read_digits(text, at, 2, s)) return false;
    // A fraction needs both digits, so "12:34:56.5" is refused; without one, c stays 0.
    if (at < text.size()) {
        if (text[at++] != '.' || !read_digits(text, at, 2, c)) return false;
    }
    if (at != text.size() || h > 23 || m > 59 || s > 59) return false;
    // Written only on success, so a refused text leaves the caller's value alone. "12:34:56.07"
    // gives 45296 seconds and so 4529607.
    hundredths = ((h * 60 + m) * 60 + s) * 100 + c;
    return true;
}

std::string format_start_time(int hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", hundredths / 360000,
                  hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100);
    return text;
}

float clock_value_at(int hundredths) {
    return seconds_since_midnight(hundredths / 360000, hundredths / 6000 % 60,
                                  hundredths / 100 % 60, hundredths % 100);
}

std::uint16_t seed_word_at(int hundredths) {
    return seed_word(static_cast<double>(clock_value_at(hundredths)));
}

// Rounds rather than truncates, because the single may lie just below its hundredth and truncation
// would then give the one before.
int hundredths_of_clock_value(float clock_value) {
    return static_cast<int>(std::lround(static_cast<double>(clock_value) * 100.0));
}

int start_time_for_seed(std::uint16_t seed) {
    // From noon on every start word comes within the first 2^12 seconds: the clock value's
    // exponent and top 4 fraction bits stay for 2048 seconds, while the 16 bits below them run
    // through every value once.
    for (int t = noon; t < hundredths_per_day; ++t) {
        if (seed_word_at(t) == seed) return t;
    }
    return -1;
}

// Walks outward from the given time, which must lie within the day. The span stops at the first
// and last hundredth of the day and does not wrap past midnight.
same_seed_span same_seed_around(int hundredths) {
    const std::uint16_t word = seed_word_at(hundredths);
    same_seed_span span{hundredths, hundredths};
    while (span.first > 0 && seed_word_at(span.first - 1) == word)
        --span.first;
    while (span.last + 1 < hundredths_per_day && seed_word_at(span.last + 1) == word)
        ++span.last;
    return span;
}

}  // namespace kestrune::run
