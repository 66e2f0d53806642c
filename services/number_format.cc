#include "services/number_format.h"

#include <cstdio>

namespace kestrune {

// Placeholder renderings until the exact conversion lands; not used for any file yet.
number_text format_free(float value) {
    number_text text{};
    text.length = std::snprintf(text.chars, sizeof text.chars, "% .7G", static_cast<double>(value));
    return text;
}

number_text format_with_template(number_template format, float value) {
    number_text text{};
    text.length = std::snprintf(text.chars, sizeof text.chars, "%*.*f",
                                format.before_point + 1 + format.after_point, format.after_point,
                                static_cast<double>(value));
    return text;
}

}  // namespace kestrune
