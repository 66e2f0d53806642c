#include "services/console/key_decoder.h"

namespace kestrune {
namespace {

constexpr int modifier_none = 1;
constexpr int modifier_shift = 2;
constexpr int modifier_ctrl = 5;

// The numbers of a sequence's parameters "a;b": the key number and the modifier.
struct sequence_parameters {
    int number;    // 1 when absent
    int modifier;  // 1 when absent
};

sequence_parameters read_parameters(const unsigned char* bytes, int length) {
    int values[2] = {0, 0};
    bool seen[2] = {false, false};
    int field = 0;
    for (int k = 0; k < length; ++k) {
        const unsigned char c = bytes[k];
        if (c == ';') {
            if (++field > 1) break;
        } else if (c >= '0' && c <= '9' && values[field] < 1000) {
            values[field] = values[field] * 10 + (c - '0');
            seen[field] = true;
        }
    }
    return {seen[0] ? values[0] : 1, seen[1] ? values[1] : 1};
}

// A cursor key under its modifier: plain and Shift give the key, Ctrl its Ctrl form where this
// program has one.
int modified(int plain, int with_ctrl, int modifier) {
    if (modifier == modifier_none || modifier == modifier_shift) return plain;
    if (modifier == modifier_ctrl && with_ctrl != 0) return with_ctrl;
    return key_unknown;
}

// The keys of "number ~" (xterm, VT220) and "number ^" (rxvt with Ctrl).
int tilde_key(int number, int modifier) {
    switch (number) {
        case 1:
        case 7:
            return modified(key_home, key_ctrl_home, modifier);
        case 4:
        case 8:
            return modified(key_end, key_ctrl_end, modifier);
        case 2:
            return modified(key_insert, 0, modifier);
        case 3:
            return modified(key_delete, 0, modifier);
        case 5:
            return modified(key_page_up, 0, modifier);
        case 6:
            return modified(key_page_down, 0, modifier);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return key_f1 + number - 11;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return key_f1 + 5 + number - 17;
        case 23:
        case 24:
            return key_f1 + 10 + number - 23;
        default:
            return key_unknown;
    }
}

// The final byte of a CSI or SS3 sequence with its parameters.
int final_key(unsigned char final, sequence_parameters parameters, bool ss3) {
    const int modifier = parameters.modifier != 1 ? parameters.modifier
                         : ss3                    ? parameters.number
                                                  : 1;
    switch (final) {
        case 'A':
            return modified(key_up, 0, modifier);
        case 'B':
            return modified(key_down, 0, modifier);
        case 'C':
            return modified(key_right, key_ctrl_right, modifier);
        case 'D':
            return modified(key_left, key_ctrl_left, modifier);
        case 'H':
            return modified(key_home, key_ctrl_home, modifier);
        case 'F':
            return modified(key_end, key_ctrl_end, modifier);
        case 'Z':
            return key_shift_tab;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return key_f1 + (final - 'P');
        case '~':
            if (!ss3) return tilde_key(parameters.number, parameters.modifier);
            return key_unknown;
        case '^':
            if (!ss3) return tilde_key(parameters.number, modifier_ctrl);
            return key_unknown;
        case '$':  // rxvt with Shift
            if (!ss3) return tilde_key(parameters.number, modifier_none);
            return key_unknown;
        default:
            break;
    }
    if (!ss3) return key_unknown;
    // SS3 only: rxvt's Ctrl arrows and the keypad in application mode.
    switch (final) {
        case 'a':
            return key_unknown;  // Ctrl-Up
        case 'b':
            return key_unknown;  // Ctrl-Down
        case 'c':
            return key_ctrl_right;
        case 'd':
            return key_ctrl_left;
        case 'M':
            return key_enter;
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'n':
            return '.';
        case 'o':
            return '/';
        default:
            if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
            return key_unknown;
    }
}

int finish(key_decoder& decoder, int key) {
    decoder.length = 0;
    decoder.overlong = false;
    return key;
}

}  // namespace

int decode_key_byte(key_decoder& decoder, int byte) {
    if (decoder.length == 0) {
        if (byte != key_escape) return byte;
        decoder.bytes[decoder.length++] = static_cast<unsigned char>(byte);
        return key_pending;
    }
    if (byte == input_timed_out) {
        // ESC alone is Esc; ESC with one byte that might have begun a sequence is Alt and it.
        if (decoder.length == 1) return finish(decoder, key_escape);
        if (decoder.length == 2) return finish(decoder, key_alt + decoder.bytes[1]);
        return finish(decoder, key_unknown);
    }
    if (decoder.length == 1) {
        if (byte == '[' || byte == 'O') {
            decoder.bytes[decoder.length++] = static_cast<unsigned char>(byte);
            return key_pending;
        }
        return finish(decoder, key_alt + byte);
    }
    const bool ss3 = decoder.bytes[1] == 'O';
    // The Linux console's F1..F5: CSI [ A..E.
    if (!ss3 && decoder.length == 2 && byte == '[') {
        decoder.bytes[decoder.length++] = static_cast<unsigned char>(byte);
        return key_pending;
    }
    if (!ss3 && decoder.length == 3 && decoder.bytes[2] == '[') {
        if (byte >= 'A' && byte <= 'E') return finish(decoder, key_f1 + (byte - 'A'));
        return finish(decoder, key_unknown);
    }
    if (byte < 0x20 || byte > 0x7E) return finish(decoder, key_unknown);
    if (byte >= 0x40 || byte == '$') {
        // '$' ends rxvt's Shift forms although it is no final byte of the standard forms.
        const sequence_parameters parameters =
            read_parameters(decoder.bytes + 2, decoder.length - 2);
        if (decoder.overlong) return finish(decoder, key_unknown);
        return finish(decoder, final_key(static_cast<unsigned char>(byte), parameters, ss3));
    }
    // A parameter byte; an overlong sequence is read to its end and becomes key_unknown.
    if (decoder.length < static_cast<int>(sizeof decoder.bytes)) {
        decoder.bytes[decoder.length++] = static_cast<unsigned char>(byte);
    } else {
        decoder.overlong = true;
    }
    return key_pending;
}

}  // namespace kestrune
