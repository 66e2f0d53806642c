// JSON texts for data embedded in a page: strings that stay inert inside an HTML script
// element, and numbers in their shortest exact form.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::summary {

// `text` as a quoted JSON string. '<', '>' and '&' are written as \u escapes, so that no
// "</script>" or "<!--" can end or change the element it stands in, and so are U+2028 and
// U+2029, which a script would take for line ends; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// The shortest text that reads back as the same double; null for NaN and the infinities,
// which JSON does not have.
std::string json_number(double value);

// The same for a value that is a single (a statistic as the file gives it).
std::string json_single(float value);

}  // namespace kestrune::summary
