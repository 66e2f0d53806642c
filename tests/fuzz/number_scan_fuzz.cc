// Any line given to the entry conversion: it must not fail, an accepted value must be a finite
// single, and that value's free format must read back as the single nearest to the text (as the
// C library reads it), with the same free format again. The one exception to the last: a text
// that is a power of ten, whose nearest single may lie below it, where the free format has one
// more digit of resolution (" 1E+28" reads back as 9.9999994E+27, " 9.999999E+27").
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "services/numbers/number_format.h"
#include "services/numbers/number_scan.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// The digits of a free-format text, exponent aside, are a 1 and zeros.
bool is_power_of_ten(std::string_view text) {
    int ones = 0;
    for (char c : text.substr(0, text.find('E'))) {
        if (c >= '1' && c <= '9') ones += c == '1' ? 1 : 2;
    }
    return ones == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const kestrune::entry_value entry = kestrune::convert_entry(line);
    if (entry.outcome != kestrune::entry_outcome::number) {
        if (entry.value != 0.0f) fail("rejected line with a value", line);
        return 0;
    }
    if (!std::isfinite(entry.value)) fail("accepted value not finite", line);
    const kestrune::number_text text = kestrune::format_free(entry.value);
    const kestrune::entry_value again = kestrune::convert_entry(text.view());
    if (again.outcome != kestrune::entry_outcome::number) fail("free format rejected", text.view());
    char terminated[sizeof text.chars + 1] = {};
    text.view().copy(terminated, sizeof text.chars);
    if (again.value != static_cast<float>(std::strtod(terminated, nullptr))) {
        fail("free format not read back as the nearest single", text.view());
    }
    if (kestrune::format_free(again.value).view() != text.view() && !is_power_of_ten(text.view())) {
        fail("free format does not read back", text.view());
    }
    return 0;
}
