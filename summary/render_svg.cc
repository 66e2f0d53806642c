#include "summary/render_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrune::summary {
namespace {

constexpr double panel_width = 360;
constexpr double panel_height = 260;
constexpr double margin_left = 56;
constexpr double margin_right = 22;
constexpr double margin_top = 30;
constexpr double margin_bottom = 40;
constexpr int curve_points = 240;
constexpr int most_columns = 3;

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string tick_label(double value) {
    if (std::fabs(value) < 1e-12) value = 0;
    return format("%.6g", value);
}

// Maps data coordinates into one panel's plot area.
struct plot_frame {
    double left, top, width, height;  // the plot area in the figure
    double x_low, x_high, y_high;     // data range; y starts at 0

    double x(double v) const { return left + (v - x_low) / (x_high - x_low) * width; }
    double y(double v) const { return top + height - v / y_high * height; }
};

std::string render_panel(const run_info& run, const svg_panel& panel, double origin_x,
                         double origin_y) {
    const statistic_summary& s = *panel.statistic;
    const histogram& h = panel.bins;
    std::string out = format(
        "<g>\n<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.0f\" "
        "fill=\"white\"/>\n",
        origin_x, origin_y, panel_width, panel_height);
    out += format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"13\" "
        "font-weight=\"bold\">%s · n = %.7g · %zu %s</text>\n",
        origin_x + panel_width / 2, origin_y + 19, s.name.c_str(), run.case_count, h.samples,
        h.samples == 1 ? "sample" : "samples");
    if (h.bins.empty()) return out + "</g>\n";
    plot_frame f{origin_x + margin_left,
                 origin_y + margin_top,
                 panel_width - margin_left - margin_right,
                 panel_height - margin_top - margin_bottom,
                 h.bins.front().low,
                 h.bins.back().high,
                 0};
    if (s.has_population) {
        f.x_low = std::min(f.x_low, s.population);
        f.x_high = std::max(f.x_high, s.population);
    }
    const double n = static_cast<double>(h.samples);
    double top = 0;
    for (const histogram_bin& b : h.bins)
        top = std::max(top, static_cast<double>(b.count) / (n * (b.high - b.low)));
    std::vector<std::pair<double, double>> curve;
    if (s.has_theory) {
        for (int i = 0; i <= curve_points; ++i) {
            const double x = f.x_low + (f.x_high - f.x_low) * i / curve_points;
            const double d = exact_density(s.theory, x);
            curve.emplace_back(x, d);
            top = std::max(top, d);
        }
    }
    f.y_high = top > 0 ? top * 1.08 : 1;
    for (const histogram_bin& b : h.bins) {
        const double density = static_cast<double>(b.count) / (n * (b.high - b.low));
        out += format(
            "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
            "fill=\"#9ecae1\" stroke=\"#3182bd\" stroke-width=\"0.5\"/>\n",
            f.x(b.low), f.y(density), f.x(b.high) - f.x(b.low), f.y(0) - f.y(density));
    }
    if (!curve.empty()) {
        out += "<polyline fill=\"none\" stroke=\"#d95f02\" stroke-width=\"1.8\" points=\"";
        for (const auto& [x, d] : curve)
            out += format("%.2f,%.2f ", f.x(x), f.y(d));
        out += "\"/>\n";
    }
    if (s.has_population) {
        out += format(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\" "
            "stroke-width=\"1.2\" stroke-dasharray=\"5,3\"/>\n",
            f.x(s.population), f.top, f.x(s.population), f.y(0));
    }
    // Axes with their ticks.
    out += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                  f.left, f.y(0), f.left + f.width, f.y(0));
    out += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                  f.left, f.top, f.left, f.y(0));
    for (double t : axis_ticks(f.x_low, f.x_high, 5)) {
        out += format(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
            "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\">%s"
            "</text>\n",
            f.x(t), f.y(0), f.x(t), f.y(0) + 4, f.x(t), f.y(0) + 16, tick_label(t).c_str());
    }
    for (double t : axis_ticks(0, f.y_high, 4)) {
        out += format(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
            "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"11\">%s"
            "</text>\n",
            f.left - 4, f.y(t), f.left, f.y(t), f.left - 6, f.y(t) + 4, tick_label(t).c_str());
    }
    out += format(
        "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\" "
        "transform=\"rotate(-90 %.2f %.2f)\">density</text>\n",
        origin_x + 14, f.top + f.height / 2, origin_x + 14, f.top + f.height / 2);
    return out + "</g>\n";
}

}  // namespace

std::vector<double> axis_ticks(double low, double high, int target) {
    std::vector<double> ticks;
    if (!(high > low)) return ticks;
    const double raw = (high - low) / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The round step nearest to the raw one, on a logarithmic scale.
    double step = power;
    for (double m : {2.0, 2.5, 5.0, 10.0}) {
        if (std::fabs(std::log(m * power / raw)) < std::fabs(std::log(step / raw)))
            step = m * power;
    }
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + 1e-9 * step; k += 1)
        ticks.push_back(k * step);
    return ticks;
}

std::string render_svg(const run_info& run, const std::vector<svg_panel>& panels) {
    const int count = static_cast<int>(panels.size());
    const int columns = std::max(1, std::min(most_columns, count));
    const int rows = std::max(1, (count + columns - 1) / columns);
    const double width = columns * panel_width;
    const double height = rows * panel_height + 24;
    std::string out = format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
        "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"DejaVu Sans, Arial, sans-serif\">\n",
        width, height, width, height);
    out += format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width, height);
    for (int i = 0; i < count; ++i) {
        out += render_panel(run, panels[static_cast<std::size_t>(i)], (i % columns) * panel_width,
                            (i / columns) * panel_height);
    }
    out += format(
        "<text x=\"8\" y=\"%.0f\" font-size=\"10\" fill=\"#444\">bars: the samples "
        "(density scale) · curve: exact density · dashed: population</text>\n",
        height - 8);
    return out + "</svg>\n";
}

}  // namespace kestrune::summary
