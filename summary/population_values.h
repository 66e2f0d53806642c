// The population correlations of a run, from a --corr list or from an answers file taken by the
// program's own dialogue reader, as kestrune takes it on its redirected input.
#pragma once

#include <string>
#include <vector>

namespace kestrune::summary {

// The correlations that the dialogue takes from the file, in pair order, as the singles it
// stores. False with the reason when the file cannot be read, is larger than an answers file
// can be, or ends the dialogue before its last correlation (the run would stop).
bool read_answers_correlations(const std::string& path, std::vector<double>& values,
                               std::string& error);

// "0.5,0.3,-0.2" or "0.5, 0.3, -0.2": numbers within [-1, 1], separated by commas with blanks
// around them allowed.
bool parse_correlation_list(const std::string& text, std::vector<double>& values,
                            std::string& error);

}  // namespace kestrune::summary
