/*
 * Applies one key at a time to an entry line held as a character array with a length, a cursor and
 * an insert flag. start_entry must empty the line first; edit_entry then stores the key or hands
 * it to a small helper, and its result tells the caller to go on, beep, finish or break. The
 * helpers keep 0 <= cursor <= length <= entry_capacity. Characters past length are left stale, so
 * length alone marks the end.
 */
#include "services/entry/entry_line.h"

#include <cstring>

#include "services/console/keys.h"

namespace kestrune {
namespace {

bool is_word_character(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// At the cursor: over the character there in overwrite mode, pushed in before it in insert
// mode. Refused when the line would grow past its capacity.
edit_result store_character(entry_line& line, unsigned char c) {
    // Overwriting inside the line keeps its length, so a full line still accepts it; only growth
    // is refused. With length 5 and cursor 2, overwriting leaves 5, while inserting moves three
    // characters right and gives 6.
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

// Closes the gap by moving the tail down one place. position must be below length, or the byte
// count would go negative and convert to a huge size; the callers check this first.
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

// Skips the separators left of the cursor, then the word before them, so it stops on a word's
// first character or at 0: in "ab, cd" from 4 it goes back to 2, then to 0.
void move_word_left(entry_line& line) {
    int p = line.cursor;
    while (p > 0 && !is_word_character(line.chars[p - 1]))
        --p;
    while (p > 0 && is_word_character(line.chars[p - 1]))
        --p;
    line.cursor = p;
}

// Leaves the rest of the current word first, then the separators, landing on the next word's start
// or on length: in "ab, cd" from 0 it reaches 2, then 4.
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
    // Testing after the store makes a tab at a stop advance a full eight: from 5 to 8, but from 8
    // to 16. Blanks stored before a bell stay in the line.
    do {
        if (store_character(line, ' ') == edit_result::bell) return edit_result::bell;
    } while (line.cursor % 8 != 0);
    return edit_result::editing;
}

// The keys that move or clear leave insert mode, whatever they return.
edit_result in_overwrite_mode(entry_line& line, edit_result result) {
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
    // Printable characters and 128..255 are stored as typed.
    if ((key >= 32 && key <= 126) || (key >= 128 && key <= 255))
        return store_character(line, static_cast<unsigned char>(key));
    // Tested before the switch, so function keys are ignored without a bell and leave insert mode
    // as it was.
    if (is_function_key(key)) return edit_result::editing;
    switch (key) {
        case key_ctrl_a:
        case key_ctrl_d:
        case key_ctrl_o:
        case key_ctrl_p:
        case key_ctrl_q:
        case key_ctrl_s:
        case key_ctrl_v:
        case key_ctrl_w:
        case key_ctrl_x:
        case key_ctrl_y:
        case key_ctrl_z:
            return store_character(line, static_cast<unsigned char>(key));
        case key_ctrl_c:
            return edit_result::break_key;
        case key_backspace:
            delete_left(line);
            return edit_result::editing;
        case key_delete:
            delete_under(line);
            return edit_result::editing;
        case key_tab:
            return tab_to_stop(line);
        case key_ctrl_r:
        case key_insert:
            line.insert_mode = !line.insert_mode;
            return edit_result::editing;
        case key_ctrl_t:
            return edit_result::editing;
        case key_enter:
            return in_overwrite_mode(line, edit_result::entry_done);
        case key_ctrl_j:
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_bracket:
        case key_left:
            move_left(line);
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_backslash:
        case key_right:
            // move_right runs before the flag is cleared; at the end of a full line its bell
            // passes through, yet insert mode still ends.
            return in_overwrite_mode(line, move_right(line));
        case key_ctrl_k:
        case key_home:
            line.cursor = 0;
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_n:
        case key_end:
            line.cursor = line.length;
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_b:
        case key_ctrl_left:
            move_word_left(line);
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_f:
        case key_ctrl_right:
            move_word_right(line);
            return in_overwrite_mode(line, edit_result::editing);
        case key_ctrl_e:
        case key_ctrl_end:
            delete_to_end(line);
            return in_overwrite_mode(line, edit_result::editing);
        case key_escape:
        case key_ctrl_u:
            clear_line(line);
            return in_overwrite_mode(line, edit_result::editing);
        default:
            return edit_result::bell;
    }
}

}  // namespace kestrune
