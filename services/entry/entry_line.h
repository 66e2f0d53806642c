// The entry line of the number entry and its editing keys: a plain line of up to 255 characters
// with a cursor and an overwrite or insert mode, changed by one key at a time.
#pragma once

#include <string_view>

namespace kestrune {

inline constexpr int entry_capacity = 255;

struct entry_line {
    unsigned char chars[entry_capacity];  // the line, chars[0..length)
    int length;                           // 0..entry_capacity
    int cursor;                           // 0..length, the place of the next character
    bool insert_mode;                     // false: overwrite, the mode every entry starts in
};

enum class edit_result {
    editing,     // the key was taken (or ignored); editing goes on
    bell,        // the key was refused: ring the bell, the line is unchanged
    entry_done,  // Enter
    break_key,   // Ctrl-C
};

// An empty line, cursor 0, overwrite mode.
void start_entry(entry_line& line);

// Applies one key code (a byte 0..255 or an extended key code).
edit_result edit_entry(entry_line& line, int key);

inline std::string_view entry_text(const entry_line& line) {
    return {reinterpret_cast<const char*>(line.chars), static_cast<std::size_t>(line.length)};
}

}  // namespace kestrune
