#include "summary/population_values.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace kestrune::summary {
namespace {

constexpr std::size_t longest_entry = 255;
constexpr double most_variables = 10;
constexpr double most_cases = 1000;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool skip_trailing_blanks(std::string_view text, std::size_t at) {
    for (; at < text.size(); ++at) {
        if (!is_blank(text[at])) return false;
    }
    return true;
}

// "&H1F", "&O17", "&17": a 16-bit two's-complement value up to FFFF, a plain one above.
bool radix_value(std::string_view text, std::size_t at, double& value) {
    int base = 8;
    if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
        base = 16;
        ++at;
    } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
        ++at;
    }
    double magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) break;
        magnitude = magnitude * base + digit;
    }
    if (magnitude <= 65535 && magnitude >= 32768) magnitude -= 65536;
    value = magnitude;
    if (at < text.size() &&
        (text[at] == '!' || text[at] == '#' || text[at] == '%' || text[at] == '&'))
        ++at;
    return skip_trailing_blanks(text, at);
}

}  // namespace

bool entry_value(std::string_view text, double& value) {
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    if (at < text.size() && text[at] == '&') return radix_value(text, at + 1, value);
    // The decimal form with its blanks taken out: sign, digits, point, exponent.
    std::string mantissa;
    std::string exponent;
    bool negative = false;
    bool point = false;
    bool has_exponent = false;
    bool exponent_sign = false;
    bool exponent_negative = false;
    bool started = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (is_blank(c)) continue;
        if (!started && (c == '+' || c == '-')) {
            negative = c == '-';
            started = true;
        } else if (!has_exponent && std::isdigit(static_cast<unsigned char>(c))) {
            mantissa += c;
            started = true;
        } else if (!has_exponent && c == '.' && !point) {
            mantissa += c;
            point = true;
            started = true;
        } else if (!has_exponent && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) {
            has_exponent = started = true;
        } else if (has_exponent && exponent.empty() && !exponent_sign && (c == '+' || c == '-')) {
            exponent_sign = true;
            exponent_negative = c == '-';
        } else if (has_exponent && std::isdigit(static_cast<unsigned char>(c))) {
            exponent += c;
        } else {
            break;
        }
    }
    bool whole = !point && !has_exponent;
    if (at < text.size() && (text[at] == '!' || text[at] == '#')) {
        ++at;
        whole = false;
    } else if (at < text.size() && (text[at] == '%' || text[at] == '&')) {
        const char suffix = text[at++];
        if (!whole) return false;
        const double limit = suffix == '%' ? 32768.0 : 2147483648.0;
        const double v = std::strtod(mantissa.empty() ? "0" : mantissa.c_str(), nullptr);
        if (negative ? v > limit : v > limit - 1) return false;
    }
    if (!skip_trailing_blanks(text, at)) return false;
    const bool digits = mantissa.find_first_of("0123456789") != std::string::npos;
    if (!digits) {
        value = 0;
        return true;
    }
    std::string number =
        mantissa + "e" + (exponent_negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
    const double wide = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(wide) || std::fabs(wide) >= std::numeric_limits<double>::max()) return false;
    // Digits to binary64, then to the nearest single: a value that rounds beyond the largest
    // single is the program's overflow.
    const float single = static_cast<float>(negative ? -wide : wide);
    if (std::isinf(single)) return false;
    value = static_cast<double>(single);
    return true;
}

bool read_answers_text(std::string_view text, scripted_answers& answers, std::string& error) {
    answers = scripted_answers{};
    if (text.empty()) {
        error = "empty: the title screen's key and the answers are missing";
        return false;
    }
    std::vector<std::string> entries;
    std::string line;
    bool ended = false;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char c = text[at];
        switch (c) {
            case '\r':
                entries.push_back(line);
                line.clear();
                break;
            case '\n':
                break;
            case 8:  // Backspace
                if (!line.empty()) line.pop_back();
                break;
            case 27:  // Esc and Ctrl-U clear the line
            case 21:
                line.clear();
                break;
            case 3:  // Ctrl-C ends the run
                ended = true;
                break;
            case '\t':
                do {
                    line += ' ';
                } while (line.size() % 8 != 0 && line.size() < longest_entry);
                break;
            default:
                if (line.size() < longest_entry) line += c;
                break;
        }
        if (ended) break;
    }
    std::size_t next = 0;
    std::string missing;
    // The next entry that is a number and passes `fits`, skipping those the dialogue re-asks.
    auto ask = [&](const std::string& what, auto fits, double& value) {
        for (; next < entries.size(); ++next) {
            double v = 0;
            if (entry_value(entries[next], v) && fits(v)) {
                value = v;
                ++next;
                return true;
            }
        }
        missing = what;
        return false;
    };
    const auto any = [](double) { return true; };
    bool complete =
        ask("the number of samples", any, answers.sample_count) &&
        ask(
            "the number of variables", [](double v) { return v <= most_variables; },
            answers.variable_count) &&
        ask(
            "the number of cases", [](double v) { return v <= most_cases; }, answers.case_count);
    const int p = complete ? static_cast<int>(std::floor(answers.variable_count)) : 0;
    for (int i = 1; complete && i < p; ++i) {
        for (int j = i + 1; complete && j <= p; ++j) {
            double r = 0;
            complete = ask(
                "the correlation of X" + std::to_string(i) + " and X" + std::to_string(j),
                [](double v) { return v >= -1.0 && v <= 1.0; }, r);
            if (complete) answers.correlations.push_back(r);
        }
    }
    if (!complete) {
        error = "the answers end before " + missing;
        return false;
    }
    return true;
}

bool read_answers_file(const std::string& path, scripted_answers& answers, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read_answers_text(text, answers, error);
}

bool parse_correlation_list(const std::string& text, std::vector<double>& values,
                            std::string& error) {
    values.clear();
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text.find(',', at);
        const std::string item =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        double v = 0;
        const char* first = item.data();
        const char* last = first + item.size();
        if (first != last && *first == '+') ++first;
        const auto [end, failed] = std::from_chars(first, last, v);
        if (item.empty() || failed != std::errc() || end != last || !(v >= -1.0 && v <= 1.0)) {
            error = "\"" + item + "\" is not a correlation from -1 to 1";
            return false;
        }
        values.push_back(v);
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

}  // namespace kestrune::summary
