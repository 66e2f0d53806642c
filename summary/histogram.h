// The histogram of one statistic over the samples, with the counts its exact law expects per
// bin: on the statistic's own scale, on Fisher's z = atanh(r) for a correlation, or the two
// point masses of r at n = 2.
#pragma once

#include <cstddef>
#include <vector>

#include "summary/exact_theory.h"

namespace kestrune::summary {

struct histogram_bin {
    double low = 0;
    double high = 0;
    std::size_t count = 0;
    double expected = 0;  // samples x exact probability of the bin, when there is a theory
    double normal = 0;    // on the z scale: samples x the probability under N(atanh rho, 1/(n-3))
};

struct histogram {
    std::vector<histogram_bin> bins;
    std::size_t samples = 0;
    bool has_expected = false;
    int decimals = 0;           // of the edges as they are printed
    bool point_masses = false;  // r at n = 2: two bins of no width, at -1 and 1
    bool fisher_z = false;      // the bins are of z = atanh(r)
    // The counts of a normal approximation: N(atanh rho, 1/(n - 3)) on the z scale (n > 3), or
    // on request N(exact mean, exact sd^2) on the statistic's own.
    bool has_normal = false;
    double normal_mean = 0;
    double normal_sd = 1;
    std::size_t outside = 0;  // z scale: samples with |r| >= 1, which have no z
    std::size_t beyond = 0;   // of those, |r| > 1: an r of 1 - e rounded to single and past 1
};

// Bins of a round width over the observed range: about 2 N^(1/3) of them, 5 to 25. Their edges
// are the decimals with `decimals` places, and a value whose text is an edge is counted in the
// bin that starts at it. `theory` may be null.
histogram make_histogram(const std::vector<float>& values, const exact_distribution* theory);

// The same over z = atanh(r) of the correlations, with the exact law of r carried over to z.
histogram make_z_histogram(const std::vector<float>& values, const exact_distribution* theory);

// The bin that `value` (a sample's statistic as read) is counted in, as the two above count
// it; bins.size() for an r of -1 or 1 on the z scale, which has no z.
std::size_t bin_of(const histogram& h, float value);

// The counts of N(mean, sd^2) in every bin.
void add_normal_counts(histogram& h, double mean, double sd);

}  // namespace kestrune::summary
