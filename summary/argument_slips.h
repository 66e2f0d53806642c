// Two slips of typing that leave a word where the file name goes: a blank in place of a comma
// in --corr's list, and a word after --runs, which takes no value but "all". Told apart from a
// file name by there being no file of that name.
#pragma once

#include <string>
#include <vector>

namespace kestrune::summary {

// The message for the first such slip among the arguments (the program's name first), saying
// what was expected; empty when there is none.
std::string find_argument_slip(const std::vector<std::string>& args);

}  // namespace kestrune::summary
