/*
 * Feeds lists of key codes to the entry line editor and checks the text, cursor, insert mode,
 * bells and last result that come out. The lists are joined from typed text and key constants, and
 * edit runs each one on a newly started line, so the cases share no state and their order does not
 * matter. The tests go from ordinary editing through word moves and refused keys to a full line
 * and the keys that end an entry.
 */
#include "services/entry/entry_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/console/keys.h"

namespace kestrune::testing {
namespace {

// Here bells is counted over the whole key list, while last is the result of the final key alone.
struct outcome {
    std::string text;
    int cursor;
    bool insert_mode;
    int bells;
    edit_result last;
};

// The loop does not stop at entry_done or break_key: later keys would still reach edit_entry, so
// Enter and Ctrl-C belong at the end of a list. An empty list gives editing.
outcome edit(const std::vector<int>& keys) {
    entry_line line;
    start_entry(line);
    outcome out{"", 0, false, 0, edit_result::editing};
    for (int key : keys) {
        out.last = edit_entry(line, key);
        if (out.last == edit_result::bell) ++out.bells;
    }
    // Copied because line ends with this function.
    out.text = std::string(entry_text(line));
    out.cursor = line.cursor;
    out.insert_mode = line.insert_mode;
    return out;
}

// Keys from a text, with extended codes appended or put between.
std::vector<int> typed(const std::string& text) {
    // Where char is signed, a byte above 127 would become a negative key, so the table below gives
    // high characters as numbers.
    return {text.begin(), text.end()};
}
// Appends to its own copy of a, so lists such as full and home can be used again.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int ins = key_insert;

TEST(EntryLineTest, KeysGiveLineCursorAndMode) {
    struct row {
        const char* what;
        std::vector<int> keys;
        const char* text;
        int cursor;
        bool insert_mode;
    };
    // A tab fills with blanks up to the next multiple of 8: five from column 3, eight from column
    // 8. Insert mode survives Backspace, Tab, Ctrl-T and the function keys, while Left, Escape and
    // Ctrl-J end it.
    const row rows[] = {
        {"typing", typed("12.5"), "12.5", 4, false},
        {"overwrite", typed("123") + std::vector<int>{key_home} + typed("9"), "923", 1, false},
        {"insert", typed("123") + std::vector<int>{key_home, ins} + typed("9"), "9123", 1, true},
        {"Ctrl-R is Ins", typed("13") + std::vector<int>{key_ctrl_bracket, key_ctrl_r} + typed("2"),
         "123", 2, true},
        {"backspace", typed("123") + std::vector<int>{key_backspace}, "12", 2, false},
        {"backspace at 0 deletes under", typed("123") + std::vector<int>{key_ctrl_k, key_backspace},
         "23", 0, false},
        {"backspace keeps insert", typed("12") + std::vector<int>{ins, key_backspace}, "1", 1,
         true},
        {"del", typed("123") + std::vector<int>{key_home, key_delete}, "23", 0, false},
        {"del at end", typed("12") + std::vector<int>{key_delete}, "12", 2, false},
        {"left at 0", std::vector<int>{key_left}, "", 0, false},
        {"left resets mode", typed("12") + std::vector<int>{ins, key_left}, "12", 1, false},
        {"right at end adds blank", typed("1") + std::vector<int>{key_right, key_ctrl_backslash},
         "1  ", 3, false},
        {"right inside moves", typed("12") + std::vector<int>{key_home, key_right}, "12", 1, false},
        {"end", typed("12") + std::vector<int>{key_ctrl_k, key_ctrl_n}, "12", 2, false},
        {"ctrl-end deletes rest",
         typed("12345") + std::vector<int>{key_left, key_left, key_ctrl_end}, "123", 3, false},
        {"ctrl-e is ctrl-end", typed("12345") + std::vector<int>{key_ctrl_k, key_ctrl_e}, "", 0,
         false},
        {"esc clears", typed("12") + std::vector<int>{ins, key_escape}, "", 0, false},
        {"ctrl-u clears", typed("12") + std::vector<int>{key_ctrl_u}, "", 0, false},
        {"tab from 0", typed("\t"), "        ", 8, false},
        {"tab from 3", typed("abc\t"), "abc     ", 8, false},
        {"tab from 8", typed("12345678\t"), "12345678        ", 16, false},
        {"tab keeps insert", typed("ab") + std::vector<int>{key_ctrl_k, ins, key_tab}, "        ab",
         8, true},
        {"ctrl-j ignored, resets mode", typed("1") + std::vector<int>{ins, key_ctrl_j}, "1", 1,
         false},
        {"function keys ignored", typed("1") + std::vector<int>{ins, key_f1, key_f12}, "1", 1,
         true},
        {"ctrl-t leaves line and mode", typed("1") + std::vector<int>{ins, key_ctrl_t}, "1", 1,
         true},
        {"stored control characters", std::vector<int>{1, 4, 15, 16, 17, 19, 22, 26},
         "\x01\x04\x0f\x10\x11\x13\x16\x1a", 8, false},
        {"high characters", std::vector<int>{128, 255}, "\x80\xff", 2, false},
    };
    for (const row& r : rows) {
        const outcome out = edit(r.keys);
        EXPECT_EQ(out.text, r.text) << r.what;
        EXPECT_EQ(out.cursor, r.cursor) << r.what;
        EXPECT_EQ(out.insert_mode, r.insert_mode) << r.what;
        // Keys without effect are silent here as well, such as Left at 0 or Delete at the end.
        EXPECT_EQ(out.bells, 0) << r.what;
    }
}

TEST(EntryLineTest, WordMovesStopAtWordStarts) {
    // Word characters are digits and letters; '.', '-' and blanks separate.
    const std::vector<int> line = typed("ab 1.5  -x");
    // The line has 10 characters with words starting at 0, 3, 5 and 9; the point makes two words
    // of 1.5. Backward moves start from the end, forward moves need the Home first.
    const std::vector<int> home{key_home};
    EXPECT_EQ(edit(line + std::vector<int>{key_ctrl_left}).cursor, 9);
    EXPECT_EQ(edit(line + std::vector<int>{key_ctrl_left, key_ctrl_b}).cursor, 5);
    // Round brackets mean three copies of the key; braces would make a list of the two numbers.
    EXPECT_EQ(edit(line + std::vector<int>(3, key_ctrl_b)).cursor, 3);
    // Four moves reach 0, and the fifth has to stay there.
    EXPECT_EQ(edit(line + std::vector<int>(5, key_ctrl_b)).cursor, 0);
    EXPECT_EQ(edit(line + home + std::vector<int>{key_ctrl_right}).cursor, 3);
    EXPECT_EQ(edit(line + home + std::vector<int>(2, key_ctrl_f)).cursor, 5);
    EXPECT_EQ(edit(line + home + std::vector<int>(3, key_ctrl_f)).cursor, 9);
    // No word starts after 9, so the fourth move goes to the end of the line at 10.
    EXPECT_EQ(edit(line + home + std::vector<int>(4, key_ctrl_f)).cursor, 10);
    const outcome reset = edit(line + std::vector<int>{ins, key_ctrl_left});
    EXPECT_FALSE(reset.insert_mode);
}

TEST(EntryLineTest, OtherKeysRingTheBellAndChangeNothing) {
    for (int key :
         std::vector<int>{key_up, key_down, key_page_up, key_page_down, key_ctrl_home,
                          key_shift_tab, key_alt + 'x', key_unknown, 7, 12, 30, 31, 0, 127}) {
        // Left puts the cursor between the two characters, where a deletion or a move in either
        // direction would show.
        const outcome out = edit(typed("12") + std::vector<int>{key_left, key});
        EXPECT_EQ(out.bells, 1) << key;
        EXPECT_EQ(out.text, "12") << key;
        EXPECT_EQ(out.cursor, 1) << key;
    }
}

TEST(EntryLineTest, FullLineRefusesGrowthWithTheBell) {
    const std::vector<int> full(entry_capacity, '7');
    EXPECT_EQ(edit(full + typed("8")).bells, 1);
    EXPECT_EQ(edit(full + typed("8")).text, std::string(entry_capacity, '7'));
    // Right at the end appends a blank, so on a full line it counts as growth and is refused.
    EXPECT_EQ(edit(full + std::vector<int>{key_right}).bells, 1);
    EXPECT_EQ(edit(full + std::vector<int>{key_home, ins} + typed("8")).bells, 1);
    // Overwriting inside a full line does not grow it.
    const outcome over = edit(full + std::vector<int>{key_home} + typed("8"));
    EXPECT_EQ(over.bells, 0);
    EXPECT_EQ(over.text, "8" + std::string(entry_capacity - 1, '7'));
    // A tab stores what fits, then rings.
    const outcome tab = edit(std::vector<int>(entry_capacity - 3, '1') + typed("\t"));
    // The bell needs a tab that asks for more than the three free places, so (entry_capacity - 3)
    // % 8 has to be below 5. A remainder of 4 asks for four blanks: three are stored and the
    // fourth rings.
    EXPECT_EQ(tab.bells, 1);
    EXPECT_EQ(tab.text.size(), static_cast<std::size_t>(entry_capacity));
}

TEST(EntryLineTest, EnterAndBreakEndTheEditing) {
    // Home before Enter shows that the text right of the cursor is kept and that Enter does not
    // move the cursor.
    const outcome done = edit(typed("12") + std::vector<int>{key_home, key_enter});
    EXPECT_EQ(done.last, edit_result::entry_done);
    EXPECT_EQ(done.text, "12");
    EXPECT_EQ(done.cursor, 0);
    EXPECT_EQ(edit(typed("12") + std::vector<int>{key_ctrl_c}).last, edit_result::break_key);
}

}  // namespace
}  // namespace kestrune::testing
