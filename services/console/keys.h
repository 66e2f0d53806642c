// The key vocabulary shared by the key reader and the editor: the control keys by name, and the
// codes above the byte range that the reader gives for the extended keys.
#pragma once

namespace kestrune {

// The control bytes as keys, with what the entry line does with each. A control byte without a
// row here (0, 7, 12, 30, 31) and DEL (127) is refused with the bell.
enum control_key : int {
    key_ctrl_a = 1,           // stored as typed
    key_ctrl_b = 2,           // a word to the left
    key_ctrl_c = 3,           // the break
    key_ctrl_d = 4,           // stored as typed
    key_ctrl_e = 5,           // deletes to the end of the line
    key_ctrl_f = 6,           // a word to the right
    key_backspace = 8,        // deletes left of the cursor (the Backspace key's DEL comes as 8)
    key_tab = 9,              // blanks to the next multiple of 8
    key_ctrl_j = 10,          // ignored
    key_ctrl_k = 11,          // to the start of the line
    key_enter = 13,           // ends the entry
    key_ctrl_n = 14,          // to the end of the line
    key_ctrl_o = 15,          // stored as typed
    key_ctrl_p = 16,          // stored as typed
    key_ctrl_q = 17,          // stored as typed
    key_ctrl_r = 18,          // switches between overwrite and insert
    key_ctrl_s = 19,          // stored as typed
    key_ctrl_t = 20,          // no function-key line in this program: ignored
    key_ctrl_u = 21,          // clears the line
    key_ctrl_v = 22,          // stored as typed
    key_ctrl_w = 23,          // stored as typed
    key_ctrl_x = 24,          // stored as typed
    key_ctrl_y = 25,          // stored as typed
    key_ctrl_z = 26,          // stored as typed
    key_escape = 27,          // clears the line
    key_ctrl_backslash = 28,  // one to the right
    key_ctrl_bracket = 29,    // one to the left
};

enum key_code : int {
    key_left = 256,
    key_right,
    key_up,
    key_down,
    key_home,
    key_end,
    key_insert,
    key_delete,
    key_page_up,
    key_page_down,
    key_ctrl_left,
    key_ctrl_right,
    key_ctrl_home,
    key_ctrl_end,
    key_shift_tab,
    key_unknown,   // a sequence of no key of this program: a key all the same (the bell)
    key_f1 = 300,  // key_f1 + n - 1 for Fn, n = 1..12
    key_f12 = key_f1 + 11,
    key_alt = 512,  // key_alt + byte: ESC followed by that byte
};

// What a read of the input gives instead of a byte or a key.
inline constexpr int input_timed_out = -1;  // no byte within the time allowed
inline constexpr int input_ended = -2;      // the end of a redirected input, or a read error

[[nodiscard]] inline constexpr bool is_function_key(int key) {
    return key >= key_f1 && key <= key_f12;
}

}  // namespace kestrune
