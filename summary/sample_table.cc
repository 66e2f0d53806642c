/*
 * Defines the one numbering of a block's statistics and converts between an index, an id and a
 * name. The counts follow from the number of variables alone, and the other functions rely on the
 * same order of means, standard deviations and pairs. Lookup by name runs through statistic_at and
 * statistic_name, so a change of order or spelling there carries over to it.
 */
#include "summary/sample_table.h"

#include <algorithm>
#include <cstdio>

namespace kestrune::summary {
namespace {

// "r12" for the pair (1, 2): the form without the separator, for single-digit indices.
std::string short_correlation_name(const statistic_id& id) {
    char text[32];
    std::snprintf(text, sizeof text, "r%d%d", id.first, id.second);
    return text;
}

}  // namespace

std::size_t statistic_count(int variable_count) {
    const auto p = static_cast<std::size_t>(variable_count > 0 ? variable_count : 0);
    // Four variables give 8 + 4 * 3 / 2 = 14; the inner condition keeps p - 1 from wrapping below
    // zero when p is 0.
    return 2 * p + p * (p - (p > 0 ? 1 : 0)) / 2;
}

std::size_t pair_count(int variable_count) {
    return statistic_count(variable_count) -
           2 * static_cast<std::size_t>(std::max(variable_count, 0));
}

statistic_id statistic_at(int variable_count, std::size_t index) {
    const auto p = static_cast<std::size_t>(variable_count);
    if (index < p) return {statistic_kind::mean, static_cast<int>(index + 1), 0};
    if (index < 2 * p) return {statistic_kind::sd, static_cast<int>(index - p + 1), 0};
    std::size_t rest = index - 2 * p;
    // Walks the rows of pairs, row i holding p - i of them. With p = 4, index 12 leaves rest 4;
    // row 1 takes 3, and rest 1 in row 2 is the pair (2, 4).
    for (int i = 1; i < variable_count; ++i) {
        const auto row = static_cast<std::size_t>(variable_count - i);
        if (rest < row) return {statistic_kind::correlation, i, i + 1 + static_cast<int>(rest)};
        rest -= row;
    }
    // An index past the last pair ends here, with variable numbers that no real statistic has.
    return {statistic_kind::correlation, 0, 0};
}

std::size_t pair_of(int variable_count, const statistic_id& id) {
    // Rows 1 .. first - 1 hold p - i pairs each; the pair's own row starts at (first, first + 1).
    const auto p = static_cast<std::size_t>(variable_count);
    const auto i = static_cast<std::size_t>(id.first);
    // The inverse of the walk in statistic_at, for 1 <= first < second: (2, 4) of 4 variables
    // gives 4 - 1 + 4 - 2 - 1 = 4.
    return (i - 1) * p - (i - 1) * i / 2 + static_cast<std::size_t>(id.second) - i - 1;
}

std::string statistic_name(const statistic_id& id) {
    char text[32];
    switch (id.kind) {
        case statistic_kind::mean:
            std::snprintf(text, sizeof text, "mean%d", id.first);
            break;
        case statistic_kind::sd:
            std::snprintf(text, sizeof text, "sd%d", id.first);
            break;
        case statistic_kind::correlation:
            std::snprintf(text, sizeof text, "r%d_%d", id.first, id.second);
            break;
    }
    return text;
}

bool population_value(int variable_count, std::size_t k, const std::vector<double>& correlations,
                      double& value) {
    const auto p = static_cast<std::size_t>(variable_count);
    if (k < p) {
        value = 0;
        return true;
    }
    if (k < 2 * p) {
        value = 1;
        return true;
    }
    // A list shorter than the number of pairs leaves the later ones unknown, and `value` is then
    // not touched.
    if (k - 2 * p >= correlations.size()) return false;
    value = correlations[k - 2 * p];
    return true;
}

std::size_t find_statistic(int variable_count, const std::string& name) {
    const std::size_t count = statistic_count(variable_count);
    for (std::size_t k = 0; k < count; ++k) {
        const statistic_id id = statistic_at(variable_count, k);
        if (name == statistic_name(id)) return k;
        // Testing the second index is enough, as the first is smaller; with two digits, r112 could
        // be (1, 12) or (11, 2).
        if (id.kind == statistic_kind::correlation && id.second < 10 &&
            name == short_correlation_name(id))
            return k;
    }
    return count;
}

}  // namespace kestrune::summary
