#include "summary/sd_range.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace kestrune::summary {
namespace {

constexpr double tail = 0.025;
// The upper end of a heavy tail's range rests on the few sets that hold a far value: 10 000
// sets place it within about 3 %, the lower end within 1 %.
constexpr int replications = 10000;
// Up to this many samples every set is drawn whole; past it a set is the sum of its bulk, which
// is normal by then, and its few draws from the far tail, which make the heavy tail.
constexpr std::size_t drawn_whole = 200;
constexpr double tail_draws = 50;  // the draws expected from the far tail in a set
constexpr std::uint64_t seed = 0x6b657374756e6531;

// splitmix64: a fixed, small generator, the same on every machine.
struct generator {
    std::uint64_t state = seed;

    // Uniform in (0, 1), never 0 or 1.
    double uniform() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) * 0x1p-53;
    }

    double normal() {  // Box-Muller, one of the pair
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
    }
};

// The correlation with distribution function u, from the table of the law in z: the cell by
// bisection of its values, the place in it by Newton's method on the cubic that interpolates it.
double correlation_at(const exact_distribution& d, double u) {
    const std::vector<double>& c = d.cumulative;
    auto k = static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), u) - c.begin());
    if (k == 0) return std::tanh(d.z.front());
    if (k == c.size()) return std::tanh(d.z.back());
    --k;
    const double h = d.z[k + 1] - d.z[k];
    const double c0 = c[k], c1 = c[k + 1];
    const double s0 = h * d.z_density[k], s1 = h * d.z_density[k + 1];
    double t = (u - c0) / (c1 - c0);
    for (int step = 0; step < 4; ++step) {
        const double t2 = t * t, t3 = t2 * t;
        const double value = (2 * t3 - 3 * t2 + 1) * c0 + (t3 - 2 * t2 + t) * s0 +
                             (-2 * t3 + 3 * t2) * c1 + (t3 - t2) * s1;
        const double slope =
            (6 * t2 - 6 * t) * (c0 - c1) + (3 * t2 - 4 * t + 1) * s0 + (3 * t2 - 2 * t) * s1;
        if (!(slope > 0)) break;
        t = std::clamp(t - (value - u) / slope, 0.0, 1.0);
    }
    return std::tanh(d.z[k] + t * h);
}

double draw(const exact_distribution& d, double u) {
    return d.kind == statistic_kind::correlation ? correlation_at(d, u) : exact_quantile(d, u);
}

value_range quantiles_of(std::vector<double>& sds) {
    std::sort(sds.begin(), sds.end());
    auto at = [&](double p) {  // between the order statistics, as R's type 7
        const double place = p * static_cast<double>(sds.size() - 1);
        const auto below = static_cast<std::size_t>(std::floor(place));
        const std::size_t above = std::min(below + 1, sds.size() - 1);
        return sds[below] + (place - static_cast<double>(below)) * (sds[above] - sds[below]);
    };
    return {at(tail), at(1 - tail)};
}

// K of N samples have r = 1, binomial with p; the sd of the N values is 2 sqrt(K (N - K) /
// (N (N - 1))). Its quantiles over the values of K that hold all but a negligible mass.
value_range two_point_range(double p, std::size_t samples) {
    if (!(p > 0 && p < 1)) return {0, 0};
    const auto n = static_cast<double>(samples);
    const double spread = std::sqrt(n * p * (1 - p));
    const double from = std::max(0.0, std::floor(n * p - 14 * spread - 2));
    const double to = std::min(n, std::ceil(n * p + 14 * spread + 2));
    std::vector<std::pair<double, double>> law;  // (sd, probability)
    for (double k = from; k <= to; ++k) {
        const double log_p = std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) +
                             k * std::log(p) + (n - k) * std::log1p(-p);
        law.emplace_back(2 * std::sqrt(k * (n - k) / (n * (n - 1))), std::exp(log_p));
    }
    std::sort(law.begin(), law.end());
    value_range range{law.back().first, law.back().first};
    double below = 0;
    bool low_found = false;
    for (const auto& [sd, probability] : law) {
        below += probability;
        if (!low_found && below >= tail) range.low = sd, low_found = true;
        if (below >= 1 - tail) {
            range.high = sd;
            break;
        }
    }
    return range;
}

value_range drawn_whole_range(const exact_distribution& d, std::size_t samples) {
    generator g;
    std::vector<double> sds(replications);
    std::vector<double> x(samples);
    for (double& sd : sds) {
        double sum = 0;
        for (double& v : x)
            sum += v = draw(d, g.uniform());
        const double mean = sum / static_cast<double>(samples);
        double squares = 0;
        for (double v : x)
            squares += (v - mean) * (v - mean);
        sd = std::sqrt(squares / static_cast<double>(samples - 1));
    }
    return quantiles_of(sds);
}

// Many samples of a correlation: y = (r - mean)^2 splits at c, above which `tail_draws` of the
// N fall on average. The sum of the y at or below c is normal with their moments; the others
// are drawn. The sd is taken as the root of the mean of y, which has the mean of s^2 and
// differs from it by a part in N.
value_range bulk_and_tail_range(const exact_distribution& d, std::size_t samples) {
    const auto n = static_cast<double>(samples);
    const double share = tail_draws / n;
    auto beyond = [&](double y) {
        return exact_cdf(d, d.mean - std::sqrt(y)) + 1 - exact_cdf(d, d.mean + std::sqrt(y));
    };
    double low = 0, high = (1 + std::fabs(d.mean)) * (1 + std::fabs(d.mean));
    for (int step = 0; step < 80; ++step)
        (beyond(0.5 * (low + high)) > share ? low : high) = 0.5 * (low + high);
    const double c = 0.5 * (low + high);
    const double below_mass = exact_cdf(d, d.mean - std::sqrt(c));
    const double above_from = exact_cdf(d, d.mean + std::sqrt(c));
    const double far = below_mass + 1 - above_from;
    // The moments of y at or below c: r's law summed over a fine grid in z between the two ends.
    const double za = std::max(d.z.front(), std::atanh(std::max(-1.0, d.mean - std::sqrt(c))));
    const double zb = std::min(d.z.back(), std::atanh(std::min(1.0, d.mean + std::sqrt(c))));
    constexpr int pieces = 8192;
    double mass = 0, first = 0, second = 0, third = 0;
    double previous = exact_cdf(d, std::tanh(za));
    for (int i = 0; i < pieces; ++i) {
        const double z1 = za + (zb - za) * (i + 1) / pieces;
        const double next = exact_cdf(d, std::tanh(z1));
        const double r = std::tanh(za + (zb - za) * (i + 0.5) / pieces);
        const double y = (r - d.mean) * (r - d.mean);
        const double g = next - previous;
        mass += g, first += y * g, second += y * y * g, third += y * y * y * g;
        previous = next;
    }
    const double bulk_mean = first / mass;
    const double bulk_variance = std::max(0.0, second / mass - bulk_mean * bulk_mean);
    const double bulk_third =
        third / mass - 3 * bulk_mean * second / mass + 2 * bulk_mean * bulk_mean * bulk_mean;

    generator g;
    std::vector<double> sds(replications);
    const double none = std::exp(n * std::log1p(-far));
    for (double& sd : sds) {
        // K of the N fall beyond c: binomial, by inversion from K = 0.
        double u = g.uniform();
        double k = 0;
        for (double p = none; u > p && k < n; ++k) {
            u -= p;
            p *= (n - k) / (k + 1) * far / (1 - far);
        }
        // The bulk's sum with its skewness, by the Cornish-Fisher expansion: a sum of values
        // that are all >= 0 leans right, and a normal sum would cut the upper end short.
        const double bulk = n - k;
        const double skew = bulk_variance > 0
                                ? bulk_third / (bulk_variance * std::sqrt(bulk_variance * bulk))
                                : 0.0;
        const double z = g.normal();
        double sum =
            bulk * bulk_mean + std::sqrt(bulk * bulk_variance) * (z + skew * (z * z - 1) / 6);
        for (double j = 0; j < k; ++j) {
            const double v = g.uniform() * far;
            const double r = draw(d, v < below_mass ? v : above_from + (v - below_mass));
            sum += (r - d.mean) * (r - d.mean);
        }
        sd = std::sqrt(std::max(0.0, sum / n));
    }
    return quantiles_of(sds);
}

}  // namespace

bool sd_range_needed(const exact_distribution& d, std::size_t samples) {
    if (samples < 2) return false;
    if (d.two_point) return true;
    if (!(d.sd > 0)) return false;
    const double kurtosis = d.fourth / (d.sd * d.sd * d.sd * d.sd);
    return (kurtosis - 1) / static_cast<double>(samples) > 0.1;
}

value_range observed_sd_range(const exact_distribution& d, std::size_t samples) {
    if (d.two_point) return two_point_range(d.p_plus, samples);
    if (d.kind == statistic_kind::mean) {
        const double df = static_cast<double>(samples - 1);
        const boost::math::chi_squared chi(df);
        return {d.sd * std::sqrt(boost::math::quantile(chi, tail) / df),
                d.sd * std::sqrt(boost::math::quantile(chi, 1 - tail) / df)};
    }
    if (samples <= drawn_whole || d.kind != statistic_kind::correlation)
        return drawn_whole_range(d, samples);
    return bulk_and_tail_range(d, samples);
}

}  // namespace kestrune::summary
