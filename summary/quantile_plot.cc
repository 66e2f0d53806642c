/*
 * Sorts a copy of the values and pairs the selected order statistics with the exact quantiles at
 * their probabilities, in ascending order.
 */
#include "summary/quantile_plot.h"

#include <algorithm>

namespace kestrune::summary {

std::vector<std::pair<double, double>> quantile_points(const std::vector<float>& values,
                                                       const exact_distribution& d,
                                                       std::size_t most) {
    std::vector<std::pair<double, double>> points;
    if (values.empty() || most == 0) return points;
    std::vector<float> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const std::size_t count = std::min(n, most);
    for (std::size_t k = 0; k < count; ++k) {
        // The order statistic nearest to the k-th of `count` evenly spread probabilities.
        const std::size_t i = count == n ? k : (2 * k + 1) * n / (2 * count);
        // The half keeps p strictly between 0 and 1. With n = 1000 and count = 200, k = 0 takes i
        // = 1000 / 400 = 2 and p = 0.0025, and k = 199 takes i = 997 and p = 0.9975.
        const double p = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        points.emplace_back(exact_quantile(d, p), static_cast<double>(sorted[i]));
    }
    return points;
}

}  // namespace kestrune::summary
