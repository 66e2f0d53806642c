// --generator, and under --generator philox --seed as the key and --stream: which generator a
// run draws its uniforms from.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_request.h"

namespace kestrune::run {

struct generator_texts {
    std::string generator;  // "", "kestrune" or "philox"
    std::string seed;
    std::string stream;
    std::string start_time;
    bool seed_given = false;  // an empty text given is refused, not taken for none
    bool stream_given = false;
    bool start_time_given = false;
};

// Sets the request's generator, and for philox its key (the clock's nanoseconds when no --seed
// is given) and stream. False with the message for a value the options do not allow.
bool read_generator(const generator_texts& texts, run_request& request, std::string& message);

// A whole number from 0 to 2^64 - 1 in decimal digits, nothing else.
bool parse_64_bit_number(const std::string& text, std::uint64_t& value);

// How the report and the check name a Philox run: "generator philox, key S, stream K".
std::string philox_run_name(const run_request& request);

}  // namespace kestrune::run
