// The distribution of the Kolmogorov-Smirnov distance D between N values and the continuous
// distribution they were drawn from: exact by Durbin's matrix method while the matrix stays
// small, the limiting distribution past that.
#pragma once

#include <cstddef>

namespace kestrune::summary {

// P(D < d) for N values, exact. The matrix has order 2 floor(N d) + 1 and is raised to the
// power N: the work grows as (N d)^3 log N.
double kolmogorov_exact_cdf(std::size_t n, double d);

// Whether the exact form is cheap enough (under 0.1 s): N d below 101. At 1000 values that is
// every p above 3e-9, at 8000 only p above 0.16: a poorer fit gets the limiting form.
[[nodiscard]] bool kolmogorov_exact_is_cheap(std::size_t n, double d);

// Probability that the Kolmogorov statistic sqrt(N) D of a true fit exceeds lambda in the limit
// of large N.
double kolmogorov_tail(double lambda);

struct kolmogorov_p {
    double p_value = 1;  // P(D >= d)
    bool exact = true;   // false: the limiting form with Stephens' correction for N
};

kolmogorov_p kolmogorov_p_value(std::size_t n, double d);

}  // namespace kestrune::summary
