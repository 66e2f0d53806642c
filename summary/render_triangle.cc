#include "summary/render_triangle.h"

#include <algorithm>
#include <cmath>

#include "summary/number_text.h"
#include "summary/statistic_kind.h"
#include "summary/svg_panel.h"
#include "summary/svg_plot.h"

namespace kestrune::summary {
namespace {

// Read from the back of a lecture room: no text is smaller than 13 px in a figure that keeps
// 45 panels on one screen.
constexpr double cell_width = 120;
constexpr double cell_height = 100;
constexpr double left = 56;   // room for the y ticks of the first column
constexpr double inset = 6;   // between a cell and its plot area
constexpr double label = 18;  // the pair's name above its plot area

// The highest second index is the number of variables, provided pairs are stored with the smaller
// variable first. Without figures the result is 0, which triangle_fits turns down.
int variables_of(const summary_result& result) {
    int p = 0;
    for (const statistic_figure& f : result.figures)
        p = std::max(p, result.statistics[f.column].id.second);
    return p;
}

}  // namespace

bool triangle_fits(const summary_result& result) {
    const int p = variables_of(result);
    if (p < 4) return false;
    // A full triangle has one figure per pair: 6 for four variables, 10 for five. With some pairs
    // left out there would be holes, so the result does not fit.
    if (result.figures.size() != static_cast<std::size_t>(p * (p - 1) / 2)) return false;
    return std::all_of(
        result.figures.begin(), result.figures.end(), [&](const statistic_figure& f) {
            const statistic_summary& s = result.statistics[f.column];
            return s.id.kind == statistic_kind::correlation && !f.bins.bins.empty() &&
                   f.quantiles.empty() && !f.bins.point_masses;
        });
}

std::string render_triangle_svg(const std::string& title, const summary_result& result) {
    const int p = variables_of(result);
    // Common axes: every panel's range across, the highest of their tops up.
    panel_range common =
        histogram_range(result.statistics[result.figures[0].column], result.figures[0].bins);
    for (const statistic_figure& f : result.figures) {
        const panel_range r = histogram_range(result.statistics[f.column], f.bins);
        common.x_low = std::min(common.x_low, r.x_low);
        common.x_high = std::max(common.x_high, r.x_high);
        common.y_top = std::max(common.y_top, r.y_top);
    }
    const double width = left + (p - 1) * cell_width + 16;
    // The title in lines that fit the figure, at 16 px (under 9 px a character).
    const std::vector<std::string> title_lines = legend_lines(title_parts(title), width, 9.0);
    const double top = 16 + 20.0 * static_cast<double>(title_lines.size());
    const double height = top + (p - 1) * cell_height + 28;
    std::string out = svg_start(width, height);
    for (std::size_t k = 0; k < title_lines.size(); ++k)
        out += format_text("<text x=\"8\" y=\"%.0f\" font-size=\"16\">%s</text>\n",
                           22 + 20.0 * static_cast<double>(k), xml_text(title_lines[k]).c_str());
    int index = 0;
    for (const statistic_figure& figure : result.figures) {
        const statistic_summary& s = result.statistics[figure.column];
        const int row = s.id.first - 1;
        const int column = s.id.second - 2;
        const double x0 = left + column * cell_width;
        const double y0 = top + row * cell_height;
        const plot_frame f{x0 + inset,
                           y0 + label,
                           cell_width - 2 * inset,
                           cell_height - label - 2 * inset,
                           common.x_low,
                           common.x_high,
                           common.y_top};
        out += format_text(
            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"15\" "
            "font-weight=\"bold\">%s</text>\n",
            x0 + cell_width / 2, y0 + label - 4, s.name.c_str());
        out += draw_histogram(s, figure.bins, f, index++);
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\" "
            "stroke-width=\"0.6\"/>\n",
            f.left, f.y(0), f.left + f.width, f.y(0));
        if (row != column) continue;
        // The diagonal is each column's lowest panel and each row's first: the axes go there.
        for (double t : axis_ticks(f.x_low, f.x_high, 3)) {
            out += format_text(
                "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"13\">%s</text>\n",
                f.x(t), f.y(0) + 14, tick_label(t).c_str());
        }
        for (double t : axis_ticks(0, f.y_high, 2)) {
            out += format_text(
                "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"13\">%s</text>\n",
                f.left - 3, f.y(t) + 4, tick_label(t).c_str());
        }
    }
    // The legend in the empty lower triangle, in lines as wide as the empty cells of its last
    // row, upward from that row's foot.
    const bool z = result.figures.front().bins.fisher_z;
    std::vector<std::string> items = {z ? "every panel on the same axes: z = atanh(r) across, "
                                          "density up"
                                        : "every panel on the same axes: r across, density up",
                                      "bars: the samples", "curve: exact density",
                                      "dashed: population"};
    if (!z) items.push_back("▲ mean: blue observed, orange exact");
    // DejaVu Sans at 15 px averages under 9 px a character.
    const std::vector<std::string> lines = legend_lines(items, (p - 2) * cell_width + 16, 9.0);
    const double foot = top + (p - 1) * cell_height - 10;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out += format_text("<text x=\"%.0f\" y=\"%.0f\" font-size=\"15\" fill=\"#333\">%s</text>\n",
                           left, foot - 20.0 * static_cast<double>(lines.size() - 1 - k),
                           lines[k].c_str());
    }
    return out + "</svg>\n";
}

}  // namespace kestrune::summary
