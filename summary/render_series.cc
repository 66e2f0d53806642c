/*
 * Lays out one statistic over several runs in two forms: a text table, whose columns and notes
 * come from the helpers that also build the summary table, and an SVG figure of the observed sd
 * against n. The figure first scans the rows to fix its axes, then asks exact_sd_curve for the
 * exact sd at sizes from the smallest n to the largest. Where that curve comes back empty, a run
 * with an exact law gets a ring at its own exact sd instead, and the caption follows the same
 * choice.
 */
#include "summary/render_series.h"

#include <algorithm>
#include <cmath>

#include "summary/number_text.h"
#include "summary/render_terminal.h"
#include "summary/svg_plot.h"

namespace kestrune::summary {
namespace {

constexpr double figure_width = 560;
constexpr double figure_height = 380;
constexpr int series_curve_points = 40;  // a correlation's law is tabulated anew at each of them

// Compares the rows with the first one, by kind and by exact equality of the population value. A
// row without a known population makes the answer false, and so does an empty series, which has no
// first row to read.
bool rows_share_their_law(const run_series& series) {
    if (series.rows.empty()) return false;
    const statistic_summary& first = series.rows.front().statistic;
    return std::all_of(series.rows.begin(), series.rows.end(), [&](const series_row& row) {
        const statistic_summary& s = row.statistic;
        return s.has_population && s.id.kind == first.id.kind && s.population == first.population;
    });
}

}  // namespace

std::string render_series_table(const std::string& file, const run_series& series, bool unicode) {
    std::string out =
        format_text("%s: %s in %s, one row per run\n\n", file.c_str(), series.name.c_str(),
                    count_text(series.rows.size(), "run").c_str());
    out += figures_heading("", "run     n samples");
    const char* plus_minus = unicode ? "±" : "+-";
    const char* rho = unicode ? "ρ" : "rho";
    std::vector<statistic_summary> statistics;
    for (const series_row& row : series.rows) {
        const statistic_summary& s = row.statistic;
        // The fields take 3 + 1 + 5 + 1 + 6 = 16 columns, so statistic_figures starts at the same
        // column here as in the summary table.
        out += format_text("%3zu %5.7g %6zu", row.run, row.info.case_count, s.samples);
        out += statistic_figures(s) + "\n";
        const std::string population =
            s.has_population
                ? std::string(s.id.kind == statistic_kind::correlation ? rho : "pop.") + " " +
                      given_value_text(s.population)
                : std::string(rho) + " -";
        // 15 columns and a blank make the same 16, which puts the errors under their figures.
        // right_aligned counts characters, so a two-byte ρ does not shift them.
        std::string errors = right_aligned(population, 15) + " " + statistic_errors(s, plus_minus);
        out += errors + "\n";
        statistics.push_back(s);
    }
    // The notes are made once from the statistics of the whole table, so a reason that several
    // rows share is printed a single time.
    return out + table_notes(statistics, plus_minus);
}

std::vector<std::pair<double, double>> exact_sd_curve(const run_series& series,
                                                      const std::vector<double>& n) {
    std::vector<std::pair<double, double>> curve;
    if (!rows_share_their_law(series)) return curve;
    const statistic_summary& first = series.rows.front().statistic;
    for (double size : n) {
        // Sizes without an exact law are dropped, so the curve can have fewer points than `n` has
        // sizes; each point therefore carries its own size.
        if (!exact_theory_exists(first.id.kind, size, first.population)) continue;
        curve.emplace_back(size, make_exact_distribution(first.id.kind, size, first.population).sd);
    }
    return curve;
}

// Needs at least one row, since the caption reads the first one.
std::string render_series_svg(const std::string& file, const run_series& series) {
    double n_high = 0;
    double sd_high = 0;
    for (const series_row& row : series.rows) {
        const statistic_summary& s = row.statistic;
        n_high = std::max(n_high, row.info.case_count);
        // The upper end of the bar drawn below, so that the axis has room for it. An unknown error
        // counts as 0, which still leaves room for the dot.
        const double top = s.has_sd_range
                               ? s.sd_high
                               : s.observed_sd + 2 * (std::isfinite(s.sd_error) ? s.sd_error : 0);
        if (std::isfinite(top)) sd_high = std::max(sd_high, top);
        if (s.has_theory) sd_high = std::max(sd_high, s.theory.sd);
    }
    // Both axes start at 0 and run 5 % and 10 % past the largest n and sd. With no sd above 0 the
    // top is 1, which keeps the scale from having no height.
    plot_frame f{64,
                 44,
                 figure_width - 64 - 24,
                 figure_height - 44 - 70,
                 0,
                 n_high * 1.05,
                 sd_high > 0 ? sd_high * 1.1 : 1};
    // Whole sizes where the law is for whole n; the curve is drawn through them.
    std::vector<double> sizes;
    double n_low = n_high;
    for (const series_row& row : series.rows)
        n_low = std::min(n_low, row.info.case_count);
    // Steps by equal ratios, so small n, where the sd changes fastest, get as many steps as large
    // n. From 5 to 500 the first values are 5, 5.61, 6.29 and 7.06, rounded to 5, 6, 6 and 7.
    for (int i = 0; i <= series_curve_points; ++i) {
        const double size = std::round(
            n_low * std::pow(n_high / n_low, static_cast<double>(i) / series_curve_points));
        // Rounding repeats small sizes; keeping only increases drops the second 6 and saves
        // tabulating a law twice.
        if (sizes.empty() || size > sizes.back()) sizes.push_back(size);
    }
    const auto curve = exact_sd_curve(series, sizes);

    std::string out = svg_start(figure_width, figure_height);
    out += format_text(
        "<text x=\"8\" y=\"19\" font-size=\"13\">%s · the sd of %s over the samples of "
        "each run</text>\n",
        xml_text(file).c_str(), series.name.c_str());
    out += format_text(
        "<clipPath id=\"plot0\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>"
        "</clipPath>\n",
        f.left, f.top, f.width, f.height);
    out += polyline(curve, f, 0, "stroke=\"#d95f02\" stroke-width=\"1.8\"");
    for (const series_row& row : series.rows) {
        const statistic_summary& s = row.statistic;
        const double x = f.x(row.info.case_count);
        // The ring is drawn before the dot and is larger, so it stays visible around a dot at the
        // same place.
        if (curve.empty() && s.has_theory) {
            out += format_text(
                "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"none\" stroke=\"#d95f02\" "
                "stroke-width=\"1.8\"/>\n",
                x, f.y(s.theory.sd));
        }
        // A run without an observed sd, such as one of a single sample, keeps its ring but has no
        // bar and no dot.
        if (!std::isfinite(s.observed_sd)) continue;
        // The bar is the range of the observed sd where it has one, else 2 errors either side.
        if (s.has_sd_range || std::isfinite(s.sd_error)) {
            // An sd cannot be negative: 0.1 with an error of 0.06 gives a bar from 0, not from
            // -0.02, up to 0.22.
            const double low =
                s.has_sd_range ? s.sd_low : std::max(0.0, s.observed_sd - 2 * s.sd_error);
            const double high = s.has_sd_range ? s.sd_high : s.observed_sd + 2 * s.sd_error;
            out += format_text(
                "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#3182bd\" "
                "stroke-width=\"1.5\"/>\n",
                x, f.y(low), x, f.y(high));
        }
        out += format_text("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"#3182bd\"/>\n", x,
                           f.y(s.observed_sd));
    }
    out += axes(f, "n, the cases of a sample", ("sd of " + series.name).c_str(), 0);
    // The first row can speak for the series, because `means` matters only when there is a curve,
    // and then the rows share their kind.
    const bool means = series.rows.front().statistic.id.kind == statistic_kind::mean;
    const char* exact = curve.empty() ? "rings: the exact sd of each run"
                        : means       ? "curve: the exact sd at each n, 1/\u221an"
                                      : "curve: the exact sd at each n";
    const bool ranges =
        std::any_of(series.rows.begin(), series.rows.end(),
                    [](const series_row& row) { return row.statistic.has_sd_range; });
    out += format_text(
        "<text x=\"8\" y=\"%.0f\" font-size=\"10\" fill=\"#444\">dots: the observed sd, bars "
        "\u00b12 Monte Carlo standard errors%s · %s</text>\n",
        figure_height - 8, ranges ? " (or its central 95 % range)" : "", exact);
    return out + "</svg>\n";
}

}  // namespace kestrune::summary
