// The population correlations of a run from the command line: a --corr list in the dialogue's
// order, a --corr-file matrix, or a --structure, each value as the entry would take it.
#pragma once

#include <string>
#include <vector>

namespace kestrune::run {

// The values of the pairs (1,2), (1,3), ..., (2,3), ... as singles, the entry's order.
struct population_matrix {
    int variables = 0;
    std::vector<float> pairs;

    float at(int i, int j) const;  // 1 on the diagonal, either order of the pair
};

int pair_count(int variables);

// "(i,j)"
std::string pair_name(int i, int j);

// Each fails with a message that names the value and what is allowed.
[[nodiscard]] bool read_correlation_list(const std::string& text, int variables,
                                         population_matrix& matrix, std::string& error);
[[nodiscard]] bool read_correlation_file(const std::string& path, int variables,
                                         population_matrix& matrix, std::string& error);
[[nodiscard]] bool make_structure(const std::string& text, int variables, population_matrix& matrix,
                                  std::string& error);

// The pairs as a --corr list, each single with the digits that give it back.
std::string format_correlation_list(const std::vector<float>& pairs);

// The shortest text of a single that the entry reads back as the same single.
std::string format_single(float value);

}  // namespace kestrune::run
