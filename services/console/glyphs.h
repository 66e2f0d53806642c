// The glyphs of the screen's 8-bit characters (code page 437): the Unicode character that
// shows each byte, and a plain ASCII stand-in for terminals without UTF-8.
#pragma once

namespace kestrune {

// The Unicode code point shown for a cell byte; never a control character (0 shows a blank).
char32_t glyph_of(unsigned char character);

// A printable ASCII character (32..126) that stands in for a cell byte.
char plain_glyph_of(unsigned char character);

// The cell byte whose glyph is the code point, or -1 when no byte shows it; for reading typed
// non-ASCII characters back into bytes.
int character_of_glyph(char32_t code_point);

// The UTF-8 bytes of a code point into out (room for 4); returns their number.
int encode_utf8(char32_t code_point, char* out);

}  // namespace kestrune
