/*
 * Writes the terminal's text: the list of runs, the table of a run's statistics and the histogram
 * of one statistic. The table is built from pieces that other renderers can call too: a heading, a
 * line of figures, a line of errors under it and closing notes, which line up only because they
 * agree on the column widths. The histogram scales its bars to the largest count, observed or
 * expected, and lays a mark for the expected one over the bar. Missing values travel as flags or
 * non-finite numbers and end as dashes or blanks.
 */
#include "summary/render_terminal.h"

#include <algorithm>
#include <cmath>

#include "summary/number_text.h"

namespace kestrune::summary {
namespace {

// The length of the longest bar. In eighths of a column this gives 320 steps.
constexpr int bar_columns = 40;
// Below this many samples only a gross misfit gives a small p.
constexpr std::size_t few_samples = 20;

// A stopped run shows how many samples it reached; the number of pooled runs is added to either
// state when there is more than one.
std::string run_state(const run_info& run) {
    const std::string pooled =
        run.pooled_runs > 1 ? ", " + std::to_string(run.pooled_runs) + " runs pooled" : "";
    if (run.complete) return "complete" + pooled;
    return "stopped after " + std::to_string(run.samples_found) + pooled;
}

// The bar of one bin, `eighths` long in eighths of a column, with the mark of the expected
// count laid over it (or after it) at column `mark` (negative: no mark).
std::string bar(double eighths, int mark, bool unicode) {
    static const char* const parts[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    // Rounds to whole eighths, then splits them into full columns and a rest. 20.4 becomes 20,
    // which is 2 full columns and 4 eighths: "██▌". Without Unicode a rest of 4 or more counts as
    // a full column, here "###", and a smaller one as a blank.
    const auto whole_eighths = static_cast<long>(std::lround(eighths));
    const int full = static_cast<int>(whole_eighths / 8);
    const int part = static_cast<int>(whole_eighths % 8);
    std::string out;
    // The text reaches as far as the longer of bar and mark. With no mark, mark + 1 is 0 or less
    // and the bar alone decides.
    const int end = std::max(mark + 1, full + (part > 0 ? 1 : 0));
    for (int c = 0; c < end; ++c) {
        // Tested first, so the mark replaces the bar's column where they meet and stays visible
        // inside a long bar.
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

// The enumerators serve as indexes, so fisher_needs_four has to remain the last one for the arrays
// to have room for them.
constexpr int missing_reasons = static_cast<int>(missing_figure::fisher_needs_four) + 1;

// One line for every reason a dash of the table has.
std::string footnotes(const bool (&missing)[missing_reasons], bool one_sample) {
    // The texts stand in the order of the enumerators. Index 0 has no text, and the loop below
    // starts after it.
    static const char* const why[missing_reasons] = {
        nullptr,
        "The population correlations are not known: give them with --corr or --answers.",
        "-: no exact theory and no interval for a sample size that is not a whole number.",
        "-: too few cases: an interval needs n >= 2, the law of a standard deviation too.",
        "-: at a population correlation of -1 or 1 every r is the same: no density, no "
        "interval.",
        "-: no Fisher-z interval at n <= 3: its standard error 1/sqrt(n - 3) needs n > 3.",
    };
    std::string out;
    for (int k = 1; k < missing_reasons; ++k)
        if (missing[k]) out += std::string(why[k]) + "\n";
    if (one_sample) out += "-: one sample has no standard deviation over the samples.\n";
    return out;
}

// A standard error with two significant digits, after its sign; empty when not known.
std::string error_text(double error, const char* plus_minus) {
    if (!std::isfinite(error)) return "";
    // Handled apart because zero has no logarithm for the next step.
    if (error <= 0) return std::string(plus_minus) + "0";
    // The power of ten of the first digit gives the decimals: 0.0123 has floor(log10) = -2, so 3
    // decimals and "0.012". For 123 the result is -1, which is raised to 0. An error of 3.4e-9
    // would need 10 decimals and is written with an exponent instead.
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(error)));
    if (decimals > 8) return format_text("%s%.1e", plus_minus, error);
    return format_text("%s%.*f", plus_minus, std::max(0, decimals), error);
}

// r at n = 2: the two counts against the two-point law.
std::string render_point_masses(const statistic_summary& s, const histogram& h, bool unicode) {
    // The bins must be the two outcomes in order, r = -1 and then r = 1, since the closing
    // sentence reads the count of r = 1 from index 1.
    std::string out = "    value   count  expected\n";
    double largest = 0;
    for (const histogram_bin& b : h.bins)
        largest = std::max({largest, static_cast<double>(b.count), b.expected});
    for (const histogram_bin& b : h.bins) {
        out += format_text("%9.0f %7zu %9.1f  ", b.low, b.count, b.expected);
        const double eighths =
            largest > 0 ? 8.0 * bar_columns * static_cast<double>(b.count) / largest : 0;
        // The longest bar fills columns 0 to 39, so a mark at 40 stands just after it.
        const int mark =
            largest > 0 ? static_cast<int>(std::lround(bar_columns * b.expected / largest)) : -1;
        out += bar(eighths, std::min(mark, bar_columns), unicode);
        // An empty bar would leave the two blanks of the column gap at the end of the line.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += "\n";
    }
    // At rho = 0.5 the arcsine is pi/6, so the formula gives 1/2 + 1/6, about 0.667.
    out += format_text(
        "At n = 2 every r is -1 or 1: P(r = 1) = 1/2 + arcsin(rho)/pi = %.7f exactly;\n"
        "%zu of %s (%.1f %%) have r = 1.\n",
        s.theory.p_plus, h.bins[1].count, count_text(h.samples, "sample").c_str(),
        100.0 * static_cast<double>(h.bins[1].count) / static_cast<double>(h.samples));
    return out;
}

}  // namespace

// Runs are numbered from 1 in the order of the table, the same numbers that the heading of the
// summary table shows.
std::string render_run_list(const std::string& file, const sample_table& table) {
    std::string out = file + ": " + std::to_string(table.runs.size()) +
                      (table.runs.size() == 1 ? " run\n\n" : " runs\n\n");
    out += "  run      line  samples found of S  variables     cases  state\n";
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const run_info& r = table.runs[i];
        out += format_text("%5zu %9zu %14zu of %-8s %2d %9.7g  %s\n", i + 1, r.first_line,
                           r.samples_found, r.sample_count_text.c_str(), r.variable_count,
                           r.case_count, run_state(r).c_str());
    }
    return out;
}

// Padding by printf would count bytes, and "±0.01" has 6 of them for 5 characters; to a width of
// 11 it needs 6 blanks, not 5. A text wider than `width` comes back whole.
std::string right_aligned(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    // The bytes that continue a UTF-8 character have the form 10xxxxxx, which the mask 0xC0
    // reduces to 0x80; they are left out of the count.
    for (const char c : text)  // the bytes that begin a UTF-8 character
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return std::string(width > characters ? width - characters : 0, ' ') + text;
}

// The widths of the second line match those of statistic_figures, whose stars take up the first
// blank of the column after them. A change to one has to be made in the other.
std::string figures_heading(const char* first, const char* second) {
    return format_text("%-16s -- over the samples --   --- exact theory ---   95%% CI covers\n",
                       first) +
           format_text("%-16s%11s%12s%12s%11s%7s%9s\n", second, "mean", "sd", "mean", "sd", "seen",
                       "exact");
}

// A star or a blank follows the figures that are tested against the exact law, so the line keeps
// its width either way. Theory and coverage become dashes when their flags are not set.
std::string statistic_figures(const statistic_summary& s) {
    std::string out;
    out += number_or_dash(true, s.observed_mean, "%*.7f", 11) + (s.mean_off ? "*" : " ");
    out += figure_or_dash(true, s.observed_sd, 11) + (s.sd_off ? "*" : " ");
    out += number_or_dash(s.has_theory, s.theory.mean, "%*.7f", 11);
    out += figure_or_dash(s.has_theory, s.theory.sd, 11);
    out += number_or_dash(s.has_coverage, 100.0 * s.coverage, "%*.1f", 7) +
           (s.coverage_off ? "*" : " ");
    out += s.has_exact_coverage ? format_text("%6.1f %%", 100.0 * s.exact_coverage)
                                : format_text("%6s", "-");
    return out;
}

// The central 95 % range of an observed sd, with the decimals that its width needs.
std::string range_text(double low, double high) {
    // Two significant digits of the width decide the decimals: 0.0812 to 0.1234 is 0.0422 wide,
    // which gives 3 decimals and [0.081, 0.123]. A width of 0 has no logarithm and takes 7
    // decimals.
    const double width = high - low;
    const int decimals =
        width > 0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(width))), 0, 9) : 7;
    return format_text("[%.*f, %.*f]", decimals, low, decimals, high);
}

std::string error_figure(double error, const char* plus_minus) {
    return error_text(error, plus_minus);
}

// Where there is a range it stands in place of the standard error, as it does in the table.
std::string sd_error_figure(const statistic_summary& s, const char* plus_minus) {
    return s.has_sd_range ? range_text(s.sd_low, s.sd_high) : error_text(s.sd_error, plus_minus);
}

// Builds the line that goes under statistic_figures, from the mean's column on; the caller adds
// the 16 columns before it.
std::string statistic_errors(const statistic_summary& s, const char* plus_minus) {
    // The table shows coverage in percent, so its error is scaled alike. NaN makes error_text
    // return an empty text, which leaves the column blank.
    const double coverage_error = s.has_coverage ? 100.0 * s.coverage_error : std::nan("");
    std::string errors = right_aligned(error_text(s.mean_error, plus_minus), 11) + " ";
    // A range stands from the sd's column on over the exact ones, which are blank in this line.
    if (s.has_sd_range) {
        const std::string range = range_text(s.sd_low, s.sd_high);
        // 34 is the room of the sd with its star and the two exact columns, 11 + 1 + 22, so the
        // coverage error stays in its column. A longer range pushes it to the right but keeps one
        // blank between them.
        errors += range + std::string(range.size() < 34 ? 34 - range.size() : 1, ' ');
    } else {
        errors += right_aligned(error_text(s.sd_error, plus_minus), 11) + " ";
        errors += std::string(22, ' ');
    }
    errors += right_aligned(error_text(coverage_error, plus_minus), 7);
    // With no errors known the line becomes empty, which render_summary_table takes as a sign to
    // leave it out.
    while (!errors.empty() && errors.back() == ' ')
        errors.pop_back();
    return errors;
}

// Goes through the statistics once to learn which notes apply, then writes those in a fixed order,
// so a note appears once however many rows need it.
std::string table_notes(const std::vector<statistic_summary>& statistics, const char* plus_minus) {
    bool missing[missing_reasons] = {};
    bool one_sample = false;
    bool off = false;
    bool ranges = false;
    bool off_range = false;
    for (const statistic_summary& s : statistics) {
        // A statistic can lack its theory and its coverage for different reasons, so both are
        // recorded; index 0 may be set too, but footnotes passes over it.
        missing[static_cast<int>(s.theory_missing)] = true;
        missing[static_cast<int>(s.coverage_missing)] = true;
        one_sample = one_sample || s.samples == 1;
        // A star on an sd with a range has another meaning, outside the range rather than too many
        // standard errors away, and so gets its own note below.
        off = off || s.mean_off || (s.sd_off && !s.has_sd_range) || s.coverage_off;
        ranges = ranges || s.has_sd_range;
        off_range = off_range || (s.sd_off && s.has_sd_range);
    }
    std::string out = format_text(
        "\n%s: one Monte Carlo standard error, the chance scatter of the figure above it.\n",
        plus_minus);
    if (ranges)
        out +=
            "[a, b]: the central 95 % range of an sd over this many samples, from its exact\n"
            "law; in place of a standard error for r at n = 2 and where the law's tail is\n"
            "heavy for this many samples: (kurtosis - 1) / samples above 1/10.\n";
    if (off)
        out += format_text(
            "*: more than %.0f of them from the exact figure, more than chance plausibly gives.\n",
            off_limit);
    if (off_range)
        out += "*: an sd outside its range, where chance alone puts 1 set of samples in 20.\n";
    return out + footnotes(missing, one_sample);
}

// `first` is a text of the caller's that goes between the description of the run and the table.
std::string render_summary_table(const std::string& file, const sample_table& table,
                                 const summary_result& result, bool unicode,
                                 const std::string& first) {
    const run_info& run = table.runs[table.kept_run];
    std::string out = result.pooled.empty()
                          ? format_text("%s: run %zu of %zu, from line %zu\n", file.c_str(),
                                        table.kept_run + 1, table.runs.size(), run.first_line)
                          : format_text("%s: %s\n", file.c_str(), result.pooled.c_str());
    out += format_text("%zu of %s %s of %.7g %s, ", run.samples_found,
                       run.sample_count_text.c_str(), run.sample_count == 1 ? "sample" : "samples",
                       run.case_count, run.case_count == 1 ? "case" : "cases");
    out += std::to_string(run.variable_count) +
           (run.variable_count == 1 ? " variable\n" : " variables\n");
    // Said only when result.pooled is empty; otherwise the first line already carries that text in
    // place of the run number.
    if (run.pooled_runs > 1 && result.pooled.empty())
        out += format_text(
            "%zu runs of this design written at the same time, whose blocks cannot be told "
            "apart,\npooled as one.\n",
            run.pooled_runs);
    if (!run.complete)
        out += format_text(
            "The run stopped after %zu of its %s samples; the figures are over "
            "those %zu.\n",
            run.samples_found, run.sample_count_text.c_str(), run.samples_found);
    out += first + "\n";
    out += figures_heading("      population", "statistic");
    const char* plus_minus = unicode ? "±" : "+-";
    for (const statistic_summary& s : result.statistics) {
        // 7 columns for the name and 9 for the population make the 16 that come before the
        // figures; the errors below are indented by as many.
        out += format_text("%-7s", s.name.c_str());
        out += s.has_population ? format_text("%9s", given_value_text(s.population).c_str())
                                : format_text("%9s", "-");
        out += statistic_figures(s) + "\n";
        const std::string errors = statistic_errors(s, plus_minus);
        if (!errors.empty()) out += std::string(16, ' ') + errors + "\n";
    }
    out += table_notes(result.statistics, plus_minus);
    return out;
}

// Writes the heading, one line per bin and the closing notes. It returns early without bins, and
// hands r at n = 2 to render_point_masses, so the notes on the fit are not reached in those cases.
std::string render_histogram(const statistic_summary& s, const statistic_figure& figure,
                             bool unicode) {
    const histogram& h = figure.bins;
    std::string out =
        format_text("\n%s: %s", s.name.c_str(), count_text(h.samples, "sample").c_str());
    // On the z scale the heading ends its line here and the legend starts a new one; otherwise a
    // semicolon joins them.
    if (h.fisher_z) out += " on Fisher's z scale, z = atanh(r)\n";
    out += h.fisher_z ? "" : "; ";
    if (h.has_expected)
        out += unicode ? "█ samples per bin, ┃ the count the exact law expects\n"
                       : "# samples per bin, | the count the exact law expects\n";
    else
        out += unicode ? "█ samples per bin\n" : "# samples per bin\n";
    if (h.bins.empty()) return out;
    if (h.point_masses) return out + render_point_masses(s, h, unicode);
    const int decimals = h.decimals;
    // The normal approximation's column takes its room from the bars.
    const int columns = h.has_normal ? bar_columns - 10 : bar_columns;
    // The expected counts enter the scale too, so a mark cannot lie beyond the longest bar; the
    // normal counts are only printed.
    double largest = 0;
    for (const histogram_bin& b : h.bins)
        largest =
            std::max({largest, static_cast<double>(b.count), h.has_expected ? b.expected : 0});
    out += h.fisher_z ? "   from z      to z   count  expected"
                      : "     from        to   count  expected";
    out += h.has_normal ? "    normal\n" : "\n";
    for (const histogram_bin& b : h.bins) {
        out += format_text("%9.*f %9.*f %7zu", decimals, b.low, decimals, b.high, b.count);
        out += h.has_expected ? format_text(" %9.1f", b.expected) : format_text(" %9s", "-");
        // A blank and 9 characters are the 10 columns that the bars gave up, so the lines do not
        // grow longer.
        if (h.has_normal) out += format_text(" %9.1f", b.normal);
        out += "  ";
        // With 40 columns and a largest value of 50, a count of 25 gives 8 * 40 * 25 / 50 = 160
        // eighths, a bar of 20 columns.
        const double eighths =
            largest > 0 ? 8.0 * columns * static_cast<double>(b.count) / largest : 0;
        // -1 stands for no mark, when no exact law gives an expected count or there is nothing to
        // scale by.
        const int mark = h.has_expected && largest > 0
                             ? static_cast<int>(std::lround(columns * b.expected / largest))
                             : -1;
        out += bar(eighths, std::min(mark, columns), unicode);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += "\n";
    }
    if (h.has_normal)
        out += format_text("normal: the count under %s = N(%.4f, %.4f^2).\n",
                           h.fisher_z ? "N(atanh rho, 1/(n - 3))" : "N(exact mean, exact sd^2)",
                           h.normal_mean, h.normal_sd);
    // `outside` counts the samples left out of the bins and `beyond` those of them above 1, so the
    // shorter note serves when none is above 1.
    if (h.outside > 0 && h.beyond == 0)
        out += format_text(
            "%zu of the samples have r = -1 or 1, which has no z; the bins leave "
            "them out.\n",
            h.outside);
    else if (h.outside > 0)
        out += format_text(
            "%zu of the samples have |r| >= 1, which has no z (%zu of them above 1, by the\n"
            "rounding of an r near 1 to single precision); the bins leave them out.\n",
            h.outside, h.beyond);
    // The test is printed only when the figure has a fit. Without one, the reason is given just
    // for an unknown population value.
    if (figure.has_fit) {
        out += format_text(
            "Kolmogorov-Smirnov test against the exact distribution: D = %.4f, "
            "p = %.3g\n",
            figure.fit.distance, figure.fit.p_value);
        // Says which distribution p was taken from, since the limiting one is an approximation for
        // a finite number of samples.
        out += figure.fit.exact
                   ? format_text("p from the exact distribution of D for %s.\n",
                                 count_text(h.samples, "sample").c_str())
                   : format_text(
                         "p from the limiting distribution of D: the exact one is not computed "
                         "for %zu samples.\n",
                         h.samples);
        if (h.samples < few_samples)
            out += format_text(
                "With fewer than %zu samples the test has little power: a large p proves "
                "little.\n",
                few_samples);
    } else if (!s.has_population) {
        out += "No exact distribution without the population value (--corr or --answers).\n";
    }
    return out;
}

}  // namespace kestrune::summary
