// The size of a long test in this build: the sanitizer build, whose runs cost several times as
// much, takes the lighter figure, since a memory fault would show in any run; the normal build
// takes the full one and tries everything the test is about.
#pragma once

namespace kestrune::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

template <typename T>
constexpr T normal_or_sanitized(T normal, T sanitized) {
    return sanitized_build ? sanitized : normal;
}
}  // namespace kestrune::testing
