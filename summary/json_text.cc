/*
 * Turns strings and floating-point values into JSON tokens. Strings are walked one UTF-8 sequence
 * at a time, so the decoder's length decides both what is copied or escaped and how far the walk
 * advances.
 */
#include "summary/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrune::summary {
namespace {

// The length of the UTF-8 sequence that starts `text` at `at`, or 0 when it is not a whole,
// shortest, valid one (no surrogates, nothing above U+10FFFF).
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    unsigned long code = 0;
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, code = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, code = first & 0x0Fu;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, code = first & 0x07u;
    } else {
        // Reached by stray continuation bytes (0x80 to 0xBF), by 0xC0 and 0xC1, which could only
        // start overlong forms, and by 0xF5 upwards.
        return 0;
    }
    // Must precede the loop, which reads up to length - 1 bytes past the first.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 A8 gives 2, then 0x80, then 0x2028.
        code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    // Two-byte forms need no test, since a lead of at least 0xC2 already gives 0x80 or more.
    const bool shortest =
        length == 2 || (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000);
    if (!shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Only one byte is skipped, so a valid character right after a bad byte survives; a
            // cut-off E2 80 yields two replacements.
            ++i;
            continue;
        }
        const std::string_view character = text.substr(i, length);
        i += length;
        if (character == "\u2028" || character == "\u2029") {
            out += character == "\u2028" ? "\\u2028" : "\\u2029";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += character;
        }
    }
    return out + "\"";
}

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    // to_chars writes no terminator, so the end comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string json_single(float value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    // The float overload matters: 0.1f gives 0.1, but widened to double it would give
    // 0.10000000149011612.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace kestrune::summary
