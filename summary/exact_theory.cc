#include "summary/exact_theory.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <cfloat>
#include <cmath>
#include <numbers>
// Boost 1.74's hypergeometric series does not include the gamma and expm1 functions it calls;
// they come first (the names sort so), or the link misses them.
#include <boost/math/special_functions/expm1.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/hypergeometric_pFq.hpp>

namespace kestrune::summary {
namespace {

constexpr int grid_intervals = 1024;
using gauss_rule = boost::math::quadrature::gauss<double, 7>;

// log(1 - r^2) for r = tanh(z), that is log(sech^2 z), without the cancellation of 1 - r^2
// when |z| is large.
double log_one_minus_r2(double z) {
    const double a = std::fabs(z);
    return 2.0 * (std::log(2.0) - a - std::log1p(std::exp(-2.0 * a)));
}

double log_density_constant(double rho, double n) {
    return std::log(n - 2.0) + std::lgamma(n - 1.0) - std::lgamma(n - 0.5) -
           0.5 * std::log(2.0 * std::numbers::pi) + 0.5 * (n - 1.0) * std::log1p(-rho * rho);
}

// The density f(r) given log(1 - r^2) separately, so that both r and the z form share it;
// everything but the hypergeometric factor is summed in logarithms, as (1 - rho r)^(n - 3/2)
// alone overflows for large n.
double density_with_log_complement(double r, double log_complement, double rho, double n,
                                   double constant) {
    const double x = 0.5 * (1.0 + rho * r);
    const double series = boost::math::hypergeometric_pFq({0.5, 0.5}, {n - 0.5}, x);
    const double log_rest =
        constant + 0.5 * (n - 4.0) * log_complement - (n - 1.5) * std::log1p(-rho * r);
    return std::exp(log_rest) * series;
}

// Density in z = atanh(r): f(tanh z) (1 - tanh^2 z).
double density_in_z(double z, double rho, double n, double constant) {
    const double lc = log_one_minus_r2(z);
    return density_with_log_complement(std::tanh(z), lc, rho, n, constant) * std::exp(lc);
}

void tabulate_correlation(exact_distribution& d) {
    const double constant = log_density_constant(d.rho, d.n);
    // The z of a correlation is close to normal with sd 1/sqrt(n - 3) around atanh(rho); its
    // tails in z fall off like exp(-(n - 2)|z|). The grid reaches far enough for both to be
    // below double precision.
    const double centre = std::atanh(d.rho);
    const double spread = d.n > 3.0 ? 12.0 / std::sqrt(d.n - 3.0) : 0.0;
    const double half_width = std::max(spread, 40.0 / (d.n - 2.0));
    const double lo = centre - half_width;
    const double step = 2.0 * half_width / grid_intervals;
    d.z.resize(grid_intervals + 1);
    d.cumulative.resize(grid_intervals + 1);
    d.z_density.resize(grid_intervals + 1);
    double mass = 0;
    double first = 0;
    // The weighted nodes are kept for the central moments, summed around the mean in a second
    // pass: near |rho| = 1 the raw moments cancel to a few digits.
    std::vector<std::pair<double, double>> weighted;
    weighted.reserve(static_cast<std::size_t>(grid_intervals) * 7);
    const auto& nodes = gauss_rule::abscissa();
    const auto& weights = gauss_rule::weights();
    for (int k = 0; k <= grid_intervals; ++k) {
        const double a = lo + step * k;
        d.z[static_cast<std::size_t>(k)] = a;
        d.z_density[static_cast<std::size_t>(k)] = density_in_z(a, d.rho, d.n, constant);
        d.cumulative[static_cast<std::size_t>(k)] = mass;
        if (k == grid_intervals) break;
        // Gauss-Legendre over [a, a + step]: the rule's nodes come as 0 and pairs +-x.
        const double mid = a + 0.5 * step;
        const double half = 0.5 * step;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (int side : {1, -1}) {
                if (i == 0 && nodes[0] == 0.0 && side == -1) continue;
                const double zz = mid + side * half * nodes[i];
                const double g = density_in_z(zz, d.rho, d.n, constant) * weights[i] * half;
                const double r = std::tanh(zz);
                mass += g;
                first += r * g;
                weighted.emplace_back(r, g);
            }
        }
    }
    for (double& c : d.cumulative)
        c /= mass;
    for (double& g : d.z_density)
        g /= mass;
    // r and -r are equally likely at rho = 0: the mean is 0, not the rounding left of the sum.
    d.mean = d.rho == 0.0 ? 0.0 : first / mass;
    double second = 0;
    double fourth = 0;
    for (const auto& [r, g] : weighted) {
        const double dev2 = (r - d.mean) * (r - d.mean);
        second += dev2 * g;
        fourth += dev2 * dev2 * g;
    }
    d.sd = std::sqrt(second / mass);
    d.fourth = fourth / mass;
}

void make_two_point(exact_distribution& d) {
    d.two_point = true;
    d.p_plus = 0.5 + std::asin(std::clamp(d.rho, -1.0, 1.0)) / std::numbers::pi;
    d.mean = d.rho == 0.0 ? 0.0 : 2.0 * d.p_plus - 1.0;
    d.sd = 2.0 * std::sqrt(d.p_plus * (1.0 - d.p_plus));
    const double up = (1.0 - d.mean) * (1.0 - d.mean);
    const double down = (1.0 + d.mean) * (1.0 + d.mean);
    d.fourth = d.p_plus * up * up + (1.0 - d.p_plus) * down * down;
}

// E[s^k] for (n - 1) s^2 chi-square with n - 1 degrees of freedom.
double sd_raw_moment(double n, double k) {
    return std::pow(2.0 / (n - 1.0), k / 2) *
           boost::math::tgamma_ratio((n - 1 + k) / 2, (n - 1) / 2);
}

double correlation_cdf(const exact_distribution& d, double r) {
    if (d.two_point) return r < -1.0 ? 0.0 : r < 1.0 ? 1.0 - d.p_plus : 1.0;
    if (r <= -1.0) return 0.0;
    if (r >= 1.0) return 1.0;
    const double z = std::atanh(r);
    if (z <= d.z.front()) return 0.0;
    if (z >= d.z.back()) return 1.0;
    const auto k =
        static_cast<std::size_t>(std::upper_bound(d.z.begin(), d.z.end(), z) - d.z.begin() - 1);
    // Cubic Hermite on the interval: values are the distribution function, slopes the density.
    const double h = d.z[k + 1] - d.z[k];
    const double t = (z - d.z[k]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double value =
        (2 * t3 - 3 * t2 + 1) * d.cumulative[k] + (t3 - 2 * t2 + t) * h * d.z_density[k] +
        (-2 * t3 + 3 * t2) * d.cumulative[k + 1] + (t3 - t2) * h * d.z_density[k + 1];
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

bool exact_theory_exists(statistic_kind kind, double n, double rho) {
    if (n != std::floor(n) || !std::isfinite(n)) return false;
    switch (kind) {
        case statistic_kind::mean:
            return n >= 1;
        case statistic_kind::sd:
            return n >= 2;
        case statistic_kind::correlation:
            break;
    }
    return (n == 2 && std::fabs(rho) <= 1.0) || (n >= 3 && std::fabs(rho) < 1.0);
}

double correlation_density(double r, double rho, double n) {
    if (n == 2) return 0.0;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    return density_with_log_complement(r, std::log1p(-r * r), rho, n, log_density_constant(rho, n));
}

exact_distribution make_exact_distribution(statistic_kind kind, double n, double rho) {
    exact_distribution d;
    d.kind = kind;
    d.n = n;
    d.rho = rho;
    switch (kind) {
        case statistic_kind::mean:
            d.mean = 0;
            d.sd = 1.0 / std::sqrt(n);
            d.fourth = 3.0 * d.sd * d.sd * d.sd * d.sd;
            break;
        case statistic_kind::sd: {
            // E[s] = sqrt(2/(n-1)) Gamma(n/2) / Gamma((n-1)/2); E[s^2] = 1.
            d.mean = std::sqrt(2.0 / (n - 1.0)) * boost::math::tgamma_ratio(n / 2, (n - 1) / 2);
            d.sd = std::sqrt(std::max(0.0, 1.0 - d.mean * d.mean));
            const double m = d.mean;
            d.fourth = std::max(0.0, (n + 1.0) / (n - 1.0) - 4.0 * m * sd_raw_moment(n, 3) +
                                         6.0 * m * m - 3.0 * m * m * m * m);
            break;
        }
        case statistic_kind::correlation:
            if (n == 2)
                make_two_point(d);
            else
                tabulate_correlation(d);
            break;
    }
    return d;
}

double exact_density(const exact_distribution& d, double x) {
    switch (d.kind) {
        case statistic_kind::mean:
            return boost::math::pdf(boost::math::normal(0.0, d.sd), x);
        case statistic_kind::sd: {
            // (n-1)s^2 is chi-square with n-1 degrees of freedom; ds^2/ds = 2s.
            if (x < 0) return 0.0;
            const double df = d.n - 1.0;
            // At n = 2, s = |x1 - x2| / sqrt 2 is half-normal: near 0 its density is the limit
            // sqrt(2/pi), where the chi-square form is an infinity times 0 (or overflows once
            // s^2 leaves the normal range); at n > 2 it is 0 there, to far below any figure.
            if (df * x * x < DBL_MIN) return df == 1.0 ? std::sqrt(2.0 / std::numbers::pi) : 0.0;
            return boost::math::pdf(boost::math::chi_squared(df), df * x * x) * 2.0 * df * x;
        }
        case statistic_kind::correlation:
            break;
    }
    return correlation_density(x, d.rho, d.n);
}

double exact_quantile(const exact_distribution& d, double p) {
    switch (d.kind) {
        case statistic_kind::mean:
            return boost::math::quantile(boost::math::normal(0.0, d.sd), p);
        case statistic_kind::sd: {
            const double df = d.n - 1.0;
            return std::sqrt(boost::math::quantile(boost::math::chi_squared(df), p) / df);
        }
        case statistic_kind::correlation:
            break;
    }
    if (d.two_point) return p <= 1.0 - d.p_plus ? -1.0 : 1.0;
    // Bisection in z, where the table is: 60 halvings narrow the grid's span below a double's
    // resolution.
    double low = d.z.front();
    double high = d.z.back();
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (low + high);
        (correlation_cdf(d, std::tanh(mid)) < p ? low : high) = mid;
    }
    return std::tanh(0.5 * (low + high));
}

double fisher_interval_coverage(const exact_distribution& d, double half_width) {
    const double z = std::atanh(d.rho);
    return exact_cdf(d, std::tanh(z + half_width)) - exact_cdf(d, std::tanh(z - half_width));
}

double exact_cdf(const exact_distribution& d, double x) {
    switch (d.kind) {
        case statistic_kind::mean:
            return boost::math::cdf(boost::math::normal(0.0, d.sd), x);
        case statistic_kind::sd: {
            if (x <= 0) return 0.0;
            const double df = d.n - 1.0;
            return boost::math::cdf(boost::math::chi_squared(df), df * x * x);
        }
        case statistic_kind::correlation:
            break;
    }
    return correlation_cdf(d, x);
}

}  // namespace kestrune::summary
