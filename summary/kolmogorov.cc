#include "summary/kolmogorov.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrune::summary {
namespace {

constexpr std::size_t largest_cheap_order = 201;
// Powers of the matrix grow like e^N: their entries are kept below 2^scale_bits and the
// scale carried as a power of two beside them, so that no rounding is added by the scaling.
constexpr int scale_bits = 256;

struct scaled_matrix {
    std::size_t order = 0;
    std::vector<double> cells;  // row by row
    long exponent = 0;          // the matrix is cells x 2^exponent
};

scaled_matrix product(const scaled_matrix& a, const scaled_matrix& b) {
    const std::size_t m = a.order;
    scaled_matrix c{m, std::vector<double>(m * m, 0.0), a.exponent + b.exponent};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < m; ++k) {
            const double left = a.cells[i * m + k];
            if (left == 0.0) continue;
            for (std::size_t j = 0; j < m; ++j)
                c.cells[i * m + j] += left * b.cells[k * m + j];
        }
    }
    const double largest = *std::max_element(c.cells.begin(), c.cells.end());
    if (largest > std::ldexp(1.0, scale_bits)) {
        for (double& x : c.cells)
            x = std::ldexp(x, -scale_bits);
        c.exponent += scale_bits;
    }
    return c;
}

scaled_matrix power(const scaled_matrix& a, std::size_t n) {
    // From the highest bit down: square, and multiply by a where the bit is set.
    std::size_t bit = 1;
    while (bit * 2 <= n)
        bit *= 2;
    scaled_matrix result = a;
    for (bit /= 2; bit > 0; bit /= 2) {
        result = product(result, result);
        if (n & bit) result = product(result, a);
    }
    return result;
}

// The m x m matrix of the method for h = k - N d in (0, 1]: entry (i, j) is 1/(i - j + 1)! on
// and below the first superdiagonal, 0 above it, with the first column and the last row
// lowered by powers of h and the corner raised by (2h - 1)^m when 2h > 1.
scaled_matrix durbin_matrix(std::size_t m, double h) {
    scaled_matrix H{m, std::vector<double>(m * m, 0.0), 0};
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j <= std::min(i + 1, m - 1); ++j)
            H.cells[i * m + j] = 1.0;
    }
    for (std::size_t i = 0; i < m; ++i) {
        H.cells[i * m] -= std::pow(h, static_cast<double>(i + 1));
        H.cells[(m - 1) * m + i] -= std::pow(h, static_cast<double>(m - i));
    }
    if (2.0 * h - 1.0 > 0.0)
        H.cells[(m - 1) * m] += std::pow(2.0 * h - 1.0, static_cast<double>(m));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j <= std::min(i + 1, m - 1); ++j) {
            const std::size_t steps = i + 1 - j;
            for (std::size_t g = 2; g <= steps; ++g)
                H.cells[i * m + j] /= static_cast<double>(g);
        }
    }
    return H;
}

std::size_t matrix_order(std::size_t n, double d) {
    const auto k = static_cast<std::size_t>(std::floor(static_cast<double>(n) * d)) + 1;
    return 2 * k - 1;
}

}  // namespace

double kolmogorov_exact_cdf(std::size_t n, double d) {
    if (n == 0 || d >= 1.0) return 1.0;
    const double nd = static_cast<double>(n) * d;
    if (nd <= 0.5) return 0.0;  // D is never below 1/(2N)
    const std::size_t m = matrix_order(n, d);
    const double h = static_cast<double>((m + 1) / 2) - nd;
    const scaled_matrix q = power(durbin_matrix(m, h), n);
    const std::size_t centre = (m - 1) / 2;
    double s = q.cells[centre * m + centre];
    long exponent = q.exponent;
    // Times N!/N^N, one factor i/N at a time, rescaled as the product shrinks.
    for (std::size_t i = 1; i <= n; ++i) {
        s = s * static_cast<double>(i) / static_cast<double>(n);
        if (s < std::ldexp(1.0, -scale_bits)) {
            s = std::ldexp(s, scale_bits);
            exponent -= scale_bits;
        }
    }
    return std::clamp(std::ldexp(s, static_cast<int>(std::max(-2000L, std::min(2000L, exponent)))),
                      0.0, 1.0);
}

bool kolmogorov_exact_is_cheap(std::size_t n, double d) {
    return d >= 1.0 || static_cast<double>(n) * d <= 0.5 ||
           matrix_order(n, d) <= largest_cheap_order;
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

kolmogorov_p kolmogorov_p_value(std::size_t n, double d) {
    kolmogorov_p result;
    if (n == 0) return result;
    if (kolmogorov_exact_is_cheap(n, d)) {
        result.p_value = std::clamp(1.0 - kolmogorov_exact_cdf(n, d), 0.0, 1.0);
        return result;
    }
    const double root = std::sqrt(static_cast<double>(n));
    result.exact = false;
    result.p_value = kolmogorov_tail((root + 0.12 + 0.11 / root) * d);
    return result;
}

}  // namespace kestrune::summary
