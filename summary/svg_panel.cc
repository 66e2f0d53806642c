/*
 * Turns the histogram of one statistic into SVG text and works out the data limits its frame
 * needs. histogram_range settles x from the bins and the population value, then samples the exact
 * curve over that x to find the height. draw_histogram writes bars, curves and marks into a given
 * frame as one string, later elements painted over earlier ones. Both go through exact_curve and
 * shown, so limits and drawing agree on the scale, be it the statistic or its z.
 */
#include "summary/svg_panel.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "summary/number_text.h"
#include "summary/statistic_kind.h"

namespace kestrune::summary {
namespace {

// Intervals, not points: the loop in exact_curve runs from 0 through 240, so it tries 241 values,
// both ends of the axis among them.
constexpr int panel_curve_points = 240;

// r at n = 2: a stem per point mass at the observed share, a ring at the exact probability.
std::string render_point_masses(const histogram& h, const plot_frame& f) {
    std::string out;
    const double n = static_cast<double>(h.samples);
    for (const histogram_bin& b : h.bins) {
        // Count and expected are both numbers of samples, so dividing by n puts stem and ring on
        // one scale: 60 of 100 samples give a stem up to 0.6.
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
    // The clamp keeps a value rounded just past 1 from giving NaN. Exactly 1 or -1 still gives an
    // infinite z, so callers test the result with isfinite.
    return h.fisher_z ? std::atanh(std::clamp(value, -1.0, 1.0)) : value;
}

// The exact density on the panel's x axis (carried over to z on the Fisher view), and the
// normal approximation of the histogram beside it.
std::vector<std::pair<double, double>> exact_curve(const statistic_summary& s, const histogram& h,
                                                   const plot_frame& f, bool normal) {
    std::vector<std::pair<double, double>> curve;
    // An empty curve stands for "not drawn": polyline turns it into no element. The normal curve
    // needs has_theory as well as has_normal.
    if (!s.has_theory || h.point_masses || (normal && !h.has_normal)) return curve;
    const boost::math::normal approximation(h.normal_mean, h.normal_sd);
    for (int i = 0; i <= panel_curve_points; ++i) {
        const double x = f.x_low + (f.x_high - f.x_low) * i / panel_curve_points;
        const double d =
            normal ? boost::math::pdf(approximation, x) : density_on_scale(s, h.fisher_z, x);
        // An infinite or NaN density would spoil the axis height and the path, so the point is
        // dropped and the line joins its neighbours.
        if (std::isfinite(d)) curve.emplace_back(x, d);
    }
    return curve;
}

std::string bars(const histogram& h, const plot_frame& f) {
    if (h.point_masses) return render_point_masses(h, f);
    std::string out;
    const double n = static_cast<double>(h.samples);
    for (const histogram_bin& b : h.bins) {
        // Dividing by the bin width makes area the share of samples, comparable with a density: 30
        // of 100 samples in a bin 0.5 wide stand 0.6 high.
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
    // The mark has no clip path, so one outside the x range is left out instead of landing beside
    // the plot.
    if (!std::isfinite(x) || x < f.x_low || x > f.x_high) return "";
    const double px = f.x(x);
    const double py = f.y(0);
    return format_text("<path d=\"M%.2f %.2f l-4 7 h8 z\" fill=\"%s\"/>\n", px, py + 1, colour);
}

}  // namespace

double density_axis_top(double tallest_bar, double curve_top) {
    double top = std::max(tallest_bar, curve_top);
    // Bars up to 0.4 under a curve reaching 3 give min(3, 0.8), then 0.864 with the room above.
    // Without bars there is nothing to measure against, so the curve is not cut.
    if (tallest_bar > 0) top = std::min(top, 2.0 * tallest_bar);
    return top > 0 ? top * 1.08 : 1;
}

panel_range histogram_range(const statistic_summary& s, const histogram& h) {
    // Needs at least one bin, and takes the first as the lowest and the last as the highest.
    panel_range range{h.bins.front().low, h.bins.back().high, 1};
    if (h.point_masses) {
        range.x_low = -1.25;
        range.x_high = 1.25;
    }
    const double population = s.has_population ? shown(h, s.population) : 0;
    if (s.has_population && std::isfinite(population)) {
        range.x_low = std::min(range.x_low, population);
        range.x_high = std::max(range.x_high, population);
    }
    const double n = static_cast<double>(h.samples);
    double tallest = 0;
    for (const histogram_bin& b : h.bins) {
        tallest = std::max(tallest, h.point_masses
                                        ? std::max(static_cast<double>(b.count), b.expected) / n
                                        : static_cast<double>(b.count) / (n * (b.high - b.low)));
    }
    // exact_curve reads only the x limits, so they must be final here; the unit area and the
    // height of 1 just fill the frame.
    const plot_frame f{0, 0, 1, 1, range.x_low, range.x_high, 1};
    double curve_top = 0;
    for (const auto& [x, d] : exact_curve(s, h, f, false))
        curve_top = std::max(curve_top, d);
    range.y_top = density_axis_top(tallest, curve_top);
    return range;
}

std::string draw_histogram(const statistic_summary& s, const histogram& h, const plot_frame& f,
                           int index) {
    std::string out = format_text(
        "<clipPath id=\"plot%d\"><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\"/></clipPath>\n",
        index, f.left, f.top, f.width, f.height);
    out += bars(h, f);
    out +=
        polyline(exact_curve(s, h, f, false), f, index, "stroke=\"#d95f02\" stroke-width=\"1.8\"");
    out += polyline(exact_curve(s, h, f, true), f, index,
                    "stroke=\"#1b9e77\" stroke-width=\"1.4\" stroke-dasharray=\"2,2\"");
    const double population = s.has_population ? shown(h, s.population) : 0;
    if (s.has_population && std::isfinite(population) && population >= f.x_low &&
        population <= f.x_high) {
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\" "
            "stroke-width=\"1.2\" stroke-dasharray=\"5,3\"/>\n",
            f.x(population), f.top, f.x(population), f.y(0));
    }
    // Means stay off the Fisher view because the z of a mean is not the mean of the z values.
    if (!h.fisher_z) {
        if (s.has_theory) out += mean_mark(f, s.theory.mean, "#d95f02");
        out += mean_mark(f, s.observed_mean, "#3182bd");
    }
    return out;
}

}  // namespace kestrune::summary
