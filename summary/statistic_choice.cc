/*
 * Turns a --stat text into indices in the numbering of sample_table.h. Group names are matched by
 * testing the kind of each statistic, anything else goes through find_statistic. The indices come
 * out in ascending order, which matters to a caller that uses just the first.
 */
#include "summary/statistic_choice.h"

#include "summary/sample_table.h"

namespace kestrune::summary {
namespace {

bool group_holds(const std::string& group, statistic_kind kind) {
    if (group == "all") return true;
    if (group == "means") return kind == statistic_kind::mean;
    if (group == "sds") return kind == statistic_kind::sd;
    // Any other text ends up here, so the caller has to check the group name first.
    return kind == statistic_kind::correlation;
}

}  // namespace

bool choose_statistics(const std::string& name, int p, std::vector<std::size_t>& chosen) {
    const std::size_t count = statistic_count(p);
    chosen.clear();
    if (name.empty()) {
        // Index 2p is the first correlation, 6 for 3 variables; a single variable gives index 0,
        // its mean.
        if (count > 0) chosen.push_back(p > 1 ? 2 * static_cast<std::size_t>(p) : 0);
        return true;
    }
    if (name == "all" || name == "means" || name == "sds" || name == "correlations") {
        // A group may be empty, as "correlations" is for one variable; that still counts as
        // success.
        for (std::size_t k = 0; k < count; ++k)
            if (group_holds(name, statistic_at(p, k).kind)) chosen.push_back(k);
        return true;
    }
    const std::size_t k = find_statistic(p, name);
    if (k == count) return false;
    chosen.push_back(k);
    return true;
}

}  // namespace kestrune::summary
