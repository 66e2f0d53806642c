// Keys from the terminal's byte sequences, fed one byte at a time: the one place that knows
// them. Bytes 0..255 are keys as they are; the extended keys get codes above 255.
//
// Sequences understood on a terminal (ESC = 27, CSI = ESC [, SS3 = ESC O; a ";m" parameter
// gives the modifier, 5 Ctrl, 2 Shift):
//   CSI A B C D  / SS3 A B C D    Up Down Right Left    CSI 1;5D / 1;5C   Ctrl-Left / Ctrl-Right
//   CSI H F      / SS3 H F        Home End              CSI 1;5H / 1;5F   Ctrl-Home / Ctrl-End
//   CSI 1~ 7~ Home, 4~ 8~ End, 2~ Ins, 3~ Del, 5~ PgUp, 6~ PgDn (";5" or a final "^" adds Ctrl)
//   CSI 11~..15~ 17~..21~ 23~ 24~ F1..F12, SS3 P Q R S and CSI [A..[E F1..F5, CSI Z Shift-Tab
//   SS3 a b c d   Ctrl- Up Down Right Left (rxvt)    SS3 M   keypad Enter
// ESC and any other byte is that byte with Alt; a lone ESC (nothing within about 50 ms) is Esc,
// and so is an ESC followed by another ESC, which begins the next key.
// The key reader (read_key_code in services/console/terminal.h) makes the Backspace key's DEL
// (127) Backspace (8). A redirected input has no sequences.
#pragma once

#include "services/console/keys.h"

namespace kestrune {

// Milliseconds that tell a lone Esc from the start of a sequence.
inline constexpr int escape_wait_ms = 50;

// The bytes of one pending terminal sequence, fed one at a time.
struct key_decoder {
    unsigned char bytes[16];  // ESC and what followed it so far
    int length;               // 0: no sequence pending
    bool overlong;            // more parameter bytes came than fit: no key of this program
};

inline constexpr int key_pending = -3;  // more bytes are needed

// Feeds the next terminal byte, or input_timed_out when none came within escape_wait_ms.
// Returns a key code, or key_pending while a sequence is incomplete; after a key the decoder is
// empty again, but for the Esc of ESC ESC, after which it holds the second ESC. A control byte
// inside a sequence ends it as key_unknown.
int decode_key_byte(key_decoder& decoder, int byte);

}  // namespace kestrune
