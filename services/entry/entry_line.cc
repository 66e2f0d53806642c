#include "services/entry/entry_line.h"

#include <cstring>

#include "services/console/key_decoder.h"

namespace kestrune {
namespace {

bool is_word_character(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters that are stored as typed: printable ones, 128..255, and the control characters
// that have no editing role.
bool is_stored_character(int key) {
    if (key >= 32 && key <= 126) return true;
    if (key >= 128 && key <= 255) return true;
    switch (key) {
        case 1:
        case 4:
        case 15:
        case 16:
        case 17:
        case 19:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
            return true;
        default:
            return false;
    }
}

// At the cursor: over the character there in overwrite mode, pushed in before it in insert
// mode. Refused when the line would grow past its capacity.
edit_result store_character(entry_line& line, unsigned char c) {
    const bool grows = line.insert_mode || line.cursor == line.length;
    if (grows && line.length == entry_capacity) return edit_result::bell;
    if (line.insert_mode) {
        std::memmove(line.chars + line.cursor + 1, line.chars + line.cursor,
                     static_cast<std::size_t>(line.length - line.cursor));
    }
    line.chars[line.cursor] = c;
    if (grows) ++line.length;
    ++line.cursor;
    return edit_result::editing;
}

void delete_at(entry_line& line, int position) {
    std::memmove(line.chars + position, line.chars + position + 1,
                 static_cast<std::size_t>(line.length - position - 1));
    --line.length;
}

// Left of the cursor; at position 0 the character under it.
void delete_left(entry_line& line) {
    if (line.cursor > 0) {
        --line.cursor;
        delete_at(line, line.cursor);
    } else if (line.length > 0) {
        delete_at(line, 0);
    }
}

void delete_under(entry_line& line) {
    if (line.cursor < line.length) delete_at(line, line.cursor);
}

void move_left(entry_line& line) {
    if (line.cursor > 0) --line.cursor;
}

// At the end of the line a blank is added.
edit_result move_right(entry_line& line) {
    if (line.cursor < line.length) {
        ++line.cursor;
        return edit_result::editing;
    }
    return store_character(line, ' ');
}

void move_word_left(entry_line& line) {
    int p = line.cursor;
    while (p > 0 && !is_word_character(line.chars[p - 1]))
        --p;
    while (p > 0 && is_word_character(line.chars[p - 1]))
        --p;
    line.cursor = p;
}

void move_word_right(entry_line& line) {
    int p = line.cursor;
    while (p < line.length && is_word_character(line.chars[p]))
        ++p;
    while (p < line.length && !is_word_character(line.chars[p]))
        ++p;
    line.cursor = p;
}

void delete_to_end(entry_line& line) {
    line.length = line.cursor;
}

void clear_line(entry_line& line) {
    line.length = 0;
    line.cursor = 0;
}

// Blanks up to the next position that is a multiple of 8, as far as the line has room.
edit_result tab_to_stop(entry_line& line) {
    do {
        if (store_character(line, ' ') == edit_result::bell) return edit_result::bell;
    } while (line.cursor % 8 != 0);
    return edit_result::editing;
}

// The keys that leave editing, or do something and then put the line in overwrite mode.
edit_result apply_resetting_key(entry_line& line, int key) {
    edit_result result = edit_result::editing;
    switch (key) {
        case 13:
            result = edit_result::entry_done;
            break;
        case 10:  // Ctrl-J: ignored
            break;
        case 29:
        case key_left:
            move_left(line);
            break;
        case 28:
        case key_right:
            result = move_right(line);
            break;
        case 11:
        case key_home:
            line.cursor = 0;
            break;
        case 14:
        case key_end:
            line.cursor = line.length;
            break;
        case 2:
        case key_ctrl_left:
            move_word_left(line);
            break;
        case 6:
        case key_ctrl_right:
            move_word_right(line);
            break;
        case 5:
        case key_ctrl_end:
            delete_to_end(line);
            break;
        case 27:
        case 21:
            clear_line(line);
            break;
        default:
            return edit_result::bell;
    }
    line.insert_mode = false;
    return result;
}

}  // namespace

void start_entry(entry_line& line) {
    line.length = 0;
    line.cursor = 0;
    line.insert_mode = false;
}

edit_result edit_entry(entry_line& line, int key) {
    if (is_stored_character(key)) return store_character(line, static_cast<unsigned char>(key));
    if (is_function_key(key)) return edit_result::editing;
    switch (key) {
        case 3:
            return edit_result::break_key;
        case 8:
            delete_left(line);
            return edit_result::editing;
        case key_delete:
            delete_under(line);
            return edit_result::editing;
        case 9:
            return tab_to_stop(line);
        case 18:
        case key_insert:
            line.insert_mode = !line.insert_mode;
            return edit_result::editing;
        case 20:  // Ctrl-T: no function-key line in this program; the line stays as it is
            return edit_result::editing;
        default:
            return apply_resetting_key(line, key);
    }
}

}  // namespace kestrune
