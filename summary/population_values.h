// The population correlations of a run, from a --corr list or from a scripted-input file read
// the way the program reads its redirected keyboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::summary {

// What a scripted-input file answers: the three counts and the correlations in pair order.
struct scripted_answers {
    double sample_count = 0;
    double variable_count = 0;
    double case_count = 0;
    std::vector<double> correlations;
};

// The value of one typed entry by the program's number rules, rounded to single precision;
// false for a line the program answers with "Redo from start".
bool entry_value(std::string_view entry, double& value);

// The first byte is the title screen's key; every CR ends an entry, line feeds are ignored; an
// entry that is not a number, a count out of bounds and a correlation outside [-1, 1] are asked
// again, as in the dialogue. False with a message when the input ends before the dialogue does.
bool read_answers_text(std::string_view text, scripted_answers& answers, std::string& error);
bool read_answers_file(const std::string& path, scripted_answers& answers, std::string& error);

// "0.5,0.3,-0.2": numbers within [-1, 1], separated by commas.
bool parse_correlation_list(const std::string& text, std::vector<double>& values,
                            std::string& error);

}  // namespace kestrune::summary
