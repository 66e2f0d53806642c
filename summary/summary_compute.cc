#include "summary/summary_compute.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrune::summary {
namespace {

constexpr double level = 0.95;

void observe(const statistic_moments& m, statistic_summary& s) {
    s.samples = m.count;
    if (m.count == 0) {
        s.observed_mean = s.observed_sd = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const auto count = static_cast<double>(m.count);
    s.observed_mean = m.shift + m.sum / count;
    const double squares = std::max(0.0, m.squares - m.sum * m.sum / count);
    s.observed_sd =
        m.count > 1 ? std::sqrt(squares / (count - 1.0)) : std::numeric_limits<double>::quiet_NaN();
}

// A round step for about `target` bins over `range`: 1, 2, 2.5 or 5 times a power of ten.
double round_step(double range, int target) {
    const double raw = range / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

}  // namespace

bool interval_rule_exists(statistic_kind kind, double n, double population) {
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

interval_rule make_interval_rule(statistic_kind kind, double n, double population) {
    interval_rule rule{kind, n, population, 0, 0, 0, 0, 0};
    const double tail = (1.0 - level) / 2.0;
    switch (kind) {
        case statistic_kind::mean:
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
            return rule.low_chi <= scaled && scaled <= rule.high_chi;
        }
        case statistic_kind::correlation:
            break;
    }
    if (std::fabs(value) >= 1.0) return false;
    return rule.low_r <= value && value <= rule.high_r;
}

std::vector<statistic_summary> summarise_statistics(const sample_table& table,
                                                    const std::vector<double>& correlations) {
    std::vector<statistic_summary> result;
    if (table.runs.empty()) return result;
    const run_info& run = table.runs[table.kept_run];
    const int p = run.variable_count;
    const double n = run.case_count;
    std::vector<std::pair<double, exact_distribution>> made;  // correlation theory by rho
    for (std::size_t k = 0; k < table.moments.size(); ++k) {
        statistic_summary s;
        s.id = statistic_at(p, k);
        s.name = statistic_name(s.id);
        const statistic_moments& moments = table.moments[k];
        observe(moments, s);
        s.has_population = population_value(p, k, correlations, s.population);
        if (s.has_population && exact_theory_exists(s.id.kind, n, s.population)) {
            s.has_theory = true;
            const bool shared = s.id.kind == statistic_kind::correlation;
            auto found = std::find_if(made.begin(), made.end(),
                                      [&](const auto& m) { return m.first == s.population; });
            if (shared && found != made.end()) {
                s.theory = found->second;
            } else {
                s.theory = make_exact_distribution(s.id.kind, n, s.population);
                if (shared) made.emplace_back(s.population, s.theory);
            }
        }
        // Counted in the one pass over the samples, for the population values given then.
        if (moments.has_coverage && moments.count > 0) {
            s.has_coverage = true;
            s.coverage = static_cast<double>(moments.covered) / static_cast<double>(moments.count);
        }
        result.push_back(std::move(s));
    }
    return result;
}

histogram make_histogram(const std::vector<float>& values, const statistic_summary& s) {
    histogram h;
    h.samples = values.size();
    if (values.empty()) return h;
    const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
    const double low = static_cast<double>(*low_it);
    double high = static_cast<double>(*high_it);
    const double n = static_cast<double>(values.size());
    const int target = std::clamp(static_cast<int>(std::ceil(2.0 * std::cbrt(n))), 5, 25);
    if (high <= low) high = low + std::max(1e-6, std::fabs(low) * 1e-3);
    const double step = round_step(high - low, target);
    const double start = std::floor(low / step) * step;
    const auto count = static_cast<std::size_t>(std::floor((high - start) / step)) + 1;
    h.bins.resize(count);
    for (std::size_t b = 0; b < count; ++b) {
        h.bins[b].low = start + step * static_cast<double>(b);
        h.bins[b].high = start + step * static_cast<double>(b + 1);
    }
    for (float v : values) {
        const double x = static_cast<double>(v);
        auto b = static_cast<std::size_t>(std::max(0.0, std::floor((x - start) / step)));
        h.bins[std::min(b, count - 1)].count++;
    }
    if (s.has_theory) {
        h.has_expected = true;
        for (histogram_bin& bin : h.bins)
            bin.expected = n * (exact_cdf(s.theory, bin.high) - exact_cdf(s.theory, bin.low));
    }
    return h;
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
        distance = std::max(
            {distance, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    result.distance = distance;
    const double root = std::sqrt(n);
    result.p_value = kolmogorov_tail((root + 0.12 + 0.11 / root) * distance);
    return result;
}

double kolmogorov_tail(double lambda) {
    if (lambda <= 0) return 1.0;
    // Two series for the same function, each quick where the other is slow.
    if (lambda < 1.18) {
        const double pi2 = std::numbers::pi * std::numbers::pi;
        double sum = 0;
        for (int k = 1; k <= 20; ++k) {
            const double odd = 2.0 * k - 1.0;
            sum += std::exp(-odd * odd * pi2 / (8.0 * lambda * lambda));
        }
        return std::clamp(1.0 - std::sqrt(2.0 * std::numbers::pi) / lambda * sum, 0.0, 1.0);
    }
    double sum = 0;
    for (int k = 1; k <= 100; ++k) {
        const double term = std::exp(-2.0 * k * k * lambda * lambda);
        sum += (k % 2 == 1 ? term : -term);
        if (term < 1e-18) break;
    }
    return std::clamp(2.0 * sum, 0.0, 1.0);
}

}  // namespace kestrune::summary
