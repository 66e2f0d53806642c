#include "summary/histogram.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

#include "summary/number_text.h"

namespace kestrune::summary {
namespace {

// A round step for about `target` bins over `range`: 1, 2, 2.5 or 5 times a power of ten.
double round_step(double range, int target) {
    const double raw = range / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

// The nearest double to the decimal text of `value` with `decimals` decimals.
double printed_edge(double value, int decimals) {
    const std::string text = format_text("%.*f", decimals, value);
    return std::strtod(text.c_str(), nullptr);
}

// Bins over [low, high] of the values, compared as T: the single each value was read as (so
// that a value whose text is an edge lands in the bin that starts there, which dividing by a
// binary step does not promise), or the double of a value the file does not print.
template <typename T>
histogram bin_values(const std::vector<T>& values, std::size_t samples) {
    histogram h;
    h.samples = samples;
    if (values.empty()) return h;
    const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
    const T low = *low_it;
    const T high = *high_it;
    const double n = static_cast<double>(values.size());
    const int target = std::clamp(static_cast<int>(std::ceil(2.0 * std::cbrt(n))), 5, 25);
    const double lowest = static_cast<double>(low);
    double range = static_cast<double>(high) - lowest;
    if (range <= 0) range = std::max(1e-6, std::fabs(lowest) * 1e-3);
    const double step = round_step(range, target);
    h.decimals = decimals_for_step(step);
    auto edge = [&](double index) { return printed_edge(index * step, h.decimals); };
    double first = std::floor(lowest / step);
    while (static_cast<T>(edge(first + 1)) <= low)
        first += 1;
    while (static_cast<T>(edge(first)) > low)
        first -= 1;
    double last = first + 1;  // the index of the upper edge of the last bin
    while (static_cast<T>(edge(last)) <= high)
        last += 1;
    const auto count = static_cast<std::size_t>(last - first);
    h.bins.resize(count);
    std::vector<T> uppers(count);
    for (std::size_t b = 0; b < count; ++b) {
        h.bins[b].low = edge(first + static_cast<double>(b));
        h.bins[b].high = edge(first + static_cast<double>(b + 1));
        uppers[b] = static_cast<T>(h.bins[b].high);
    }
    for (T v : values) {
        const auto b = static_cast<std::size_t>(std::upper_bound(uppers.begin(), uppers.end(), v) -
                                                uppers.begin());
        h.bins[std::min(b, count - 1)].count++;
    }
    return h;
}

// The two point masses of r at n = 2, as two bins of no width at -1 and 1.
histogram two_point_histogram(const std::vector<float>& values, const exact_distribution& d) {
    histogram h;
    h.samples = values.size();
    h.point_masses = true;
    h.has_expected = true;
    h.bins = {{-1.0, -1.0, 0, 0, 0}, {1.0, 1.0, 0, 0, 0}};
    for (float v : values)
        h.bins[v > 0 ? 1 : 0].count++;
    const double n = static_cast<double>(values.size());
    h.bins[0].expected = n * (1.0 - d.p_plus);
    h.bins[1].expected = n * d.p_plus;
    return h;
}

}  // namespace

histogram make_histogram(const std::vector<float>& values, const exact_distribution* theory) {
    if (theory && theory->two_point && !values.empty()) return two_point_histogram(values, *theory);
    histogram h = bin_values(values, values.size());
    if (theory && !h.bins.empty()) {
        h.has_expected = true;
        const double n = static_cast<double>(values.size());
        for (histogram_bin& bin : h.bins)
            bin.expected = n * (exact_cdf(*theory, bin.high) - exact_cdf(*theory, bin.low));
    }
    return h;
}

histogram make_z_histogram(const std::vector<float>& values, const exact_distribution* theory) {
    std::vector<double> z;
    z.reserve(values.size());
    std::size_t beyond_one = 0;
    for (float v : values) {
        if (std::fabs(v) < 1.0f) z.push_back(std::atanh(static_cast<double>(v)));
        if (std::fabs(v) > 1.0f) ++beyond_one;
    }
    histogram h = bin_values(z, values.size());
    h.beyond = beyond_one;
    h.fisher_z = true;
    h.outside = values.size() - z.size();
    if (!theory || theory->two_point || h.bins.empty()) return h;
    // The bins count the samples with a z; their expected counts are of all of them, so that
    // a bin's count and its expectation stay comparable when some r are -1 or 1.
    const double n = static_cast<double>(values.size());
    h.has_expected = true;
    for (histogram_bin& bin : h.bins) {
        bin.expected =
            n * (exact_cdf(*theory, std::tanh(bin.high)) - exact_cdf(*theory, std::tanh(bin.low)));
    }
    if (theory->n > 3)
        add_normal_counts(h, std::atanh(theory->rho), 1.0 / std::sqrt(theory->n - 3.0));
    return h;
}

std::size_t bin_of(const histogram& h, float value) {
    const std::size_t count = h.bins.size();
    if (count == 0) return 0;
    if (h.point_masses) return value > 0 ? 1 : 0;
    if (h.fisher_z && !(std::fabs(value) < 1.0f)) return count;
    // Compared as make_histogram compares: the single against the single of each upper edge,
    // a z against the double of each.
    const double x = h.fisher_z ? std::atanh(static_cast<double>(value)) : 0.0;
    std::size_t b = 0;
    while (b + 1 < count &&
           (h.fisher_z ? h.bins[b].high <= x : static_cast<float>(h.bins[b].high) <= value))
        ++b;
    return b;
}

void add_normal_counts(histogram& h, double mean, double sd) {
    if (!(sd > 0) || h.point_masses) return;
    h.has_normal = true;
    h.normal_mean = mean;
    h.normal_sd = sd;
    const boost::math::normal normal(mean, sd);
    const double n = static_cast<double>(h.samples);
    for (histogram_bin& bin : h.bins)
        bin.normal = n * (boost::math::cdf(normal, bin.high) - boost::math::cdf(normal, bin.low));
}

}  // namespace kestrune::summary
