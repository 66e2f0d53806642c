/*
 * Decides whether a result consists of the full set of pairwise correlations, and draws such a set
 * as text triangles. The renderer first places a pointer to each figure in a grid by its pair,
 * then makes one pass for the totals. A shared lambda lays out the grid while a cell function
 * passed to it supplies the text, once for the p-values and once for the coverages. Either part is
 * left out when no figure has data for it.
 */
#include "summary/render_overview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "summary/number_text.h"
#include "summary/statistic_kind.h"

namespace kestrune::summary {

// The largest second index is taken as the number of variables p, and the count of figures must
// then be p(p - 1)/2. For p = 4 that is 6 figures, the smallest set accepted.
bool overview_fits(const summary_result& result) {
    int p = 0;
    for (const statistic_figure& f : result.figures) {
        const statistic_summary& s = result.statistics[f.column];
        if (s.id.kind != statistic_kind::correlation) return false;
        p = std::max(p, s.id.second);
    }
    return p >= 4 && result.figures.size() == static_cast<std::size_t>(p * (p - 1) / 2);
}

std::string render_correlation_overview(const summary_result& result) {
    int p = 0;
    for (const statistic_figure& f : result.figures)
        p = std::max(p, result.statistics[f.column].id.second);
    // cells[i][j]: the figure of the pair (i + 1, j + 1).
    std::vector<std::vector<const statistic_figure*>> cells(
        static_cast<std::size_t>(p),
        std::vector<const statistic_figure*>(static_cast<std::size_t>(p)));
    // The cells point into result.figures and are valid only while `result` is. Indices in a pair
    // start at 1, hence the subtraction.
    for (const statistic_figure& f : result.figures) {
        const statistic_id& id = result.statistics[f.column].id;
        cells[static_cast<std::size_t>(id.first - 1)][static_cast<std::size_t>(id.second - 1)] = &f;
    }
    // `cell` must return exactly 7 characters, the width of a "%6d " heading, or the columns drift
    // apart. Columns start at 2 and rows end at p - 1, since the pairs have first below second.
    auto matrix = [&](auto cell) {
        std::string out = "   ";
        for (int j = 2; j <= p; ++j)
            out += format_text("%6d ", j);
        out.pop_back();
        out += "\n";
        for (int i = 1; i < p; ++i) {
            std::string line = format_text("%3d", i);
            for (int j = 2; j <= p; ++j) {
                const statistic_figure* f =
                    cells[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
                // A pair without a figure is left blank, unlike a figure without a fit or
                // coverage, for which the cell functions write a dash.
                line += j <= i || !f ? std::string(7, ' ') : cell(*f);
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
        return out;
    };
    std::size_t tested = 0, small = 0, off = 0, covered = 0;
    // One figure with a limiting p-value is enough to turn the heading to "limiting".
    bool exact = true;
    // The lows start at 1 and the highs at 0, the opposite ends of a proportion's range, so that
    // the first value seen replaces both.
    double low = 1, high = 0, exact_low = 1, exact_high = 0;
    for (const statistic_figure& f : result.figures) {
        const statistic_summary& s = result.statistics[f.column];
        if (f.has_fit) {
            ++tested;
            small += f.fit.p_value < 0.05 ? 1 : 0;
            exact = exact && f.fit.exact;
        }
        if (s.has_coverage) {
            ++covered;
            low = std::min(low, s.coverage);
            high = std::max(high, s.coverage);
            off += s.coverage_off ? 1 : 0;
        }
        if (s.has_exact_coverage) {
            exact_low = std::min(exact_low, s.exact_coverage);
            exact_high = std::max(exact_high, s.exact_coverage);
        }
    }
    std::string out =
        format_text("\n%zu correlations at a glance, one cell per pair (row i, column j).\n",
                    result.figures.size());
    if (tested > 0) {
        out +=
            format_text("KS p-value against the exact law (%s distribution of D); * below 0.05:\n",
                        exact ? "exact" : "limiting");
        out += matrix([](const statistic_figure& f) {
            if (!f.has_fit) return std::string("      -");
            if (f.fit.p_value < 0.001) return std::string(" <.001*");
            // The star is decided on the unrounded value: 0.0496 prints as 0.050 and is still
            // marked.
            return format_text("%6.3f", f.fit.p_value) + (f.fit.p_value < 0.05 ? "*" : " ");
        });
        // The mean and standard deviation of a binomial count with probability 0.05, which treats
        // the pairs as independent. For 190 pairs they are 9.5 and sqrt(9.5 * 0.95) = 3.0.
        const double chance = 0.05 * static_cast<double>(tested);
        out += format_text(
            "p < 0.05 for %zu of %zu pairs; chance alone gives %.1f of them, give or take %.1f.\n",
            small, tested, chance, std::sqrt(chance * 0.95));
    }
    if (covered > 0) {
        out += "Fisher-z coverage seen (%), * more than 3 Monte Carlo errors from the exact:\n";
        out += matrix([&](const statistic_figure& f) {
            const statistic_summary& s = result.statistics[f.column];
            if (!s.has_coverage) return std::string("      -");
            return format_text("%6.1f", 100 * s.coverage) + (s.coverage_off ? "*" : " ");
        });
        out += format_text(
            "coverage from %.1f to %.1f %% (exact %.1f to %.1f %%); %zu of %zu marked.\n",
            100 * low, 100 * high, 100 * exact_low, 100 * exact_high, off, covered);
    }
    return out;
}

}  // namespace kestrune::summary
