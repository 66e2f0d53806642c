/*
 * Builds the HTML text of a lesson page: the lesson becomes one JSON object, which goes into an
 * HTML template together with its style sheet and script. The JSON is put together as strings from
 * the inside out, small helpers writing numbers, arrays and fields, and larger ones nesting them
 * into scales, statistics, runs and series. Figures meant for reading travel as finished text,
 * while those that place a mark travel as numbers, with null for what is unknown. Nothing is kept
 * between calls.
 */
#include "summary/render_lesson.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "summary/json_text.h"
#include "summary/lesson_page_sources.h"
#include "summary/number_text.h"
#include "summary/render_terminal.h"

namespace kestrune::summary {
namespace {

// The length comes from the caller's sizeof, so the bytes need no closing zero. The view copies
// nothing and relies on the array staying in place.
std::string_view source_text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

// Takes off the padding that the column widths of the number functions add: "  0.5000000" becomes
// "0.5000000". Text of blanks alone must return early, as substr throws when given npos as its
// start.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A number the page only draws with: seven significant digits are finer than a pixel.
std::string drawn(double value) {
    // JSON has no spelling for NaN or infinity, so both become null, which also keeps their place
    // in an array.
    return std::isfinite(value) ? format_text("%.7g", value) : "null";
}

// Joins what `each` returns for the items, which must already be JSON text. An empty vector gives
// "[]".
template <typename T, typename F>
std::string array_of(const std::vector<T>& items, F each) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += each(items[i]);
    }
    out += ']';
    return out;
}

// The value is inserted as it stands, so text must go through json_string beforehand. The comma
// leads: field("n", "5") gives ,"n":5 and only an object's opening field passes true to leave it
// out.
std::string field(const char* name, const std::string& value, bool first = false) {
    std::string out = first ? "" : ",";
    out += json_string(name);
    out += ':';
    out += value;
    return out;
}

// A point of a drawn curve, as [x,y].
std::string point_json(const std::pair<double, double>& point) {
    std::string out = "[";
    out += drawn(point.first);
    out += ',';
    out += drawn(point.second);
    out += ']';
    return out;
}

// Callers build the text before this test, so their formatting runs for unknown values too and its
// result is then dropped.
std::string text_or_null(bool known, const std::string& text) {
    return known ? json_string(text) : "null";
}

// The figures of one statistic over some samples, as the table writes them, and the numbers
// that place them and their bands of two Monte Carlo errors.
std::string figures_json(const statistic_summary& s) {
    const char* plus_minus = "\u00b1";
    std::string out = "{";
    out += field("samples", std::to_string(s.samples), true);
    out += field("mean", json_string(trimmed(number_or_dash(true, s.observed_mean, "%*.7f", 11))));
    out += field("sd", json_string(trimmed(figure_or_dash(true, s.observed_sd, 11))));
    out += field("meanError", json_string(error_figure(s.mean_error, plus_minus)));
    out += field("sdError", json_string(sd_error_figure(s, plus_minus)));
    // Coverage is held as a fraction and shown in percent: 0.953 becomes "95.3". When it is
    // unknown the text is a dash, while coverageValue further down is null.
    out +=
        field("coverage",
              json_string(trimmed(number_or_dash(s.has_coverage, 100.0 * s.coverage, "%*.1f", 7))));
    out += field("coverageError",
                 json_string(s.has_coverage ? error_figure(100.0 * s.coverage_error, plus_minus)
                                            : std::string()));
    // What the marks and dashes of these figures mean, in the table's own words.
    const std::string notes = table_notes({s}, plus_minus);
    out += field("notes", json_string(notes.substr(notes.find_first_not_of('\n'))));
    // One letter for each figure flagged as off: "ms" when the mean and the sd are, an empty
    // string when none is.
    out += field("marks", json_string(std::string(s.mean_off ? "m" : "") + (s.sd_off ? "s" : "") +
                                      (s.coverage_off ? "c" : "")));
    out += field("meanValue", drawn(s.observed_mean));
    out += field("sdValue", drawn(s.observed_sd));
    out += field("meanErrorValue", drawn(s.mean_error));
    out += field("sdErrorValue", drawn(s.sd_error));
    out += field("coverageValue", s.has_coverage ? drawn(100.0 * s.coverage) : "null");
    out += field("coverageErrorValue", s.has_coverage ? drawn(100.0 * s.coverage_error) : "null");
    // The bands the traces draw: two Monte Carlo errors around the exact figure, or the sd's
    // central 95 % range where it has one.
    const auto band = [&](const char* name, bool known, double centre, double error) {
        // Makes two fields from one name: "mean" with centre 0.5 and error 0.01 gives meanLow 0.48
        // and meanHigh 0.52. The temporary names live until the whole expression ends, long enough
        // for field to copy them.
        return field((std::string(name) + "Low").c_str(),
                     known ? drawn(centre - 2 * error) : "null") +
               field((std::string(name) + "High").c_str(),
                     known ? drawn(centre + 2 * error) : "null");
    };
    out += band("mean", s.has_theory, s.theory.mean, s.mean_error);
    // Both branches write sdLow and sdHigh, so the keys are the same whichever band applies.
    out += s.has_sd_range ? field("sdLow", drawn(s.sd_low)) + field("sdHigh", drawn(s.sd_high))
                          : band("sd", s.has_theory, s.theory.sd, s.sd_error);
    // The band is centred on the exact coverage, so an observed coverage without an exact one
    // gives nulls. Centre and error are both in percent, like coverageValue.
    out += band("coverage", s.has_coverage && s.has_exact_coverage, 100.0 * s.exact_coverage,
                100.0 * s.coverage_error);
    return out + "}";
}

// The exact counterparts of the figures above, under the same key names. Here an unknown text is
// null, where figures_json writes a dash.
std::string exact_json(const statistic_summary& s) {
    std::string out = "{";
    out += field("mean",
                 text_or_null(s.has_theory,
                              trimmed(number_or_dash(s.has_theory, s.theory.mean, "%*.7f", 11))),
                 true);
    out += field(
        "sd", text_or_null(s.has_theory, trimmed(figure_or_dash(s.has_theory, s.theory.sd, 11))));
    out += field("coverage",
                 text_or_null(s.has_exact_coverage, format_text("%.1f", 100.0 * s.exact_coverage)));
    out += field("meanValue", s.has_theory ? drawn(s.theory.mean) : "null");
    out += field("sdValue", s.has_theory ? drawn(s.theory.sd) : "null");
    out += field("coverageValue", s.has_exact_coverage ? drawn(100.0 * s.exact_coverage) : "null");
    out += field("twoPoint", s.has_theory && s.theory.two_point ? "true" : "false");
    // p_plus is read only for a two-point law; for other laws the page gets null.
    out += field("pPlus", s.has_theory && s.theory.two_point ? drawn(s.theory.p_plus) : "null");
    return out + "}";
}

std::string scale_json(const lesson_scale& scale, const statistic_summary& s) {
    const histogram& h = scale.bins;
    std::string out = "{";
    out += field("fisherZ", h.fisher_z ? "true" : "false", true);
    out += field("pointMasses", h.point_masses ? "true" : "false");
    std::vector<double> edges;
    // Neighbouring bins share an edge, so k bins give k + 1 edges: 0 to 0.5 and 0.5 to 1 give 0,
    // 0.5, 1. Only the first low is taken, so the bins must adjoin and be in ascending order.
    if (!h.bins.empty()) edges.push_back(h.bins.front().low);
    for (const histogram_bin& b : h.bins)
        edges.push_back(b.high);
    out += field("edges", array_of(edges, json_number));
    out += field("edgeText", array_of(edges, [&](double e) {
                     return json_string(format_text("%.*f", h.decimals, e));
                 }));
    // Writes one list of counts. Passed to array_of it makes a list per checkpoint; called
    // directly it serves the flat `outside`.
    const auto counts = [](const std::vector<std::size_t>& c) {
        return array_of(c, [](std::size_t n) { return std::to_string(n); });
    };
    out += field("counts", array_of(scale.counts, counts));
    out += field("outside", counts(scale.outside));
    out += field("curve", array_of(scale.curve, point_json));
    // The population moves to the scale of the bins: 0.5 is drawn at atanh(0.5) = 0.5493 on z. A
    // correlation of -1 or 1 has no finite z, so NaN stands in and drawn turns it into null.
    const double population =
        !s.has_population ? std::nan("")
        : h.fisher_z ? (std::fabs(s.population) < 1.0 ? std::atanh(s.population) : std::nan(""))
                     : s.population;
    out += field("normal", array_of(scale.normal, point_json));
    out += field("normalText", text_or_null(h.has_normal, format_text("N(%.4f, %.4f^2)",
                                                                      h.normal_mean, h.normal_sd)));
    out += field("population", drawn(population));
    // A statistic's own values are the singles the file gives, in their shortest text; z's are
    // only drawn.
    out += field("value",
                 h.fisher_z ? array_of(scale.value, drawn) : array_of(scale.value, [](double v) {
                     return json_single(static_cast<float>(v));
                 }));
    // Samples without an interval stay in the lists as null, so index i means the same sample in
    // value, low and high.
    out += field("low", array_of(scale.low, drawn));
    out += field("high", array_of(scale.high, drawn));
    return out + "}";
}

// The switch has no default, which lets a compiler warn about an unhandled kind. Correlations
// leave through the break, and a kind added without its own case would be named "correlation" too.
std::string kind_name(statistic_kind kind) {
    switch (kind) {
        case statistic_kind::mean:
            return "mean";
        case statistic_kind::sd:
            return "sd";
        case statistic_kind::correlation:
            break;
    }
    return "correlation";
}

// The Kolmogorov-Smirnov lines under the terminal's histogram.
std::string fit_json(const lesson_statistic& l) {
    if (!l.has_fit) return "null";
    // Three significant digits keep a tiny p readable: 0.0000123 shows as 1.23e-05, not as zero.
    std::string lines =
        format_text("Kolmogorov-Smirnov test against the exact distribution: D = %.4f, p = %.3g",
                    l.fit.distance, l.fit.p_value);
    return json_string(lines);
}

std::string statistic_json(const lesson_statistic& l) {
    const statistic_summary& s = l.summary;
    std::string out = "{";
    out += field("name", json_string(s.name), true);
    out += field("kind", json_string(kind_name(s.id.kind)));
    out += field("population", text_or_null(s.has_population, given_value_text(s.population)));
    // A null pointer means no interval rule, so it is tested before a string is made from it.
    out += field("interval", l.interval ? json_string(l.interval) : "null");
    out += field("covers", json_string(l.covers));
    out += field("covered", array_of(l.covered, [](std::size_t n) { return std::to_string(n); }));
    out += field("exact", exact_json(s));
    out += field("running", array_of(l.running, figures_json));
    out += field("fit", fit_json(l));
    std::string scales = "{";
    // The key "r" holds the statistic's own scale for means and sds as well; "z" is present only
    // when has_z is set.
    scales += field("r", scale_json(l.own, s), true);
    if (l.has_z) scales += field("z", scale_json(l.z, s));
    scales += '}';
    out += field("scales", scales);
    return out + "}";
}

std::string run_json(const lesson_run& run) {
    std::string out = "{";
    out += field("run", std::to_string(run.run), true);
    out += field("n", json_string(format_text("%.7g", run.info.case_count)));
    out += field("heading", json_string(run.heading));
    out += field("checkpoints",
                 array_of(run.checkpoints, [](std::size_t k) { return std::to_string(k); }));
    out += field("statistics", array_of(run.statistics, statistic_json));
    return out + "}";
}

std::string series_json(const lesson_series& series) {
    std::string rows = "[";
    for (std::size_t i = 0; i < series.rows.rows.size(); ++i) {
        const series_row& row = series.rows.rows[i];
        rows += i > 0 ? ",{" : "{";
        // run_index runs parallel to the rows and must be at least as long. It gives the row's
        // place among the lesson's runs, which need not equal i.
        rows += field("runIndex", std::to_string(series.run_index[i]), true);
        rows += field("n", json_string(format_text("%.7g", row.info.case_count)));
        rows += field("nValue", drawn(row.info.case_count));
        // A row carries a full statistic_summary, so the builders used for a single run serve here
        // unchanged.
        rows += field("figures", figures_json(row.statistic));
        rows += field("exact", exact_json(row.statistic));
        rows += '}';
    }
    rows += ']';
    std::string out = "{";
    out += field("name", json_string(series.rows.name), true);
    out += field("rows", rows);
    out += field("curve", array_of(series.curve, point_json));
    return out + "}";
}

}  // namespace

// The root object of the page's data; `runs` and `series` keep the order of their vectors, which
// runIndex depends on.
std::string lesson_json(const lesson& page) {
    std::string out = "{";
    out += field("file", json_string(page.file), true);
    out += field("firstStatistic", json_string(page.first_statistic));
    out += field("fisherZ", page.fisher_z ? "true" : "false");
    out += field("runs", array_of(page.runs, run_json));
    out += field("series", array_of(page.series, series_json));
    return out + "}";
}

std::string render_lesson_page(const lesson& page) {
    // The page's HTML has one place for each of its parts (embed.cmake checks it): they are put
    // in by position, in the order of the places, so that no text of the data or of the other
    // parts is ever taken for a place.
    const std::string_view html =
        source_text(page_sources::lesson_html, sizeof page_sources::lesson_html);
    struct part {
        std::string_view place;
        std::string text;
        std::size_t at;
    };
    std::vector<part> parts = {
        {"/*@lesson.css@*/",
         std::string(source_text(page_sources::lesson_css, sizeof page_sources::lesson_css)), 0},
        {"/*@lesson.js@*/",
         std::string(source_text(page_sources::lesson_js, sizeof page_sources::lesson_js)), 0},
        {"@lesson.json@", lesson_json(page), 0},
    };
    // Positions are looked up in the untouched template before anything is inserted, so they stay
    // valid throughout the assembly.
    for (part& p : parts)
        p.at = html.find(p.place);
    // The loop below only moves forward through the template; with places out of order, p.at -
    // from would wrap around to a huge length.
    std::sort(parts.begin(), parts.end(), [](const part& a, const part& b) { return a.at < b.at; });
    std::string out;
    std::size_t from = 0;
    // Copies the template up to a place, adds the part and skips the marker. With "ab@X@cd" the
    // place is at 2 and 3 long: "ab" is copied, the part follows, and from becomes 5, leaving "cd"
    // for the final append.
    for (const part& p : parts) {
        out.append(html, from, p.at - from);
        out += p.text;
        from = p.at + p.place.size();
    }
    out.append(html, from);
    return out;
}

}  // namespace kestrune::summary
