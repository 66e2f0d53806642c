// Checks a byte stream meant for a terminal: it may hold glyphs and the renderer's own control
// sequences, and nothing else that a terminal would act on. Header only, so that the input
// fuzzer (built apart from the tests) uses the same rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::testing {

struct stray_byte {
    std::size_t offset;  // where the offending byte or sequence starts; the stream size if none
    const char* why;     // nullptr when the stream is clean
};

// Allowed: printable ASCII; CR, LF (the hand-back's line end) and BEL (the bell); CSI sequences
// ESC [ parameters intermediates final, with one of the finals the renderer uses (H J m r S l h q,
// and t for the title stack); the window title ESC ] 2 ; printable ASCII BEL; with utf8 set,
// well-formed UTF-8 of code points outside the C1 controls U+0080..U+009F.
// Everything else (other C0 controls, DEL, any other escape, a raw byte 0x80..0xFF without
// utf8, a malformed or truncated UTF-8 sequence) is a stray byte.
inline stray_byte find_stray_byte(std::string_view stream, bool utf8) {
    const std::size_t size = stream.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(stream[k]); };
    std::size_t k = 0;
    while (k < size) {
        const unsigned char c = at(k);
        if (c == '\r' || c == '\n' || c == '\a' || (c >= 0x20 && c < 0x7F)) {
            ++k;
            continue;
        }
        if (c == 0x1B && stream.substr(k, 4) == "\x1b]2;") {
            std::size_t j = k + 4;
            while (j < size && at(j) >= 0x20 && at(j) < 0x7F)
                ++j;
            if (j >= size || at(j) != '\a') return {k, "window title not ended by BEL"};
            k = j + 1;
            continue;
        }
        if (c == 0x1B) {
            if (k + 1 >= size || at(k + 1) != '[') return {k, "escape that is not a CSI"};
            std::size_t j = k + 2;
            while (j < size && at(j) >= 0x30 && at(j) <= 0x3F)
                ++j;
            while (j < size && at(j) >= 0x20 && at(j) <= 0x2F)
                ++j;
            if (j >= size) return {k, "unterminated CSI"};
            const std::string_view finals = "HJmrSlhqt";
            if (finals.find(static_cast<char>(at(j))) == std::string_view::npos) {
                return {k, "CSI with a final byte the renderer does not use"};
            }
            k = j + 1;
            continue;
        }
        if (c < 0x80) return {k, "C0 control or DEL"};
        if (!utf8) return {k, "byte above 0x7F on a terminal without UTF-8"};
        int continuation = 0;
        char32_t code_point = 0;
        char32_t lowest = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            continuation = 1;
            code_point = c & 0x1Fu;
            lowest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            continuation = 2;
            code_point = c & 0x0Fu;
            lowest = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            continuation = 3;
            code_point = c & 0x07u;
            lowest = 0x10000;
        } else {
            return {k, "raw byte that starts no UTF-8 sequence (a C1 control among them)"};
        }
        if (k + static_cast<std::size_t>(continuation) >= size) {
            return {k, "truncated UTF-8 sequence"};
        }
        for (int n = 1; n <= continuation; ++n) {
            const unsigned char next = at(k + static_cast<std::size_t>(n));
            if ((next & 0xC0) != 0x80) return {k, "malformed UTF-8 sequence"};
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        if (code_point < lowest || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            return {k, "overlong or invalid UTF-8 sequence"};
        }
        if (code_point >= 0x80 && code_point <= 0x9F) return {k, "C1 control in UTF-8"};
        k += 1 + static_cast<std::size_t>(continuation);
    }
    return {size, nullptr};
}

}  // namespace kestrune::testing
