/*
 * Turns the moments gathered for the kept run into one summary per statistic, set against its
 * exact distribution where one exists, and builds the figures and fit tests for the chosen
 * statistics. Each summary goes through a fixed order: observed moments, population value, exact
 * theory, coverage, range of the sd, verdicts, and last the reasons for what is absent. Costly
 * theory results are shared through a cache that lives for one pass over the statistics. The
 * interval rules defined here also supply the half width from which the exact Fisher-z coverage is
 * computed.
 */
#include "summary/summary_compute.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>

#include "summary/sd_range.h"

namespace kestrune::summary {
namespace {

// The two-sided level of the intervals. It is also reported as the exact coverage of the t and
// chi-square intervals, so the rules and the expected coverage change together.
constexpr double level = 0.95;

// Fills the observed figures from sums of deviations about m.shift. For the values 11 and 13 with
// shift 10, sum is 4 and squares is 10, so a = 2, the mean is 12, the squares about the mean are
// 10 - 4 * 2 = 2 and the sd is sqrt(2 / 1) = 1.414.
void observe(const statistic_moments& m, statistic_summary& s) {
    s.samples = m.count;
    if (m.count == 0) {
        s.observed_mean = s.observed_sd = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const auto count = static_cast<double>(m.count);
    // The moments about the mean from the sums about the shift: with a the mean less the
    // shift, m2 = E d^2 - a^2 and m4 = E d^4 - 4 a E d^3 + 6 a^2 E d^2 - 3 a^4.
    const double a = m.sum / count;
    s.observed_mean = m.shift + a;
    // Rounding can bring the difference slightly below zero when the values barely vary; without
    // the clamp the square root would give NaN.
    const double squares = std::max(0.0, m.squares - m.sum * a);
    s.observed_sd =
        m.count > 1 ? std::sqrt(squares / (count - 1.0)) : std::numeric_limits<double>::quiet_NaN();
    const double d2 = m.squares / count;
    const double d3 = m.cubes / count;
    const double d4 = m.fourths / count;
    s.observed_fourth = std::max(0.0, d4 - 4 * a * d3 + 6 * a * a * d2 - 3 * a * a * a * a);
}

// The standard errors of the observed mean and sd of N samples, and whether the observed
// figures lie too far from the exact ones. The sd's is the delta method on the variance of a
// sample variance, sqrt((mu4 - sigma^4) / N) / (2 sigma): the heavy tail of r near |rho| = 1
// makes it large, rightly.
void judge_by_monte_carlo(statistic_summary& s) {
    // With sigma 1, a fourth moment of 3 and 10000 samples, the error of the mean is 0.01 and that
    // of the sd is sqrt(2 / 10000) / 2 = 0.0071. Below two samples all the errors stay NaN and no
    // verdict is set.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto count = static_cast<double>(s.samples);
    s.mean_error = s.sd_error = s.coverage_error = nan;
    if (s.samples < 2) return;
    // The exact sd and fourth moment are preferred; the observed ones stand in without a theory,
    // and then only the errors are given, since there is nothing to compare the mean and sd with.
    const double sigma = s.has_theory ? s.theory.sd : s.observed_sd;
    const double fourth = s.has_theory ? s.theory.fourth : s.observed_fourth;
    s.mean_error = sigma / std::sqrt(count);
    if (sigma > 0)
        s.sd_error =
            std::sqrt(std::max(0.0, fourth - sigma * sigma * sigma * sigma) / count) / (2 * sigma);
    if (s.has_theory) {
        s.mean_off = std::fabs(s.observed_mean - s.theory.mean) > off_limit * s.mean_error;
        // When sigma is 0 the sd_error is still NaN, and a comparison with NaN is false, so this
        // test then leaves sd_off false.
        s.sd_off = std::fabs(s.observed_sd - s.theory.sd) > off_limit * s.sd_error;
    }
    // An sd on an end of its range (a two-point law's sd takes a few values only) is inside,
    // whatever the rounding of the sums it came from.
    if (s.has_sd_range)
        s.sd_off = s.observed_sd < s.sd_low * (1 - 1e-9) || s.observed_sd > s.sd_high * (1 + 1e-9);
    if (s.has_coverage && s.has_exact_coverage) {
        const double c = s.exact_coverage;
        // The binomial standard error of a proportion: for c = 0.95 and 10000 samples it is
        // sqrt(0.95 * 0.05 / 10000) = 0.0022.
        s.coverage_error = std::sqrt(c * (1 - c) / count);
        s.coverage_off = std::fabs(s.coverage - c) > off_limit * s.coverage_error;
    }
}

// The order of the tests decides which reason is given when several hold: a correlation of 1 with
// n = 2.5 reports cases_not_whole, and with n = 2 too_few_cases. Reads has_theory, so it must run
// after the theory has been looked up.
missing_figure why_no_theory(const statistic_summary& s, double n) {
    if (s.has_theory) return missing_figure::none;
    if (!s.has_population) return missing_figure::population_unknown;
    if (n != std::floor(n)) return missing_figure::cases_not_whole;
    if (s.id.kind == statistic_kind::correlation && std::fabs(s.population) >= 1.0 && n >= 3)
        return missing_figure::rho_at_one;
    return missing_figure::too_few_cases;
}

// Without samples no reason is given, as there is nothing to cover. A correlation that gets past
// the other tests can only lack cases: the Fisher-z width divides by sqrt(n - 3), so n = 3 ends at
// fisher_needs_four.
missing_figure why_no_coverage(const statistic_summary& s, double n) {
    if (s.has_coverage || s.samples == 0) return missing_figure::none;
    if (!s.has_population) return missing_figure::population_unknown;
    if (n != std::floor(n)) return missing_figure::cases_not_whole;
    if (s.id.kind != statistic_kind::correlation) return missing_figure::too_few_cases;
    if (std::fabs(s.population) >= 1.0) return missing_figure::rho_at_one;
    return missing_figure::fisher_needs_four;
}

// The points of a QQ plot carried over to z = atanh(r); an r of -1 or 1 (or beyond, by the
// rounding of r to single precision) has no z and no point.
void in_fisher_z(std::vector<std::pair<double, double>>& points) {
    // The negated comparison also drops points with a NaN coordinate, which a plain test for >= 1
    // would keep. The removal comes first so that atanh below gives finite values.
    std::erase_if(points, [](const auto& p) {
        return !(std::fabs(p.first) < 1.0) || !(std::fabs(p.second) < 1.0);
    });
    for (auto& [exact, observed] : points) {
        exact = std::atanh(exact);
        observed = std::atanh(observed);
    }
}

}  // namespace

bool interval_rule_exists(statistic_kind kind, double n, double population) {
    // Fractional, infinite and NaN case counts have no rule; NaN fails the first test because it
    // is unequal to everything.
    if (n != std::floor(n) || !std::isfinite(n)) return false;
    switch (kind) {
        case statistic_kind::mean:
        case statistic_kind::sd:
            return n >= 2;
        case statistic_kind::correlation:
            break;
    }
    return n > 3 && std::fabs(population) < 1.0;
}

// Precomputes what does not depend on the sample, so that interval_covers needs no quantiles. Call
// it only where interval_rule_exists holds: the degrees of freedom n - 1 and the root of n - 3
// must be positive and atanh(population) finite. Fields that the kind does not use stay 0.
interval_rule make_interval_rule(statistic_kind kind, double n, double population) {
    interval_rule rule{kind, n, population, 0, 0, 0, 0, 0};
    const double tail = (1.0 - level) / 2.0;
    switch (kind) {
        case statistic_kind::mean:
            // In units of the sample's sd: for n = 25 it is 2.064 / 5 = 0.413, and interval_covers
            // multiplies it by sample_sd.
            rule.half_width =
                boost::math::quantile(boost::math::students_t(n - 1), 1.0 - tail) / std::sqrt(n);
            break;
        case statistic_kind::sd: {
            const boost::math::chi_squared chi(n - 1);
            rule.low_chi = boost::math::quantile(chi, tail);
            rule.high_chi = boost::math::quantile(chi, 1.0 - tail);
            break;
        }
        case statistic_kind::correlation:
            rule.half_width =
                boost::math::quantile(boost::math::normal(), 1.0 - tail) / std::sqrt(n - 3.0);
            // The acceptance limits are carried back from z to r. As tanh is increasing, comparing
            // r with them is the same as comparing atanh(r) with the z limits, without an atanh
            // for each sample. For n = 28 and a population value of 0 the half width is 1.96 / 5 =
            // 0.392 and the limits are about -0.373 and 0.373.
            rule.low_r = std::tanh(std::atanh(population) - rule.half_width);
            rule.high_r = std::tanh(std::atanh(population) + rule.half_width);
            break;
    }
    return rule;
}

bool interval_covers(const interval_rule& rule, double value, double sample_sd) {
    switch (rule.kind) {
        case statistic_kind::mean:
            return std::fabs(value - rule.population) <= rule.half_width * sample_sd;
        case statistic_kind::sd: {
            // sigma is inside [s sqrt((n-1)/chi_high), s sqrt((n-1)/chi_low)].
            const double scaled =
                (rule.n - 1.0) * value * value / (rule.population * rule.population);
            // The interval for sigma is turned round into a test of the scaled variance, which
            // avoids two divisions and roots; the larger quantile bounds the small end of the
            // sigma interval.
            return rule.low_chi <= scaled && scaled <= rule.high_chi;
        }
        case statistic_kind::correlation:
            break;
    }
    // An r of -1 or 1 has no finite z. The explicit test matters when a population value very near
    // 1 makes high_r round to 1, which would otherwise accept it.
    if (std::fabs(value) >= 1.0) return false;
    return rule.low_r <= value && value <= rule.high_r;
}

// Needs table.kept_run to be a valid index into table.runs, and k to number the statistics as
// statistic_at does. The cache is both read and extended, so passing the same one for successive k
// saves repeated work.
statistic_summary summarise_statistic(const sample_table& table, std::size_t k,
                                      const std::vector<double>& correlations,
                                      theory_cache& theories) {
    const run_info& run = table.runs[table.kept_run];
    const int p = run.variable_count;
    const double n = run.case_count;
    statistic_summary s;
    s.id = statistic_at(p, k);
    s.name = statistic_name(s.id);
    const statistic_moments& moments = table.moments[k];
    observe(moments, s);
    s.has_population = population_value(p, k, correlations, s.population);
    const bool fisher = s.id.kind == statistic_kind::correlation;
    made_theory* made = nullptr;
    if (s.has_population && exact_theory_exists(s.id.kind, n, s.population)) {
        s.has_theory = true;
        // Exact equality is enough for the key: a population value that differs even in its last
        // digit simply gets an entry of its own.
        auto found = std::find_if(theories.begin(), theories.end(), [&](const made_theory& m) {
            return m.kind == s.id.kind && m.n == n && m.population == s.population;
        });
        if (found == theories.end()) {
            made_theory theory;
            theory.kind = s.id.kind;
            theory.n = n;
            theory.population = s.population;
            theory.theory = make_exact_distribution(s.id.kind, n, s.population);
            found = theories.insert(theories.end(), std::move(theory));
        }
        // Points into the cache so that the coverage and sd range worked out below are stored for
        // later statistics too. It stays usable because nothing more is inserted during this call.
        made = &*found;
        s.theory = made->theory;
    }
    // Counted in the one pass over the samples, for the population values given then.
    if (moments.has_coverage && moments.count > 0) {
        s.has_coverage = true;
        s.coverage = static_cast<double>(moments.covered) / static_cast<double>(moments.count);
        // The t and chi-square intervals hold exactly 95 %; the Fisher-z one only nearly.
        s.has_exact_coverage = !fisher || s.has_theory;
        s.exact_coverage = level;
        if (fisher && made != nullptr) {
            if (!made->has_fisher_coverage) {
                // Computed on first use and kept with the theory, as it depends only on the kind,
                // n and the population value, not on the samples.
                made->fisher_coverage = fisher_interval_coverage(
                    s.theory, make_interval_rule(s.id.kind, n, s.population).half_width);
                made->has_fisher_coverage = true;
            }
            s.exact_coverage = made->fisher_coverage;
        }
    }
    // The statistics of one kind, n and population value share the range of their observed sd
    // for as many samples.
    if (made != nullptr && sd_range_needed(s.theory, s.samples)) {
        // The range also depends on the number of samples, which is not part of the cache key, so
        // an entry made for another count is computed again.
        if (!made->has_sd_range || made->sd_range_samples != s.samples) {
            const value_range range = observed_sd_range(s.theory, s.samples);
            made->sd_low = range.low;
            made->sd_high = range.high;
            made->sd_range_samples = s.samples;
            made->has_sd_range = true;
        }
        s.has_sd_range = true;
        s.sd_low = made->sd_low;
        s.sd_high = made->sd_high;
    }
    // The verdicts need the theory, the coverage and the sd range set above, and the two reasons
    // after them read the same flags.
    judge_by_monte_carlo(s);
    s.theory_missing = why_no_theory(s, n);
    s.coverage_missing = why_no_coverage(s, n);
    return s;
}

std::vector<statistic_summary> summarise_statistics(const sample_table& table,
                                                    const std::vector<double>& correlations) {
    std::vector<statistic_summary> result;
    if (table.runs.empty()) return result;
    theory_cache theories;
    // Results are appended in the order of k, so position k holds statistic k; compute_summary
    // relies on this when it indexes by column.
    for (std::size_t k = 0; k < table.moments.size(); ++k)
        result.push_back(summarise_statistic(table, k, correlations, theories));
    return result;
}

double density_on_scale(const statistic_summary& s, bool fisher_z, double x) {
    if (fisher_z) {
        const double r = std::tanh(x);
        // The change of variable from r to z multiplies the density by dr/dz = 1 - r^2. At z =
        // 0.693, r is 0.6 and the factor is 0.64.
        return exact_density(s.theory, r) * (1 - r * r);
    }
    if (s.id.kind == statistic_kind::correlation && std::fabs(x) >= 1.0)
        return std::numeric_limits<double>::quiet_NaN();
    return exact_density(s.theory, x);
}

// Refreshes the observed side of an existing summary for other moments of the same statistic,
// keeping its theory and exact coverage. The count must be compared before observe, which
// overwrites s.samples.
void observe_moments(const statistic_moments& moments, statistic_summary& s) {
    // A range is a simulation of that many samples: too dear to draw again at every count.
    if (moments.count != s.samples) s.has_sd_range = false;
    observe(moments, s);
    s.has_coverage = moments.has_coverage && moments.count > 0;
    s.coverage = s.has_coverage
                     ? static_cast<double>(moments.covered) / static_cast<double>(moments.count)
                     : 0;
    // judge_by_monte_carlo sets these only in the branches that apply, so verdicts from the
    // previous moments would survive without the reset.
    s.mean_off = s.sd_off = s.coverage_off = false;
    judge_by_monte_carlo(s);
}

fit_test kolmogorov_smirnov(const std::vector<float>& values, const exact_distribution& d) {
    fit_test result;
    if (values.empty()) return result;
    std::vector<float> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    double distance = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const double f = exact_cdf(d, static_cast<double>(sorted[i]));
        // The observed distribution steps from i / n to (i + 1) / n at each value, so the gap is
        // taken on both sides of the step. With n = 4, i = 1 and f = 0.6 the gaps are 0.35 and
        // -0.1, and 0.35 counts.
        distance = std::max(
            {distance, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    result.distance = distance;
    const kolmogorov_p p = kolmogorov_p_value(sorted.size(), distance);
    result.p_value = p.p_value;
    result.exact = p.exact;
    return result;
}

summary_result compute_summary(const sample_table& table, const std::vector<double>& correlations,
                               const summary_request& request) {
    summary_result result;
    result.statistics = summarise_statistics(table, correlations);
    const std::vector<std::size_t>& chosen = request.chosen;
    // Without every_figure only the first chosen statistic gets a figure. The chosen numbers index
    // both the summaries and table.columns, so those columns must have been kept when the table
    // was read.
    for (std::size_t i = 0; i < chosen.size() && (request.every_figure || i == 0); ++i) {
        statistic_figure figure;
        figure.column = chosen[i];
        const statistic_summary& s = result.statistics[figure.column];
        const std::vector<float>& values = table.columns[figure.column];
        const exact_distribution* theory = s.has_theory ? &s.theory : nullptr;
        figure.bins = request.fisher_z && s.id.kind == statistic_kind::correlation
                          ? make_z_histogram(values, theory)
                          : make_histogram(values, theory);
        // The mean and sd of the theory are on the scale of r, so the normal counts are left out
        // of a histogram drawn in z.
        if (request.normal && theory && !figure.bins.fisher_z)
            add_normal_counts(figure.bins, theory->mean, theory->sd);
        if (request.quantiles && theory) {
            figure.quantiles = quantile_points(values, *theory, 400);
            if (figure.bins.fisher_z) in_fisher_z(figure.quantiles);
        }
        // The Kolmogorov-Smirnov p-value assumes a continuous distribution, so a two-point law
        // gets no fit and has_fit is left unset. The test runs on the values themselves, even when
        // the figure is drawn in z.
        if ((i == 0 || request.every_fit) && s.has_theory && !s.theory.two_point) {
            figure.has_fit = true;
            figure.fit = kolmogorov_smirnov(values, s.theory);
        }
        result.figures.push_back(std::move(figure));
    }
    return result;
}

}  // namespace kestrune::summary
