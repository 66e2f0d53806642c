#include "companion/answers_input.h"

namespace kestrune::companion {
namespace {

// Static: too large for the stack, and each companion reads one answers file.
answers_file loaded;

}  // namespace

bool read_answers_input(const std::string& path, dialogue_answers& answers, std::string& error) {
    error = answers_load_problem(load_answers_file(path.c_str(), loaded), loaded);
    if (!error.empty()) return false;
    answers = read_dialogue_answers(loaded.bytes, loaded.length);
    error = answers_end_problem(answers);
    return error.empty();
}

}  // namespace kestrune::companion
