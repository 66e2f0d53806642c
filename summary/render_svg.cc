#include "summary/render_svg.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "summary/number_text.h"
#include "summary/statistic_kind.h"
#include "summary/svg_plot.h"

namespace kestrune::summary {
namespace {

constexpr double panel_width = 360;
constexpr double panel_height = 260;
constexpr double margin_left = 56;
constexpr double margin_right = 22;
constexpr double margin_top = 30;
constexpr double margin_bottom = 48;
constexpr int curve_points = 240;
constexpr int most_columns = 3;
constexpr double title_line_height = 17;

// r at n = 2: a stem per point mass at the observed share, a ring at the exact probability.
std::string render_point_masses(const histogram& h, const plot_frame& f) {
    std::string out;
    const double n = static_cast<double>(h.samples);
    for (const histogram_bin& b : h.bins) {
        const double share = static_cast<double>(b.count) / n;
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#3182bd\" "
            "stroke-width=\"6\"/>\n",
            f.x(b.low), f.y(0), f.x(b.low), f.y(share));
        out += format_text(
            "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"none\" stroke=\"#d95f02\" "
            "stroke-width=\"1.8\"/>\n",
            f.x(b.low), f.y(b.expected / n));
    }
    return out;
}

// The value a figure's x axis shows: the statistic, or its z on the Fisher view.
double shown(const histogram& h, double value) {
    return h.fisher_z ? std::atanh(std::clamp(value, -1.0, 1.0)) : value;
}

// The exact density on the panel's x axis (carried over to z on the Fisher view), and the
// normal approximation N(atanh rho, 1/(n - 3)) of z beside it.
std::vector<std::pair<double, double>> exact_curve(const statistic_summary& s, const histogram& h,
                                                   const plot_frame& f, bool normal) {
    std::vector<std::pair<double, double>> curve;
    if (!s.has_theory || h.point_masses || (normal && !h.has_normal)) return curve;
    const boost::math::normal approximation(normal ? std::atanh(s.theory.rho) : 0.0,
                                            normal ? 1.0 / std::sqrt(s.theory.n - 3.0) : 1.0);
    for (int i = 0; i <= curve_points; ++i) {
        const double x = f.x_low + (f.x_high - f.x_low) * i / curve_points;
        double d = 0;
        if (normal) {
            d = boost::math::pdf(approximation, x);
        } else if (h.fisher_z) {
            const double r = std::tanh(x);
            d = exact_density(s.theory, r) * (1 - r * r);
        } else {
            // r has no density at -1 and 1, where at n = 3 it is infinite: the curve stops
            // short of them rather than drop to 0.
            if (s.id.kind == statistic_kind::correlation && std::fabs(x) >= 1.0) continue;
            d = exact_density(s.theory, x);
        }
        if (std::isfinite(d)) curve.emplace_back(x, d);
    }
    return curve;
}

std::string bars(const histogram& h, const plot_frame& f) {
    if (h.point_masses) return render_point_masses(h, f);
    std::string out;
    const double n = static_cast<double>(h.samples);
    for (const histogram_bin& b : h.bins) {
        const double density = static_cast<double>(b.count) / (n * (b.high - b.low));
        out += format_text(
            "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
            "fill=\"#9ecae1\" stroke=\"#3182bd\" stroke-width=\"0.5\"/>\n",
            f.x(b.low), f.y(density), f.x(b.high) - f.x(b.low), f.y(0) - f.y(density));
    }
    return out;
}

// A small triangle under the x axis at `x`, pointing up at it.
std::string mean_mark(const plot_frame& f, double x, const char* colour) {
    if (!std::isfinite(x) || x < f.x_low || x > f.x_high) return "";
    const double px = f.x(x);
    const double py = f.y(0);
    return format_text("<path d=\"M%.2f %.2f l-4 7 h8 z\" fill=\"%s\"/>\n", px, py + 1, colour);
}

// The observed quantiles against the exact ones on common axes, with the line they lie on when
// the samples follow the exact law.
std::string render_quantile_panel(const statistic_figure& figure, const std::string& name,
                                  double origin_x, double origin_y, int index) {
    double low = figure.quantiles.front().first;
    double high = low;
    for (const auto& [exact, observed] : figure.quantiles)
        low = std::min({low, exact, observed}), high = std::max({high, exact, observed});
    const double pad = high > low ? 0.04 * (high - low) : 0.5;
    plot_frame f{origin_x + margin_left,
                 origin_y + margin_top,
                 panel_width - margin_left - margin_right,
                 panel_height - margin_top - margin_bottom,
                 low - pad,
                 high + pad,
                 high + pad,
                 low - pad};
    std::string out = format_text(
        "<clipPath id=\"plot%d\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\"/></clipPath>\n",
        index, f.left, f.top, f.width, f.height);
    out += polyline({{f.x_low, f.x_low}, {f.x_high, f.x_high}}, f, index,
                    "stroke=\"#d95f02\" stroke-width=\"1.4\" stroke-dasharray=\"5,3\"");
    for (const auto& [exact, observed] : figure.quantiles)
        out += format_text("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"1.8\" fill=\"#3182bd\"/>\n",
                           f.x(exact), f.y(observed));
    const std::string x_label = "exact quantile of " + name;
    return out + axes(f, x_label.c_str(), "observed quantile", origin_x);
}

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
        "font-weight=\"bold\">%s · n = %.7g · %zu samples</text>\n",
        origin_x + panel_width / 2, origin_y + 19, s.name.c_str(), run.case_count, h.samples);
    if (!figure.quantiles.empty())
        return out + render_quantile_panel(figure, s.name, origin_x, origin_y, index) + "</g>\n";
    if (h.bins.empty()) return out + "</g>\n";
    plot_frame f{origin_x + margin_left,
                 origin_y + margin_top,
                 panel_width - margin_left - margin_right,
                 panel_height - margin_top - margin_bottom,
                 h.bins.front().low,
                 h.bins.back().high,
                 0};
    if (h.point_masses) {
        f.x_low = -1.25;
        f.x_high = 1.25;
    }
    const double population = s.has_population ? shown(h, s.population) : 0;
    if (s.has_population && std::isfinite(population)) {
        f.x_low = std::min(f.x_low, population);
        f.x_high = std::max(f.x_high, population);
    }
    const double n = static_cast<double>(h.samples);
    double tallest = 0;
    for (const histogram_bin& b : h.bins) {
        tallest = std::max(tallest, h.point_masses
                                        ? std::max(static_cast<double>(b.count), b.expected) / n
                                        : static_cast<double>(b.count) / (n * (b.high - b.low)));
    }
    const auto curve = exact_curve(s, h, f, false);
    const auto normal = exact_curve(s, h, f, true);
    double curve_top = 0;
    for (const auto& [x, d] : curve)
        curve_top = std::max(curve_top, d);
    f.y_high = density_axis_top(tallest, curve_top);
    out += format_text(
        "<clipPath id=\"plot%d\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\"/></clipPath>\n",
        index, f.left, f.top, f.width, f.height);
    out += bars(h, f);
    out += polyline(curve, f, index, "stroke=\"#d95f02\" stroke-width=\"1.8\"");
    out += polyline(normal, f, index,
                    "stroke=\"#1b9e77\" stroke-width=\"1.4\" stroke-dasharray=\"2,2\"");
    if (s.has_population && std::isfinite(population)) {
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\" "
            "stroke-width=\"1.2\" stroke-dasharray=\"5,3\"/>\n",
            f.x(population), f.top, f.x(population), f.y(0));
    }
    if (!h.fisher_z) {
        if (s.has_theory) out += mean_mark(f, s.theory.mean, "#d95f02");
        out += mean_mark(f, s.observed_mean, "#3182bd");
    }
    const std::string x_label = h.fisher_z ? "z = atanh(" + s.name + ")" : s.name;
    out += axes(f, x_label.c_str(), h.point_masses ? "probability" : "density", origin_x);
    return out + "</g>\n";
}

}  // namespace

double density_axis_top(double tallest_bar, double curve_top) {
    double top = std::max(tallest_bar, curve_top);
    if (tallest_bar > 0) top = std::min(top, 2.0 * tallest_bar);
    return top > 0 ? top * 1.08 : 1;
}

std::string figure_title(const std::string& file, const sample_table& table,
                         const summary_result& result) {
    const run_info& run = table.runs[table.kept_run];
    std::string title =
        format_text("%s · run %zu of %zu · n = %.7g · %zu samples", file.c_str(),
                    table.kept_run + 1, table.runs.size(), run.case_count, run.samples_found);
    std::vector<double> rho;
    for (const statistic_summary& s : result.statistics) {
        if (s.id.kind == statistic_kind::correlation && s.has_population)
            rho.push_back(s.population);
    }
    if (rho.empty()) return title;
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
    if (list.size() > longest_list) list = list.substr(0, list.rfind(", ", longest_list)) + ", …";
    return title + " · ρ = " + list;
}

std::string render_svg(const std::string& title, const run_info& run,
                       const summary_result& result) {
    const int count = static_cast<int>(result.figures.size());
    const int columns = std::max(1, std::min(most_columns, count));
    const int rows = std::max(1, (count + columns - 1) / columns);
    const double width = columns * panel_width;
    std::vector<std::string> items = {"bars: the samples (density scale)", "curve: exact density",
                                      "dashed: population", "▲ mean: blue observed, orange exact"};
    const bool normal = std::any_of(result.figures.begin(), result.figures.end(),
                                    [](const statistic_figure& f) { return f.bins.has_normal; });
    const bool quantiles =
        std::any_of(result.figures.begin(), result.figures.end(),
                    [](const statistic_figure& f) { return !f.quantiles.empty(); });
    if (quantiles)
        items = {"dots: the observed quantiles against the exact ones",
                 "dashed: where they lie when the samples follow the exact law"};
    if (normal) items.push_back("dotted: N(atanh ρ, 1/(n − 3)) on the z scale");
    // DejaVu Sans at 10 px averages under 6 px a character, at 13 px under 7.5.
    const std::vector<std::string> legend = legend_lines(items, width, 6.0);
    std::vector<std::string> parts;  // the title's parts, " · " apart
    for (std::size_t from = 0;;) {
        const std::size_t to = title.find(" · ", from);
        parts.push_back(title.substr(from, to == std::string::npos ? to : to - from));
        if (to == std::string::npos) break;
        from = to + std::string(" · ").size();
    }
    const std::vector<std::string> title_lines = legend_lines(parts, width, 7.5);
    const double top = 10 + title_line_height * static_cast<double>(title_lines.size());
    const double height =
        top + rows * panel_height + 14.0 * static_cast<double>(legend.size()) + 10;
    std::string out = format_text(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
        "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"DejaVu Sans, Arial, sans-serif\">\n",
        width, height, width, height);
    out += format_text("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width, height);
    for (std::size_t k = 0; k < title_lines.size(); ++k) {
        out += format_text("<text x=\"8\" y=\"%.0f\" font-size=\"13\">%s</text>\n",
                           19.0 + title_line_height * static_cast<double>(k),
                           xml_text(title_lines[k]).c_str());
    }
    for (int i = 0; i < count; ++i) {
        const statistic_figure& figure = result.figures[static_cast<std::size_t>(i)];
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
