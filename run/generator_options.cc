/*
 * Turns the texts of the generator options into the request's fields and refuses options that the
 * chosen generator has no use for. The generator is settled first, because it decides whether a
 * stream, a start time or a seed read as a key makes sense. A refusal can come after some fields
 * of the request are set, so a caller that gets false must not go on with that request.
 */
#include "run/generator_options.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace kestrune::run {
namespace {

const std::string whole_64_bits = "a whole number from 0 to 18446744073709551615 (2^64 - 1)";

}  // namespace

bool parse_64_bit_number(const std::string& text, std::uint64_t& value) {
    // strtoull alone would take a sign, blanks and a negative number modulo 2^64.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoull tells of overflow only through errno and never clears it, so an ERANGE left by an
    // earlier call would refuse a good number. 18446744073709551616 is refused here, with value
    // left as it was.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    value = parsed;
    return true;
}

bool read_generator(const generator_texts& t, run_request& r, std::string& message) {
    if (t.generator.empty() || t.generator == "kestrune") {
        if (t.stream_given) {
            message = "--stream " + t.stream +
                      ": streams are Philox's, given with --generator philox; the program's "
                      "generator has one cycle, which every seed enters at its own place";
            return false;
        }
        r.generator = generator_kind::kestrune;
        return true;
    }
    if (t.generator != "philox") {
        message = "--generator " + t.generator +
                  ": allowed kestrune (the program's own, the default) or philox";
        return false;
    }
    r.generator = generator_kind::philox;
    if (t.start_time_given) {
        message = "--start-time " + t.start_time +
                  ": a start time seeds the program's generator; --generator philox takes its "
                  "key from --seed";
        return false;
    }
    // Without --stream the request keeps the stream number it came with.
    if (t.stream_given && !parse_64_bit_number(t.stream, r.stream)) {
        message = "--stream " + t.stream + ": allowed " + whole_64_bits;
        return false;
    }
    if (!t.seed_given) {
        // A key nobody chose, reported with the run so that it can be made again.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Seconds and nanoseconds make one count: 2 s and 5 ns give 2000000005. The cast before
        // the product keeps the arithmetic unsigned.
        r.key = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(now.tv_nsec);
        r.seed_source = "the clock";
    } else if (!parse_64_bit_number(t.seed, r.key)) {
        message = "--seed " + t.seed + ": allowed " + whole_64_bits + ", the key of Philox";
        return false;
    } else {
        r.seed_source = "--seed";
    }
    return true;
}

std::string philox_run_name(const run_request& request) {
    return "generator philox, key " + std::to_string(request.key) + ", stream " +
           std::to_string(request.stream);
}

}  // namespace kestrune::run
