#include "summary/render_terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrune::summary {
namespace {

constexpr int bar_columns = 40;

std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string number_or_dash(bool known, double value, const char* pattern, int width) {
    if (known && std::isfinite(value)) return format(pattern, width, value);
    return format("%*s", width, "-");
}

std::string run_state(const run_info& run) {
    if (run.complete) return "complete";
    return "stopped after " + std::to_string(run.samples_found);
}

// The bar of one bin, `eighths` long in eighths of a column, with the mark of the expected
// count laid over it (or after it) at column `mark` (negative: no mark).
std::string bar(double eighths, int mark, bool unicode) {
    static const char* const parts[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    const auto whole_eighths = static_cast<long>(std::lround(eighths));
    const int full = static_cast<int>(whole_eighths / 8);
    const int part = static_cast<int>(whole_eighths % 8);
    std::string out;
    const int end = std::max(mark + 1, full + (part > 0 ? 1 : 0));
    for (int c = 0; c < end; ++c) {
        if (c == mark) {
            out += unicode ? "┃" : "|";
        } else if (c < full) {
            out += unicode ? "█" : "#";
        } else if (c == full && part > 0) {
            out += unicode ? parts[part] : (part >= 4 ? "#" : " ");
        } else {
            out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

}  // namespace

int decimals_for_step(double step) {
    for (int d = 0; d < 12; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
    }
    return 12;
}

std::string render_run_list(const std::string& file, const sample_table& table) {
    std::string out = file + ": " + std::to_string(table.runs.size()) +
                      (table.runs.size() == 1 ? " run\n\n" : " runs\n\n");
    out += "  run      line  samples found of S  variables     cases  state\n";
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const run_info& r = table.runs[i];
        out += format("%5zu %9zu %14zu of %-8s %2d %9.7g  %s\n", i + 1, r.first_line,
                      r.samples_found, r.sample_count_text.c_str(), r.variable_count, r.case_count,
                      run_state(r).c_str());
    }
    return out;
}

std::string render_summary_table(const std::string& file, const sample_table& table,
                                 const std::vector<statistic_summary>& statistics) {
    const run_info& run = table.runs[table.kept_run];
    std::string out = format("%s: run %zu of %zu, from line %zu\n", file.c_str(),
                             table.kept_run + 1, table.runs.size(), run.first_line);
    out += format("%zu of %s %s of %.7g %s, ", run.samples_found, run.sample_count_text.c_str(),
                  run.sample_count == 1 ? "sample" : "samples", run.case_count,
                  run.case_count == 1 ? "case" : "cases");
    out += std::to_string(run.variable_count) +
           (run.variable_count == 1 ? " variable\n" : " variables\n");
    if (!run.complete)
        out += format(
            "The run stopped after %zu of its %s samples; the figures are over "
            "those %zu.\n",
            run.samples_found, run.sample_count_text.c_str(), run.samples_found);
    out += "\n";
    out += "statistic population  -- over the samples --  ---- exact theory ----    95% CI\n";
    out += "                           mean         sd          mean         sd     covers\n";
    bool unknown_correlation = false;
    for (const statistic_summary& s : statistics) {
        out += format("%-9s", s.name.c_str());
        out += number_or_dash(s.has_population, s.population, "%*.4g", 10);
        out += number_or_dash(true, s.observed_mean, "%*.7f", 12);
        out += number_or_dash(true, s.observed_sd, "%*.7f", 11);
        out += number_or_dash(s.has_theory, s.theory.mean, "%*.7f", 14);
        out += number_or_dash(s.has_theory, s.theory.sd, "%*.7f", 11);
        out += s.has_coverage ? format("%8.1f %%", 100.0 * s.coverage) : format("%8s", "-");
        out += "\n";
        if (!s.has_population) unknown_correlation = true;
    }
    if (unknown_correlation)
        out +=
            "\nThe population correlations are not known: give them with --corr or "
            "--answers.\n";
    return out;
}

std::string render_histogram(const statistic_summary& s, const histogram& h, const fit_test* fit,
                             bool unicode) {
    std::string out =
        format("\n%s: %zu %s", s.name.c_str(), h.samples, h.samples == 1 ? "sample" : "samples");
    if (h.has_expected)
        out += unicode ? "; █ samples per bin, ┃ the count the exact density expects\n"
                       : "; # samples per bin, | the count the exact density expects\n";
    else
        out += unicode ? "; █ samples per bin\n" : "; # samples per bin\n";
    if (h.bins.empty()) return out;
    const int decimals = decimals_for_step(h.bins[0].high - h.bins[0].low);
    double largest = 0;
    for (const histogram_bin& b : h.bins)
        largest =
            std::max({largest, static_cast<double>(b.count), h.has_expected ? b.expected : 0});
    out += "     from        to   count  expected\n";
    for (const histogram_bin& b : h.bins) {
        out += format("%9.*f %9.*f %7zu", decimals, b.low, decimals, b.high, b.count);
        out += h.has_expected ? format(" %9.1f  ", b.expected) : format(" %9s  ", "-");
        const double eighths =
            largest > 0 ? 8.0 * bar_columns * static_cast<double>(b.count) / largest : 0;
        const int mark = h.has_expected && largest > 0
                             ? static_cast<int>(std::lround(bar_columns * b.expected / largest))
                             : -1;
        out += bar(eighths, std::min(mark, bar_columns), unicode);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += "\n";
    }
    if (fit) {
        out += format(
            "Kolmogorov-Smirnov test against the exact distribution: D = %.4f, "
            "p = %.3g\n",
            fit->distance, fit->p_value);
    } else if (!s.has_population) {
        out += "No exact distribution without the population value (--corr or --answers).\n";
    }
    return out;
}

}  // namespace kestrune::summary
