// The exact distributions against the checks that theory gives in closed form, and the
// tabulated distribution function of r against a plain Simpson integration of its density.
#include "summary/exact_theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrune::summary {
namespace {

// Composite Simpson over [a, b] with `intervals` (even) pieces: slow, plain, independent of
// the Gauss rule over Fisher's z that the program uses.
template <typename F>
double simpson(F f, double a, double b, int intervals) {
    // Width of one piece: [0, 1] in 4 intervals gives h = 0.25. The two end points are evaluated
    // as well, so f must be finite at a and at b.
    const double h = (b - a) / intervals;
    double sum = f(a) + f(b);
    // Interior points alternate between weights 4 and 2, starting with 4, so 4 intervals get 1, 4,
    // 2, 4, 1 times h / 3. The count must be even, or the last interior point would get 2 where
    // the rule needs 4.
    for (int i = 1; i < intervals; ++i)
        sum += f(a + h * i) * (i % 2 == 1 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

struct correlation_case {
    double n;
    double rho;
};

// Simpson must find a total mass of 1 for the density alone; the tabulated distribution function
// is then held to its two ends, 1 at r = 1 and almost 0 just above -1.
TEST(ExactTheoryTest, CorrelationDensityIntegratesToOne) {
    // n = 5 leaves sqrt-like ends that Simpson integrates slowly: 2e5 pieces suffice.
    for (const correlation_case c :
         {correlation_case{5, 0.9}, {10, -0.3}, {20, 0.5}, {50, 0.0}, {8, 0.99}}) {
        // Over [-1, 1] the 200000 pieces are 1e-5 wide.
        const double mass = simpson([&](double r) { return correlation_density(r, c.rho, c.n); },
                                    -1.0, 1.0, 200000);
        EXPECT_NEAR(mass, 1.0, 2e-6) << "n " << c.n << " rho " << c.rho;
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        EXPECT_DOUBLE_EQ(exact_cdf(d, 1.0), 1.0);
        EXPECT_NEAR(exact_cdf(d, -0.9999999), 0.0, 1e-6);
    }
}

TEST(ExactTheoryTest, CorrelationDensityAtRhoZeroIsTheClosedForm) {
    // (1 - r^2)^((n-4)/2) / B(1/2, (n-2)/2)
    for (double n : {4.0, 5.0, 7.0, 20.0, 300.0}) {
        // B(a, b) = G(a) G(b) / G(a + b), with G the gamma function, taken through logarithms so
        // that the large gammas at n = 300 cancel before the exponential. At n = 4 it is B(1/2, 1)
        // = 2 and the power of 1 - r^2 is 0, so the density is 1/2 at every r.
        const double beta =
            std::exp(std::lgamma(0.5) + std::lgamma((n - 2) / 2) - std::lgamma((n - 1) / 2));
        for (double r : {-0.95, -0.5, 0.0, 0.1, 0.7}) {
            const double closed = std::pow(1 - r * r, (n - 4) / 2) / beta;
            // The tolerance is absolute while the density is below 1 and relative above it, where
            // a fixed 1e-12 would ask for more digits at the tall peaks of large n.
            EXPECT_NEAR(correlation_density(r, 0.0, n), closed, 1e-12 * std::max(1.0, closed))
                << "n " << n << " r " << r;
        }
    }
}

TEST(ExactTheoryTest, CorrelationMomentsMatchKnownValues) {
    struct moment_case {
        double n, rho, mean, tolerance;
    };
    // Each row carries its own tolerance because the references differ in quality. The last is an
    // expansion, 0.9 - 0.0000855 = 0.8999145, whose neglected term is of the order 1/n^2 = 1e-6.
    const moment_case cases[] = {
        {20, 0.5, 0.4899926, 5e-8},  // to 7 digits
        {5, 0.9, 0.8687129, 5e-8},
        {20, 0.0, 0.0, 1e-12},
        // Large n: E[r] = rho - rho (1 - rho^2) / (2n) + O(1/n^2).
        {1000, 0.9, 0.9 - 0.9 * 0.19 / 2000, 1e-6},
    };
    for (const moment_case& c : cases) {
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        EXPECT_NEAR(d.mean, c.mean, c.tolerance) << "n " << c.n << " rho " << c.rho;
    }
    // At rho = 0, E[r^2] = 1 / (n - 1).
    for (double n : {4.0, 10.0, 20.0}) {
        // The mean is 0 here, so the variance equals E[r^2] and the sd is its root: 1/3 at n = 10.
        const exact_distribution d = make_exact_distribution(statistic_kind::correlation, n, 0.0);
        EXPECT_NEAR(d.sd, 1.0 / std::sqrt(n - 1.0), 1e-10) << n;
    }
}

TEST(ExactTheoryTest, TabulatedCorrelationCdfAgreesWithSimpson) {
    for (const correlation_case c : {correlation_case{20, 0.5}, {6, -0.7}, {200, 0.3}}) {
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        for (double r : {-0.5, 0.0, 0.2, 0.3, 0.45, 0.6, 0.8}) {
            // Every point is integrated afresh from -1, so an error at one r cannot carry over to
            // the next.
            const double plain = simpson(
                [&](double x) { return correlation_density(x, c.rho, c.n); }, -1.0, r, 100000);
            EXPECT_NEAR(exact_cdf(d, r), plain, 1e-7) << "n " << c.n << " r " << r;
        }
    }
}

TEST(ExactTheoryTest, MeanAndStandardDeviationFollowTheirClosedForms) {
    // The mean of 25 standard normal values has sd 1/sqrt(25) = 0.2, and 1.959963985 of these
    // above 0 leaves 2.5 % in the upper tail.
    const exact_distribution mean = make_exact_distribution(statistic_kind::mean, 25, 0);
    EXPECT_DOUBLE_EQ(mean.sd, 0.2);
    EXPECT_NEAR(exact_cdf(mean, 0.2 * 1.959963985), 0.975, 1e-9);
    // n = 2: s = |x1 - x2| / sqrt(2), a half-normal: E[s] = sqrt(2/pi).
    const exact_distribution two = make_exact_distribution(statistic_kind::sd, 2, 0);
    EXPECT_NEAR(two.mean, std::sqrt(2.0 / std::numbers::pi), 1e-14);
    // E[s^2] is the population variance 1, so the variance of s is 1 minus the squared mean, 2/pi.
    EXPECT_NEAR(two.sd, std::sqrt(1.0 - 2.0 / std::numbers::pi), 1e-14);
    // For a half-normal, P(s <= 1) = P(|Z| <= 1) = erf(1/sqrt(2)), about 0.6827.
    EXPECT_NEAR(exact_cdf(two, 1.0), std::erf(1.0 / std::sqrt(2.0)), 1e-12);
    // The density of s integrates to 1 and to E[s].
    const exact_distribution s = make_exact_distribution(statistic_kind::sd, 20, 0);
    // Stopping at 4 loses nothing visible: at n = 20 the sd of s is about 0.16, so the cut lies
    // some 18 sds above the mean.
    EXPECT_NEAR(simpson([&](double x) { return exact_density(s, x); }, 0.0, 4.0, 20000), 1.0,
                1e-10);
    EXPECT_NEAR(simpson([&](double x) { return x * exact_density(s, x); }, 0.0, 4.0, 20000), s.mean,
                1e-10);
}

// The density of s in closed form, 0 included: half-normal at n = 2, sqrt(2/pi) e^(-s^2/2),
// which starts at 0.798 (the curve of the figure once started at 0); 2 s e^(-s^2) at n = 3.
TEST(ExactTheoryTest, StandardDeviationDensityIsTheClosedFormFromZeroOn) {
    const exact_distribution two = make_exact_distribution(statistic_kind::sd, 2, 1);
    const exact_distribution three = make_exact_distribution(statistic_kind::sd, 3, 1);
    for (double s : {0.0, 1e-300, 1e-8, 0.3, 1.0, 2.5}) {
        const double half_normal = std::sqrt(2 / std::numbers::pi) * std::exp(-s * s / 2);
        EXPECT_NEAR(exact_density(two, s), half_normal, 1e-14) << s;
        EXPECT_NEAR(exact_density(three, s), 2 * s * std::exp(-s * s), 1e-14) << s;
    }
    EXPECT_EQ(exact_density(two, -0.1), 0.0);
}

TEST(ExactTheoryTest, TheoryExistsOnlyForWholeSizesItCovers) {
    EXPECT_TRUE(exact_theory_exists(statistic_kind::correlation, 3, 0.5));
    EXPECT_TRUE(exact_theory_exists(statistic_kind::correlation, 2, 0.5));  // two points
    // A population correlation of 1 is accepted at n = 2, where r can only be -1 or 1 anyway, but
    // refused at n = 20 below, where r would have no density.
    EXPECT_TRUE(exact_theory_exists(statistic_kind::correlation, 2, 1.0));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 1, 0.5));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 20, 1.0));
    EXPECT_FALSE(exact_theory_exists(statistic_kind::correlation, 20.5, 0.5));
    // The sd divides by n - 1, so one case gives none, while the mean of one case is simply that
    // case.
    EXPECT_FALSE(exact_theory_exists(statistic_kind::sd, 1, 0));
    EXPECT_TRUE(exact_theory_exists(statistic_kind::mean, 1, 0));
}

TEST(ExactTheoryTest, CorrelationOfTwoCasesIsATwoPointLaw) {
    // P(r = 1) = 1/2 + arcsin(rho)/pi.
    for (double rho : {-0.9, 0.0, 0.3, 0.999, 1.0}) {
        const exact_distribution d = make_exact_distribution(statistic_kind::correlation, 2, rho);
        // Probability of r = 1. At rho = 0.3 it is 0.5 + 0.3047/pi = 0.5970, which makes the mean
        // 2p - 1 = 0.1940.
        const double p = 0.5 + std::asin(rho) / std::numbers::pi;
        ASSERT_TRUE(d.two_point);
        EXPECT_NEAR(d.p_plus, p, 1e-15) << rho;
        EXPECT_NEAR(d.mean, 2 * p - 1, 1e-15) << rho;
        // r^2 is 1 for both outcomes, so the variance is 1 minus the squared mean. The tolerance
        // is wide because at rho = 1 the variance is 0 and the root turns a rounding of 1e-16 into
        // 1e-8.
        EXPECT_NEAR(d.sd, std::sqrt(1 - (2 * p - 1) * (2 * p - 1)), 1e-7) << rho;
        // Between the two points the distribution function is flat at P(r = -1), and the density
        // there is 0 because all the mass sits at -1 and 1.
        EXPECT_NEAR(exact_cdf(d, 0.0), 1 - p, 1e-15) << rho;
        EXPECT_EQ(exact_cdf(d, -1.0001), 0.0);
        EXPECT_EQ(exact_cdf(d, 1.0), 1.0);
        EXPECT_EQ(exact_density(d, 0.5), 0.0);
    }
}

TEST(ExactTheoryTest, CorrelationMomentsAndFisherCoverageMatchMpmath) {
    // mpmath at 30 digits: the coverage of atanh(r) -+ 1.959964/sqrt(n - 3), the mean, the sd and
    // the central fourth moment, each by quadrature of Hotelling's density.
    struct reference_case {
        double n, rho, coverage, mean, sd, fourth;
    };
    // The row {4, 0.0} can be checked by hand: r is uniform on [-1, 1], so its sd is 1/sqrt(3) and
    // its fourth moment 1/5.
    const reference_case cases[] = {
        {5, 0.9, 0.957030340090691, 0.868712949821716, 0.174789408958011, 0.0203084553727219},
        {4, 0.5, 0.962027845424324, 0.435991124176917, 0.50130812116063, 0.19681223188316},
        {4, 0.0, 0.961087082560661, 0.0, 0.577350269189626, 0.2},
        {10, 0.3, 0.949159464359863, 0.28499945361055, 0.310273638967143, 0.0262208582088965},
        {5, 0.999, 0.959156227997951, 0.998506563497671, 0.0041880066057035, 3.79139363831772e-6},
    };
    const double half = 1.959963984540054;
    for (const reference_case& c : cases) {
        const exact_distribution d =
            make_exact_distribution(statistic_kind::correlation, c.n, c.rho);
        // The half-width is on the scale of atanh(r): 1.96 at n = 4 and 1.386 at n = 5. It needs n
        // > 3.
        EXPECT_NEAR(fisher_interval_coverage(d, half / std::sqrt(c.n - 3)), c.coverage, 3e-9)
            << c.n << " " << c.rho;
        EXPECT_NEAR(d.mean, c.mean, 1e-10) << c.n << " " << c.rho;
        // Relative tolerances, since at rho = 0.999 the sd is near 0.004 and the fourth moment
        // near 4e-6; an absolute 1e-7 would hardly test the latter.
        EXPECT_NEAR(d.sd, c.sd, 1e-9 * c.sd) << c.n << " " << c.rho;
        EXPECT_NEAR(d.fourth, c.fourth, 1e-7 * c.fourth) << c.n << " " << c.rho;
    }
    // r and -r are equally likely at rho = 0: the mean is 0 itself, not a rounding of it.
    EXPECT_EQ(make_exact_distribution(statistic_kind::correlation, 7, 0.0).mean, 0.0);
}

TEST(ExactTheoryTest, FourthMomentsOfMeanAndSdMatchTheirDensities) {
    // At n = 2, s = |Z| is half-normal: E(s - m)^4 = 3 - 2 m^2 - 3 m^4 with m^2 = 2/pi.
    const double m2 = 2 / std::numbers::pi;
    // With E[s] = m, E[s^2] = 1 and E[s^3] = 2m, the expansion is 3 - 8 m^2 + 6 m^2 - 4 m^4 + m^4,
    // which gives the closed form.
    EXPECT_NEAR(make_exact_distribution(statistic_kind::sd, 2, 1).fourth, 3 - 2 * m2 - 3 * m2 * m2,
                1e-14);
    for (double n : {3.0, 5.0, 30.0}) {
        const exact_distribution s = make_exact_distribution(statistic_kind::sd, n, 1);
        // The upper limit 8 is enough even for the widest law here: at n = 3, P(s > x) =
        // exp(-x^2), so exp(-64) is left out.
        const double fourth = simpson(
            [&](double x) { return std::pow(x - s.mean, 4) * exact_density(s, x); }, 0, 8, 40000);
        EXPECT_NEAR(s.fourth, fourth, 1e-8) << n;
        const exact_distribution m = make_exact_distribution(statistic_kind::mean, n, 0);
        // The mean is normal with variance 1/n, and a normal's fourth central moment is three
        // times the squared variance: 0.12 at n = 5.
        EXPECT_NEAR(m.fourth, 3 / (n * n), 1e-15) << n;
    }
}

TEST(ExactTheoryTest, QuantilesInvertTheDistributionFunction) {
    struct law_case {
        statistic_kind kind;
        double n, rho;
    };
    for (const law_case c : {law_case{statistic_kind::mean, 5, 0},
                             {statistic_kind::sd, 3, 1},
                             {statistic_kind::sd, 200, 1},
                             {statistic_kind::correlation, 5, 0.9},
                             {statistic_kind::correlation, 40, -0.3},
                             {statistic_kind::correlation, 4, 0.999}}) {
        const exact_distribution d = make_exact_distribution(c.kind, c.n, c.rho);
        // The round trip is judged in probability, not in r or s, so one tolerance serves laws as
        // narrow as rho = 0.999 and tails as far out as 0.001.
        for (double p : {0.001, 0.1, 0.5, 0.9, 0.999})
            EXPECT_NEAR(exact_cdf(d, exact_quantile(d, p)), p, 1e-9)
                << static_cast<int>(c.kind) << " n " << c.n << " p " << p;
    }
    const exact_distribution two = make_exact_distribution(statistic_kind::correlation, 2, 0.5);
    // arcsin(0.5) = pi/6 gives P(r = 1) = 2/3. A p of 0.2 is within the 1/3 at -1, while 0.5 is
    // past it and lands on 1.
    EXPECT_EQ(exact_quantile(two, 0.2), -1.0);
    EXPECT_EQ(exact_quantile(two, 0.5), 1.0);  // P(r = -1) = 1/3
}

}  // namespace
}  // namespace kestrune::summary
