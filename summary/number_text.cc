#include "summary/number_text.h"

#include <algorithm>
#include <cmath>

namespace kestrune::summary {

std::string number_or_dash(bool known, double value, const char* pattern, int width) {
    if (known && std::isfinite(value)) return format_text(pattern, width, value);
    return format_text("%*s", width, "-");
}

int decimals_for_step(double step) {
    for (int d = 0; d < 12; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
    }
    return 12;
}

}  // namespace kestrune::summary
