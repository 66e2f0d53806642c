// The statistics that a --stat text chooses among those of a run of p variables.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune::summary {

// "all", "means", "sds", "correlations" or one statistic's name; an empty text chooses the
// first correlation (the first mean when there is none). False when the name is not one of a
// run of p variables.
[[nodiscard]] bool choose_statistics(const std::string& name, int p,
                                     std::vector<std::size_t>& chosen);

}  // namespace kestrune::summary
