// One statistic's histogram drawn into a plot area of an SVG figure: the bars on a density
// scale (or the two point masses of r at n = 2), the exact density, the normal approximation on
// the z scale, the population value and the marks of the observed and the exact mean.
#pragma once

#include <string>

#include "summary/summary_compute.h"
#include "summary/svg_plot.h"

namespace kestrune::summary {

// The data range a histogram panel needs: its bins and the population value across; up, the
// tallest bar and the curve, cut by density_axis_top.
struct panel_range {
    double x_low, x_high, y_top;
};
panel_range histogram_range(const statistic_summary& s, const histogram& h);

// The top of a panel's density axis: the tallest bar and the curve with room above, the curve
// cut at twice the tallest bar so that a steep density does not flatten the samples.
double density_axis_top(double tallest_bar, double curve_top);

// Everything inside the plot area, clipped to it as clip path "plot<index>" (defined here).
std::string draw_histogram(const statistic_summary& s, const histogram& h, const plot_frame& f,
                           int index);

}  // namespace kestrune::summary
