/*
 * Draws the figures of a summary as a grid of panels in one SVG text, with a wrapped title above
 * and a legend below. The number of lines in the title and legend is settled first, because the
 * height of the image and the place of the panels depend on it. A panel is handed its origin in
 * the coordinates of the whole image and an index that keeps its clip path apart from the others.
 * It then shows observed against exact quantiles if the figure has them, and the histogram
 * otherwise.
 */
#include "summary/render_svg.h"

#include <algorithm>
#include <cmath>

#include "summary/number_text.h"
#include "summary/statistic_kind.h"
#include "summary/svg_panel.h"
#include "summary/svg_plot.h"

namespace kestrune::summary {
namespace {

// The margins leave a plot area of 360 - 56 - 22 = 282 by 260 - 30 - 48 = 182 for the data; the
// title, ticks and labels go in the margins.
constexpr double panel_width = 360;
constexpr double panel_height = 260;
constexpr double margin_left = 56;
constexpr double margin_right = 22;
constexpr double margin_top = 30;
constexpr double margin_bottom = 48;
constexpr int most_columns = 3;
constexpr double title_line_height = 17;

// The observed quantiles against the exact ones on common axes, with the line they lie on when
// the samples follow the exact law.
std::string render_quantile_panel(const statistic_figure& figure, const std::string& name,
                                  double origin_x, double origin_y, int index) {
    // The quantiles must not be empty; render_panel comes here only when there are some.
    double low = figure.quantiles.front().first;
    double high = low;
    for (const auto& [exact, observed] : figure.quantiles)
        low = std::min({low, exact, observed}), high = std::max({high, exact, observed});
    // A margin of 4 % keeps the outermost dots off the frame: values from 1 to 3 give axes from
    // 0.92 to 3.08. If the values are all equal, half a unit on either side keeps the axes from
    // having no length.
    const double pad = high > low ? 0.04 * (high - low) : 0.5;
    // Both axes get the same limits, so equal quantiles fall on the diagonal. The last two values
    // are the top and then the bottom of the y axis.
    plot_frame f{origin_x + margin_left,
                 origin_y + margin_top,
                 panel_width - margin_left - margin_right,
                 panel_height - margin_top - margin_bottom,
                 low - pad,
                 high + pad,
                 high + pad,
                 low - pad};
    // The id has to be unique in the whole image, hence the panel's index in it; polyline is given
    // the same index.
    std::string out = format_text(
        "<clipPath id=\"plot%d\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\"/></clipPath>\n",
        index, f.left, f.top, f.width, f.height);
    out += polyline({{f.x_low, f.x_low}, {f.x_high, f.x_high}}, f, index,
                    "stroke=\"#d95f02\" stroke-width=\"1.4\" stroke-dasharray=\"5,3\"");
    for (const auto& [exact, observed] : figure.quantiles)
        out += format_text("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"1.8\" fill=\"#3182bd\"/>\n",
                           f.x(exact), f.y(observed));
    const std::string x_label =
        "exact quantile of " + (figure.bins.fisher_z ? "z = atanh(" + name + ")" : name);
    return out + axes(f, x_label.c_str(), "observed quantile", origin_x);
}

// Draws the background and heading, then one of three contents: quantiles, nothing for a figure
// without bins, or the histogram. The group opened here has to be closed on each of the three ways
// out.
std::string render_panel(const run_info& run, const statistic_summary& s,
                         const statistic_figure& figure, double origin_x, double origin_y,
                         int index) {
    const histogram& h = figure.bins;
    std::string out = format_text(
        "<g>\n<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.0f\" "
        "fill=\"white\"/>\n",
        origin_x, origin_y, panel_width, panel_height);
    out += format_text(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"13\" "
        "font-weight=\"bold\">%s · n = %.7g · %s</text>\n",
        origin_x + panel_width / 2, origin_y + 19, s.name.c_str(), run.case_count,
        count_text(h.samples, "sample").c_str());
    if (!figure.quantiles.empty())
        return out + render_quantile_panel(figure, s.name, origin_x, origin_y, index) + "</g>\n";
    // Without bins the panel keeps its place in the grid, with only its heading.
    if (h.bins.empty()) return out + "</g>\n";
    const panel_range range = histogram_range(s, h);
    const plot_frame f{origin_x + margin_left,
                       origin_y + margin_top,
                       panel_width - margin_left - margin_right,
                       panel_height - margin_top - margin_bottom,
                       range.x_low,
                       range.x_high,
                       range.y_top};
    out += draw_histogram(s, h, f, index);
    const std::string x_label = h.fisher_z ? "z = atanh(" + s.name + ")" : s.name;
    out += axes(f, x_label.c_str(), h.point_masses ? "probability" : "density", origin_x);
    return out + "</g>\n";
}

}  // namespace

std::string figure_title(const std::string& file, const sample_table& table,
                         const summary_result& result) {
    const run_info& run = table.runs[table.kept_run];
    // kept_run counts from 0 and the title from 1. Where result.pooled has a text, that text
    // replaces the run number.
    const std::string which =
        result.pooled.empty() ? format_text("run %zu of %zu", table.kept_run + 1, table.runs.size())
                              : result.pooled;
    std::string title =
        format_text("%s · %s · n = %.7g · %s", file.c_str(), which.c_str(), run.case_count,
                    count_text(run.samples_found, "sample").c_str());
    std::vector<double> rho;
    // Only correlations with a known population value enter the title; with none of them it ends
    // after the samples.
    for (const statistic_summary& s : result.statistics) {
        if (s.id.kind == statistic_kind::correlation && s.has_population)
            rho.push_back(s.population);
    }
    if (rho.empty()) return title;
    // Equal values are written once with their number: three correlations at 0.5 give "ρ = 0.5
    // (all 3)".
    if (std::all_of(rho.begin(), rho.end(), [&](double r) { return r == rho.front(); })) {
        title += " · ρ = " + given_value_text(rho.front());
        if (rho.size() > 1) title += format_text(" (all %zu)", rho.size());
        return title;
    }
    std::string list;
    for (double r : rho)
        list += (list.empty() ? "" : ", ") + given_value_text(r);
    // A long list would run off the figure; its start says which run it is.
    constexpr std::size_t longest_list = 60;
    // Cuts at the last separator that starts at or before position 60, so no value is split. With
    // values of three characters the separators start at 3, 8, 13 and so on to 58, and twelve
    // values stay before the ellipsis.
    if (list.size() > longest_list) list = list.substr(0, list.rfind(", ", longest_list)) + ", …";
    return title + " · ρ = " + list;
}

std::string render_svg(const std::string& title, const run_info& run,
                       const summary_result& result) {
    const int count = static_cast<int>(result.figures.size());
    // Never below 1, so that a result without figures still has a width for its title and the
    // division below is defined.
    const int columns = std::max(1, std::min(most_columns, count));
    // Rounds up: 5 figures in 3 columns need (5 + 2) / 3 = 2 rows, the second one not full.
    const int rows = std::max(1, (count + columns - 1) / columns);
    const double width = columns * panel_width;
    // The legend names what the panels draw: a QQ panel has no bars, curves or marks, and a
    // panel on the z scale no marks of the means.
    auto any = [&](auto drawn) {
        return std::any_of(result.figures.begin(), result.figures.end(), drawn);
    };
    const bool histograms = any([](const statistic_figure& f) { return f.quantiles.empty(); });
    const bool marks =
        any([](const statistic_figure& f) { return f.quantiles.empty() && !f.bins.fisher_z; });
    // Tells the legend to add that the marks are not on the z scale. It has an effect only if some
    // other panel does have marks.
    const bool unmarked =
        any([](const statistic_figure& f) { return f.quantiles.empty() && f.bins.fisher_z; });
    const bool normal =
        any([](const statistic_figure& f) { return f.quantiles.empty() && f.bins.has_normal; });
    const bool quantiles = any([](const statistic_figure& f) { return !f.quantiles.empty(); });
    std::vector<std::string> items;
    // This assignment replaces the whole list, so it has to come before the items that are
    // appended.
    if (histograms)
        items = {"bars: the samples (density scale)", "curve: exact density", "dashed: population"};
    if (marks)
        items.push_back(unmarked ? "▲ mean: blue observed, orange exact (not on the z scale)"
                                 : "▲ mean: blue observed, orange exact");
    if (quantiles) {
        items.push_back("dots: the observed quantiles against the exact ones");
        items.push_back("dashed: where they lie when the samples follow the exact law");
    }
    if (normal) items.push_back("dotted: the normal approximation");
    // DejaVu Sans at 10 px averages under 6 px a character, at 13 px under 7.5.
    const std::vector<std::string> legend = legend_lines(items, width, 6.0);
    const std::vector<std::string> title_lines = legend_lines(title_parts(title), width, 7.5);
    // The first title line has its baseline at 19, and a title of one line puts the panels at 10 +
    // 17 = 27.
    const double top = 10 + title_line_height * static_cast<double>(title_lines.size());
    // One title line, one row of panels and two legend lines give 27 + 260 + 28 + 10 = 325.
    const double height =
        top + rows * panel_height + 14.0 * static_cast<double>(legend.size()) + 10;
    std::string out = svg_start(width, height);
    for (std::size_t k = 0; k < title_lines.size(); ++k) {
        // The title holds a file name, which may contain characters that mean something in XML, so
        // it is escaped; the legend is made of the fixed texts above.
        out += format_text("<text x=\"8\" y=\"%.0f\" font-size=\"13\">%s</text>\n",
                           19.0 + title_line_height * static_cast<double>(k),
                           xml_text(title_lines[k]).c_str());
    }
    for (int i = 0; i < count; ++i) {
        const statistic_figure& figure = result.figures[static_cast<std::size_t>(i)];
        // Panels fill the grid row by row: with 3 columns, figure 4 goes to column 1 of row 1, at
        // x = 360 and y = top + 260. A figure names its statistic by `column`, which need not
        // equal its own position.
        out += render_panel(run, result.statistics[figure.column], figure,
                            (i % columns) * panel_width, top + (i / columns) * panel_height, i);
    }
    for (std::size_t k = 0; k < legend.size(); ++k) {
        out += format_text("<text x=\"8\" y=\"%.0f\" font-size=\"10\" fill=\"#444\">%s</text>\n",
                           top + rows * panel_height + 14.0 * static_cast<double>(k + 1),
                           legend[k].c_str());
    }
    return out + "</svg>\n";
}

}  // namespace kestrune::summary
