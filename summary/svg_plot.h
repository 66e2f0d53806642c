// The pieces of an SVG plot that the figures share: the frame that maps data into a plot area,
// its axes with round ticks and labels, a clipped polyline, and text made safe for XML.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrune::summary {

// Maps data coordinates into one panel's plot area.
struct plot_frame {
    double left, top, width, height;  // the plot area in the figure
    double x_low, x_high, y_high;     // data range
    double y_low = 0;                 // where the y axis starts

    double x(double v) const { return left + (v - x_low) / (x_high - x_low) * width; }
    double y(double v) const { return top + height - (v - y_low) / (y_high - y_low) * height; }
};

// The XML declaration, the svg element of a width x height figure and its white background.
std::string svg_start(double width, double height);

std::string tick_label(double value);
std::string xml_text(const std::string& text);

// A polyline clipped to the plot area of clip path "plot<index>", with its stroke `style`.
std::string polyline(const std::vector<std::pair<double, double>>& curve, const plot_frame& f,
                     int index, const char* style);

// The x axis and the y axis from y_low, with ticks and labels; the y label is turned at origin_x.
std::string axes(const plot_frame& f, const char* x_label, const char* y_label, double origin_x);

// Items in lines that fit `width` pixels at `character_width` a character, " · " between the
// items of a line: the legends and the titles.
std::vector<std::string> legend_lines(const std::vector<std::string>& items, double width,
                                      double character_width);

// The parts of a figure's title, " · " apart, for legend_lines to lay out.
std::vector<std::string> title_parts(const std::string& title);

// About `target` round tick values within [low, high]: 1, 2, 2.5 or 5 times a power of ten
// apart, the step nearest to (high - low) / target.
std::vector<double> axis_ticks(double low, double high, int target);

}  // namespace kestrune::summary
