#include "companion/answers_input.h"

namespace kestrune::companion {
namespace {

// Static: too large for the stack, and each companion reads one such file at a time.
answers_file loaded;

}  // namespace

bool read_answers_input(const std::string& path, dialogue_answers& answers, std::string& error) {
    error = answers_load_problem(load_answers_file(path.c_str(), loaded), loaded);
    if (!error.empty()) return false;
    answers = read_dialogue_answers(loaded.bytes, loaded.length);
    error = answers_end_problem(answers);
    return error.empty();
}

bool read_small_file(const std::string& path, std::string& text, std::string& error) {
    const answers_load load = load_answers_file(path.c_str(), loaded);
    error = load == answers_load::too_large ? "more than " + std::to_string(answers_file_limit) +
                                                  " bytes: not a small text file"
                                            : answers_load_problem(load, loaded);
    if (!error.empty()) return false;
    text.assign(reinterpret_cast<const char*>(loaded.bytes), loaded.length);
    return true;
}

}  // namespace kestrune::companion
