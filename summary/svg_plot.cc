/*
 * Writes the shared parts of a plot as SVG text and chooses its round ticks and line breaks. Each
 * function returns its piece for the caller to append, and none keeps state. Positions come from
 * plot_frame, whose y turns upward data into SVG's downward pixels. axes takes its values from
 * axis_ticks and prints them through tick_label, while title_parts splits what legend_lines can
 * join again.
 */
#include "summary/svg_plot.h"

#include <cmath>

#include "summary/number_text.h"

namespace kestrune::summary {

// The svg element is left open for the figure's content, so the caller has to close it. The white
// rectangle comes first because later elements paint over it.
std::string svg_start(double width, double height) {
    return format_text(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
        "<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n",
        width, height, width, height, width, height);
}

std::string tick_label(double value) {
    // Also catches negative zero, which would print as "-0"; axis_ticks can produce it when an
    // axis starts just below 0.
    if (std::fabs(value) < 1e-12) value = 0;
    return format_text("%.6g", value);
}

// A file name may hold the characters that XML gives a meaning.
std::string xml_text(const std::string& text) {
    // Going byte by byte keeps UTF-8 intact, since no byte of a multibyte character equals one of
    // these three. Quotes pass unchanged, so the result suits element text, not attribute values.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string polyline(const std::vector<std::pair<double, double>>& curve, const plot_frame& f,
                     int index, const char* style) {
    // The clip path of the same index has to be defined in the same figure; draw_histogram does so
    // for its curves.
    if (curve.empty()) return "";
    std::string out = format_text("<polyline clip-path=\"url(#plot%d)\" fill=\"none\" %s points=\"",
                                  index, style);
    for (const auto& [x, d] : curve)
        out += format_text("%.2f,%.2f ", f.x(x), f.y(d));
    return out + "\"/>\n";
}

// Both labels go into the markup as they are, so they must already be valid XML text. The x axis
// sits at y_low, the bottom of the plot area, even where that is not 0.
std::string axes(const plot_frame& f, const char* x_label, const char* y_label, double origin_x) {
    std::string out =
        format_text("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                    f.left, f.y(f.y_low), f.left + f.width, f.y(f.y_low));
    out += format_text("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>\n",
                       f.left, f.top, f.left, f.y(f.y_low));
    for (double t : axis_ticks(f.x_low, f.x_high, 5)) {
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
            "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\">%s"
            "</text>\n",
            f.x(t), f.y(f.y_low), f.x(t), f.y(f.y_low) + 4, f.x(t), f.y(f.y_low) + 18,
            tick_label(t).c_str());
    }
    for (double t : axis_ticks(f.y_low, f.y_high, 4)) {
        out += format_text(
            "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"black\"/>"
            "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"11\">%s"
            "</text>\n",
            f.left - 4, f.y(t), f.left, f.y(t), f.left - 6, f.y(t) + 4, tick_label(t).c_str());
    }
    out += format_text(
        "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\">%s</text>\n",
        f.left + f.width / 2, f.y(f.y_low) + 32, x_label);
    // The rotation centre equals the text's own anchor, so the label turns in place, centred on
    // the height of the plot.
    out += format_text(
        "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\" font-size=\"11\" "
        "transform=\"rotate(-90 %.2f %.2f)\">%s</text>\n",
        origin_x + 14, f.top + f.height / 2, origin_x + 14, f.top + f.height / 2, y_label);
    return out;
}

std::vector<std::string> legend_lines(const std::vector<std::string>& items, double width,
                                      double character_width) {
    // Keeps 16 pixels free, so width must not be below that: 416 pixels at 6.5 a character leave
    // 400 / 6.5, cut to 61.
    const auto fits = static_cast<std::size_t>((width - 16) / character_width);
    // Starting with one empty line keeps back() valid, and an empty item list gives one empty
    // line.
    std::vector<std::string> lines(1);
    for (const std::string& item : items) {
        std::string& line = lines.back();
        if (line.empty()) {
            line = item;
        } else if (line.size() + 3 + item.size() <= fits) {
            line += " · " + item;
        } else {
            lines.push_back(item);
        }
    }
    return lines;
}

std::vector<std::string> title_parts(const std::string& title) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        // A title without a separator comes back as its single part, and one that ends in a
        // separator gives an empty last part.
        const std::size_t to = title.find(" · ", from);
        parts.push_back(title.substr(from, to == std::string::npos ? to : to - from));
        if (to == std::string::npos) break;
        from = to + std::string(" · ").size();
    }
    return parts;
}

std::vector<double> axis_ticks(double low, double high, int target) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN limit also gives no ticks; past this point raw is above
    // 0 and its logarithm exists.
    if (!(high > low)) return ticks;
    const double raw = (high - low) / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The round step nearest to the raw one, on a logarithmic scale.
    double step = power;
    for (double m : {2.0, 2.5, 5.0, 10.0}) {
        // For -1.25 to 1.25 and target 5, raw is 0.5 and power 0.1, so 5 times power matches
        // exactly. The 10 lets a raw step of 0.9 round up to 1.
        if (std::fabs(std::log(m * power / raw)) < std::fabs(std::log(step / raw)))
            step = m * power;
    }
    // Multiplying a whole k avoids the error that repeated adding builds up, and the tolerance
    // keeps a tick that rounding puts just outside an end. With step 0.5, k runs from -2 to 2 and
    // gives -1 to 1.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + 1e-9 * step; k += 1)
        ticks.push_back(k * step);
    return ticks;
}

}  // namespace kestrune::summary
