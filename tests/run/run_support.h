// kestrune-run and kestrune side by side: the companion from options, the program from the same
// answers as its redirected input under a fixed clock, each in a directory of its own.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {

// kestrune-run in `dir` with its standard error joined to its standard output.
inline process_result run_companion(const std::string& dir, const std::vector<std::string>& args,
                                    const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", RUN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options options;
    options.directory = dir;
    options.environment = environment_with(environment);
    return run_process(argv, options);
}

// kestrune in `dir` answering the dialogue with the entries, each ended by CR, at the time of
// day given as HH:MM:SS.CC.
inline process_result run_program(const std::string& dir, const std::vector<std::string>& entries,
                                  const std::string& time) {
    process_options options;
    options.directory = dir;
    options.input = "x";
    for (const std::string& entry : entries)
        options.input += entry + "\r";
    // The clock library reads the seconds as a binary fraction: 03.03 can become 3.0299999 s,
    // whose hundredth is 2. Half a hundredth more keeps the hundredth that the time names.
    options.environment = environment_with(fixed_clock_environment("2026-01-01 " + time + "5"));
    return run_process({KESTRUNE_BINARY}, options);
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace kestrune::testing
