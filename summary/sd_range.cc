#include "summary/sd_range.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace kestrune::summary {
namespace {

constexpr double range_tail = 0.025;
// 10 000 sets place both ends of a heavy tail's range within about 1 % (drawn 200 000 times
// over, the plain count of sets above and below agrees to that); a few samples, whose lower
// end rests on every value of a set lying near the centre, take more sets of their few draws.
constexpr std::size_t replications = 10000;

std::size_t sets_for(std::size_t samples) {
    return std::clamp<std::size_t>(1000000 / std::max<std::size_t>(samples, 1), replications,
                                   4 * replications);
}
// Up to this many samples every set is drawn whole; past it a set is the sum of its bulk, which
// is normal by then, and its few draws from the far tail, which make the heavy tail.
constexpr std::size_t drawn_whole = 200;
constexpr double tail_draws = 50;  // the draws expected from the far tail in a set
// Two samples leave one value to draw beside the one integrated: it is taken at the middles of
// this many equal strata of its law, a quadrature that puts both ends within a few parts in
// 100 000 (against 200 000 strata), where 40 000 random draws put them within about 0.4 %.
constexpr std::size_t strata = 2000;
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

    // Gamma with shape a and scale 1, exactly, by Marsaglia and Tsang's squeeze and rejection
    // (below shape 1 from shape a + 1 times U^(1/a)): a few uniforms, where inverting the
    // incomplete gamma function takes many of its evaluations.
    double gamma(double a) {
        if (a < 1) return gamma(a + 1) * std::pow(uniform(), 1 / a);
        const double d = a - 1.0 / 3, c = 1 / std::sqrt(9 * d);
        for (;;) {
            double x = 0, v = 0;
            while (!(v > 0)) {
                x = normal();
                v = 1 + c * x;
            }
            v = v * v * v;
            const double u = uniform();
            if (u < 1 - 0.0331 * x * x * x * x) return d * v;
            if (std::log(u) < 0.5 * x * x + d * (1 - v + std::log(v))) return d * v;
        }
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
    return {at(range_tail), at(1 - range_tail)};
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
        if (!low_found && below >= range_tail) range.low = sd, low_found = true;
        if (below >= 1 - range_tail) {
            range.high = sd;
            break;
        }
    }
    return range;
}

// The sd of n cases from a normal population with sd 1: (n - 1) s^2 is chi-square with n - 1
// degrees of freedom, twice a gamma of shape (n - 1) / 2.
double sd_of_cases(generator& g, double n) {
    return std::sqrt(2 * g.gamma((n - 1) / 2) / (n - 1));
}

value_range drawn_whole_range(const exact_distribution& d, std::size_t samples) {
    generator g;
    std::vector<double> sds(sets_for(samples));
    std::vector<double> x(samples);
    for (double& sd : sds) {
        double sum = 0;
        for (double& v : x)
            sum += v = d.kind == statistic_kind::sd ? sd_of_cases(g, d.n) : draw(d, g.uniform());
        const double mean = sum / static_cast<double>(samples);
        double squares = 0;
        for (double v : x)
            squares += (v - mean) * (v - mean);
        sd = std::sqrt(squares / static_cast<double>(samples - 1));
    }
    return quantiles_of(sds);
}

// The quantiles of an sd as roots of monotone estimates, the lower one of P(sd <= q) - 2.5 %,
// the upper one of P(sd > q) - 2.5 %, each continuous in q: Alefeld-Potra-Shi (TOMS 748) finds
// them to 36 bits in about ten passes over the sets, where halving takes 36.
template <typename Below, typename Above>
value_range solve_quantiles(Below below, Above above, double highest) {
    auto root = [&](auto f) {
        const double at_low = f(0.0), at_high = f(highest);
        if (!(at_low < 0)) return 0.0;
        if (!(at_high > 0)) return highest;
        std::uintmax_t steps = 100;
        const auto [low, high] = boost::math::tools::toms748_solve(
            f, 0.0, highest, at_low, at_high, boost::math::tools::eps_tolerance<double>(36), steps);
        return 0.5 * (low + high);
    };
    return {root([&](double q) { return below(q) - range_tail; }),
            root([&](double q) { return range_tail - above(q); })};
}

// P(|r - mean| > far): the law beyond `far` on both sides.
double beyond(const exact_distribution& d, double far) {
    return exact_cdf(d, d.mean - far) + 1 - exact_cdf(d, d.mean + far);
}

// The sd of N correlations is large when one of them lies far out: the estimate of P(s > q)
// draws the other N - 1 and takes the probability that the last lies beyond all of them
// (times N, as any of the N may be the farthest) and makes s exceed q, from the exact law.
// Unbiased, and with far less scatter than counting the sets above q. P(s <= q) is the
// probability that the last keeps s at or below q. It holds for any continuous law: at two
// samples it serves the standard deviation too.
value_range farthest_last_range(const exact_distribution& d, std::size_t samples) {
    const auto n = static_cast<double>(samples);
    struct others {
        double mean, squares;  // of the N - 1 values
        double lower, upper;   // F(mu - farthest), F(mu + farthest)
    };
    generator g;
    const bool one_other = samples == 2;
    std::vector<others> sets(one_other ? strata : sets_for(samples));
    std::vector<double> x(samples - 1);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        others& set = sets[i];
        double sum = 0, farthest = 0;
        for (double& v : x) {
            const double u = one_other
                                 ? (static_cast<double>(i) + 0.5) / static_cast<double>(sets.size())
                                 : g.uniform();
            sum += v = draw(d, u);
            farthest = std::max(farthest, std::fabs(v - d.mean));
        }
        set.mean = sum / (n - 1);
        set.squares = 0;
        for (double v : x)
            set.squares += (v - set.mean) * (v - set.mean);
        set.lower = exact_cdf(d, d.mean - farthest);
        set.upper = exact_cdf(d, d.mean + farthest);
    }
    // With the last value r, (N - 1) s^2 = squares + (N - 1)/N (r - mean)^2: s <= q where r
    // is within w of the mean.
    auto reach = [&](const others& set, double q) {
        return ((n - 1) * q * q - set.squares) * n / (n - 1);
    };
    auto below = [&](double q) {
        double total = 0;
        for (const others& set : sets) {
            const double w2 = reach(set, q);
            if (w2 > 0)
                total +=
                    exact_cdf(d, set.mean + std::sqrt(w2)) - exact_cdf(d, set.mean - std::sqrt(w2));
        }
        return total / static_cast<double>(sets.size());
    };
    auto above = [&](double q) {
        double total = 0;
        for (const others& set : sets) {
            const double w2 = reach(set, q);
            if (w2 <= 0) {
                total += set.lower + 1 - set.upper;
                continue;
            }
            const double w = std::sqrt(w2);
            // r beyond the farthest (below `lower` or above `upper`) and w from the mean.
            const double left = exact_cdf(d, set.mean - w);
            const double right = exact_cdf(d, set.mean + w);
            total += std::min(set.lower, left) + 1 - std::max(set.upper, right) +
                     std::max(0.0, set.lower - right) + std::max(0.0, left - set.upper);
        }
        return n * total / static_cast<double>(sets.size());
    };
    // r lies in [-1, 1], where an sd of N values is at most sqrt(N / (N - 1)); a standard
    // deviation's sd is well within 50 of its law's sd.
    return solve_quantiles(below, above, d.kind == statistic_kind::correlation ? 1.5 : 50 * d.sd);
}

// Many samples of a correlation: y = (r - mean)^2 splits at c, above which `tail_draws` of the
// N fall on average. The sum of the y at or below c is normal with their moments; the far ones
// are drawn. P(s <= q) integrates the normal sum over its law; P(s > q) draws it, and the last
// far value, taken to be the farthest of them, is integrated over the exact law as above. The
// sd is taken as the root of the mean of y, which has the mean of s^2 and differs from it by a
// part in N.
value_range bulk_and_tail_range(const exact_distribution& d, std::size_t samples) {
    const auto n = static_cast<double>(samples);
    const double share = tail_draws / n;
    double low = 0, high = (1 + std::fabs(d.mean)) * (1 + std::fabs(d.mean));
    for (int step = 0; step < 80; ++step)
        (beyond(d, std::sqrt(0.5 * (low + high))) > share ? low : high) = 0.5 * (low + high);
    const double c = 0.5 * (low + high);
    const double below_mass = exact_cdf(d, d.mean - std::sqrt(c));
    const double above_from = exact_cdf(d, d.mean + std::sqrt(c));
    const double far = below_mass + 1 - above_from;
    // The moments of y at or below c: r's law summed over a fine grid in z between the two ends.
    const double za = std::max(d.z.front(), std::atanh(std::max(-1.0, d.mean - std::sqrt(c))));
    const double zb = std::min(d.z.back(), std::atanh(std::min(1.0, d.mean + std::sqrt(c))));
    constexpr int pieces = 8192;
    double mass = 0, first = 0, second = 0;
    double previous = exact_cdf(d, std::tanh(za));
    for (int i = 0; i < pieces; ++i) {
        const double next = exact_cdf(d, std::tanh(za + (zb - za) * (i + 1) / pieces));
        const double r = std::tanh(za + (zb - za) * (i + 0.5) / pieces);
        const double y = (r - d.mean) * (r - d.mean);
        const double g = next - previous;
        mass += g, first += y * g, second += y * y * g;
        previous = next;
    }
    const double bulk_mean = first / mass;
    const double bulk_variance = std::max(0.0, second / mass - bulk_mean * bulk_mean);

    struct set_of_samples {
        double k;         // how many fall beyond c
        double bulk;      // the sum of the y at or below c, drawn
        double others;    // the sum of the far y but the last
        double last;      // the last far y
        double farthest;  // of the other far ones, c at least
    };
    generator g;
    std::vector<set_of_samples> sets(replications);
    const double none = std::exp(n * std::log1p(-far));
    for (set_of_samples& set : sets) {
        // K of the N fall beyond c: binomial, by inversion from K = 0.
        double u = g.uniform();
        double k = 0;
        for (double p = none; u > p && k < n; ++k) {
            u -= p;
            p *= (n - k) / (k + 1) * far / (1 - far);
        }
        set.k = k;
        set.bulk = (n - k) * bulk_mean + std::sqrt((n - k) * bulk_variance) * g.normal();
        set.others = set.last = 0;
        set.farthest = c;
        for (double j = 0; j < k; ++j) {
            const double v = g.uniform() * far;
            const double r = correlation_at(d, v < below_mass ? v : above_from + (v - below_mass));
            const double y = (r - d.mean) * (r - d.mean);
            if (j + 1 == k) {
                set.last = y;
            } else {
                set.others += y;
                set.farthest = std::max(set.farthest, y);
            }
        }
    }
    // The normal bulk of N - K values at or above `t`.
    auto bulk_above = [&](double k, double t) {
        return 0.5 * std::erfc((t - (n - k) * bulk_mean) / std::sqrt(2 * (n - k) * bulk_variance));
    };
    auto below = [&](double q) {
        double total = 0;
        for (const set_of_samples& set : sets)
            total += 1 - bulk_above(set.k, n * q * q - set.others - set.last);
        return total / static_cast<double>(sets.size());
    };
    auto above = [&](double q) {
        const double t = n * q * q;  // the sum of y above which s > q
        double total = 0;
        for (const set_of_samples& set : sets) {
            if (set.k == 0) {
                total += bulk_above(0, t);
                continue;
            }
            const double y = std::max(set.farthest, t - set.bulk - set.others);
            total += set.k * beyond(d, std::sqrt(y)) / far;
        }
        return total / static_cast<double>(sets.size());
    };
    return solve_quantiles(below, above, 1.5);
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
        return {d.sd * std::sqrt(boost::math::quantile(chi, range_tail) / df),
                d.sd * std::sqrt(boost::math::quantile(chi, 1 - range_tail) / df)};
    }
    if (samples == 2) return farthest_last_range(d, samples);
    if (d.kind != statistic_kind::correlation) return drawn_whole_range(d, samples);
    return samples <= drawn_whole ? farthest_last_range(d, samples)
                                  : bulk_and_tail_range(d, samples);
}

}  // namespace kestrune::summary
