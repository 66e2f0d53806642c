/*
 * Checks the console renderer by feeding its bytes to an emulated terminal and comparing the
 * result with the global screen model cell by cell, or by comparing the bytes with an expected
 * string. A test first gives view a size and glyph set with forget_terminal_view, then changes the
 * model through the screen calls, then renders. Renders after the first carry differences against
 * what view remembers, so an emulator has to be fed the updates in order and without gaps. The
 * tests share the model, which is why the fixture resets it before each one.
 */
#include "services/console/terminal_render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "services/console/glyphs.h"
#include "services/console/screen_text.h"
#include "tests/support/screen_reset.h"

namespace kestrune::testing {
namespace {

// A small terminal that understands the sequences the renderer uses and fails the test on
// anything else: a write outside its size, a control byte, an unknown sequence.
struct emulated_terminal {
    // A fresh cell has empty attributes, which expected_sgr cannot return. A cell that the
    // renderer skips after a clear or a scroll therefore fails the comparison even where a blank
    // is wanted.
    struct cell {
        char32_t glyph = ' ';
        std::string attributes;  // the SGR parameters in force when it was written
    };
    int rows;
    int columns;
    // Indexed from 1 like terminal coordinates; row 0 and column 0 are padding, hence the sizes r
    // + 1 and c + 1.
    std::vector<std::vector<cell>> cells;
    int row = 1;
    int column = 1;
    int top = 1;
    int bottom;
    // Starts on, so put fails unless the renderer turns it off before its first glyph.
    bool autowrap = true;
    bool cursor_visible = true;
    std::string sgr = "0";

    emulated_terminal(int r, int c)
        : rows(r), columns(c), cells(r + 1, std::vector<cell>(c + 1)), bottom(r) {}

    // Shifts the rows from top to bottom, both included, and leaves the others alone. With a
    // region of 1 to 25, row 2 goes to row 1 and row 25 becomes fresh cells that have to be
    // written again.
    void scroll_up(int count) {
        for (int k = 0; k < count; ++k) {
            for (int y = top; y < bottom; ++y)
                cells[y] = cells[y + 1];
            cells[bottom] = std::vector<cell>(columns + 1);
        }
    }

    // A missing parameter is kept as -1 to tell it from a written 0: "5;10" gives 5 and 10, while
    // an empty string gives one -1, so H alone goes to 1;1. The number loop skips '?', so the
    // private modes are recognised by comparing params itself.
    void sequence(const std::string& params, char final) {
        std::vector<int> numbers;
        int value = -1;
        for (char ch : params) {
            if (ch >= '0' && ch <= '9') {
                value = (value < 0 ? 0 : value * 10) + (ch - '0');
            } else if (ch == ';') {
                numbers.push_back(value);
                value = -1;
            }
        }
        numbers.push_back(value);
        auto number = [&](std::size_t k, int fallback) {
            return k < numbers.size() && numbers[k] >= 0 ? numbers[k] : fallback;
        };
        if (final == 'H') {
            row = number(0, 1);
            column = number(1, 1);
            EXPECT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= columns)
                << "move to " << row << ";" << column;
        } else if (final == 'J' && params == "2") {
            for (auto& line : cells)
                line = std::vector<cell>(columns + 1);
        } else if (final == 'm') {
            sgr = params;
        } else if (final == 'r') {
            // Setting the region also sends the cursor home, so a renderer that relied on its old
            // position afterwards would write to the wrong cells here.
            top = number(0, 1);
            bottom = number(1, rows);
            row = 1;
            column = 1;
        } else if (final == 'S') {
            scroll_up(number(0, 1));
        } else if ((final == 'l' || final == 'h') && params == "?7") {
            autowrap = final == 'h';
        } else if ((final == 'l' || final == 'h') && params == "?25") {
            cursor_visible = final == 'h';
        } else if (final == 'q') {
        } else {
            // The q of a cursor shape is accepted above without effect, since no shape is kept. A
            // J with a parameter other than 2 ends up here.
            ADD_FAILURE() << "unexpected sequence " << params << final;
        }
    }

    void put(char32_t glyph) {
        EXPECT_FALSE(autowrap) << "a glyph written with autowrap on";
        EXPECT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= columns)
            << "glyph written at " << row << ";" << column;
        // The expectation above records a failure but does not leave the function; this return
        // keeps a bad position from indexing outside cells.
        if (row < 1 || row > rows || column < 1 || column > columns) return;
        cells[row][column].glyph = glyph;
        cells[row][column].attributes = sgr;
        // With autowrap off the cursor stays on the last column: after a glyph in column 80 of 80,
        // the next one would replace it.
        if (column < columns) ++column;
    }

    // A failed ASSERT leaves this function and drops the remaining bytes, so the caller goes on
    // with a half-drawn terminal unless it asks HasFatalFailure.
    void feed(std::string_view bytes) {
        for (std::size_t k = 0; k < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[k]);
            if (byte == 0x1b) {
                ASSERT_LT(k + 1, bytes.size());
                ASSERT_EQ(bytes[k + 1], '[');
                // The final byte lies between '@' and '~'. Digits, ';', '?' and the blank in
                // "\x1b[3 q" are below that range and become params, here "3 ".
                std::size_t end = k + 2;
                while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~'))
                    ++end;
                ASSERT_LT(end, bytes.size());
                sequence(std::string(bytes.substr(k + 2, end - k - 2)), bytes[end]);
                k = end + 1;
            } else if (byte == '\r') {
                column = 1;
                ++k;
            } else if (byte == '\n') {
                // A line feed keeps the column. It scrolls on the last row of the region and
                // otherwise moves down, stopping at the last row of the terminal.
                if (row == bottom)
                    scroll_up(1);
                else if (row < rows)
                    ++row;
                ++k;
            } else {
                ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << "control byte " << int(byte);
                // The lead byte gives the top bits and the number of bytes to follow, which add
                // six bits each: E2 99 A5 starts as 2, becomes 0x99 and then 0x2665.
                char32_t glyph = byte;
                int extra = 0;
                if (byte >= 0xf0) {
                    glyph = byte & 0x07;
                    extra = 3;
                } else if (byte >= 0xe0) {
                    glyph = byte & 0x0f;
                    extra = 2;
                } else if (byte >= 0xc0) {
                    glyph = byte & 0x1f;
                    extra = 1;
                } else
                    ASSERT_LT(byte, 0x80) << "stray continuation byte";
                for (int e = 1; e <= extra; ++e) {
                    glyph = (glyph << 6) | (static_cast<unsigned char>(bytes[k + e]) & 0x3f);
                }
                // These code points are control characters too, although their UTF-8 bytes pass
                // the control byte check above.
                EXPECT_FALSE(glyph >= 0x80 && glyph < 0xa0) << "C1 control";
                put(glyph);
                k += 1 + extra;
            }
        }
    }
};

// The SGR parameters the renderer is expected to use for an attribute.
std::string expected_sgr(unsigned char attribute) {
    // Bits 0 and 2 of a colour trade places between the attribute and SGR: 1 becomes 4, 4 becomes
    // 1, 2 stays 2.
    constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bits 0 to 3 are the foreground, 4 to 6 the background and bit 7 is blinking, so 143 gives
    // "0;5;97;40". The leading 0 resets first, which makes the text independent of earlier
    // attributes.
    const int foreground = attribute & 15;
    std::string text = "0;";
    if (attribute & 128) text += "5;";
    text += std::to_string((foreground >= 8 ? 90 : 30) + ansi[foreground & 7]) + ";" +
            std::to_string(40 + ansi[(attribute >> 4) & 7]);
    return text;
}

// Compares the area that terminal and model have in common: 10 x 30 covers the top left corner of
// the model, and the surplus cells of 40 x 132 are not looked at. Attributes are compared as text,
// so the same colours in another order would fail.
void expect_terminal_shows_model(const emulated_terminal& terminal, bool utf8) {
    for (int row = 1; row <= std::min(terminal.rows, screen_rows); ++row) {
        for (int column = 1; column <= std::min(terminal.columns, screen_columns); ++column) {
            const screen_cell cell = screen.cells[row][column];
            const auto& shown = terminal.cells[row][column];
            const char32_t glyph = utf8 ? glyph_of(cell.character)
                                        : static_cast<char32_t>(plain_glyph_of(cell.character));
            ASSERT_EQ(shown.glyph, glyph) << "row " << row << " column " << column;
            ASSERT_EQ(shown.attributes, expected_sgr(cell.attribute))
                << "row " << row << " column " << column;
        }
    }
}

class TerminalRenderTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_screen(); }
    // Returns a copy, so an earlier result survives the reuse of out. The call also updates view:
    // bytes that a test drops still count as drawn.
    std::string render(cursor_shape shape = cursor_shape::hidden) {
        out.length = 0;
        render_screen(screen, shape, view, out);
        return std::string(out.view());
    }
    void write_line(const std::string& text) {
        screen_write_item(text);
        screen_line_end();
    }
    terminal_view view{};
    draw_text out{};
};

TEST_F(TerminalRenderTest, RandomOperationsAreDrawnExactly) {
    struct size {
        int rows;
        int columns;
        bool utf8;
    };
    for (const size s : {size{25, 80, true}, size{40, 132, false}, size{10, 30, true}}) {
        // The framework calls SetUp once per test, so the later sizes need this reset of the
        // model.
        SetUp();
        forget_terminal_view(view, s.rows, s.columns, s.utf8);
        emulated_terminal terminal(s.rows, s.columns);
        // The fixed seed repeats the same steps for each size, so a step number in a failure can
        // be found again.
        std::minstd_rand random(12345);
        for (int step = 0; step < 400; ++step) {
            // Of 100 steps about 50 write text, 30 end a line, 10 set a colour, 3 clear and 7 move
            // the cursor. Clears are rare so that the model has time to fill and scroll.
            const auto choice = random() % 100;
            if (choice < 50) {
                // The length is 0 to 29 and the bytes take any value, so empty text and control
                // bytes occur too.
                std::string text(random() % 30, ' ');
                for (char& ch : text)
                    ch = static_cast<char>(random() % 256);
                if (random() % 2 == 0) {
                    screen_write_item(text);
                } else {
                    screen_write_at_cursor(text);
                }
            } else if (choice < 80) {
                screen_line_end();
            } else if (choice < 90) {
                set_colour(static_cast<int>(random() % 32));
            } else if (choice < 93) {
                clear_screen();
            } else {
                move_cursor(static_cast<int>(1 + random() % 25),
                            static_cast<int>(1 + random() % 80));
            }
            // Drawing after about one step in four makes an update cover several changes, such as
            // text and scrolls together.
            if (random() % 4 == 0) {
                terminal.feed(render());
                SCOPED_TRACE("step " + std::to_string(step) + " size " + std::to_string(s.rows) +
                             "x" + std::to_string(s.columns));
                expect_terminal_shows_model(terminal, s.utf8);
                // An ASSERT in a helper returns from that helper alone; without this check one
                // wrong cell could be reported again at the following draws.
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(TerminalRenderTest, OnlyChangedCellsAreDrawn) {
    forget_terminal_view(view, 25, 80, true);
    render();
    EXPECT_EQ(render(), "");  // nothing changed, nothing sent
    move_cursor(5, 10);
    screen_write_at_cursor("X");
    EXPECT_EQ(render(), "\x1b[5;10HX");
    move_cursor(5, 14);
    screen_write_at_cursor("Y");  // three unchanged cells between: written again, no move
    // The terminal cursor is on column 11 after the X. Three blanks take 3 bytes to reach column
    // 14, where "\x1b[5;14H" would take 7.
    EXPECT_EQ(render(), "   Y");
    move_cursor(20, 1);
    set_colour(31);
    screen_write_at_cursor("Z");
    EXPECT_EQ(render(), "\x1b[20;1H\x1b[0;5;97;40mZ");
}

TEST_F(TerminalRenderTest, CellBytesBecomeGlyphsNeverControlBytes) {
    const std::string bytes = "\x01\x03\x07\x0a\x0d\x1b\x7f\xb0\xdb\xff";
    forget_terminal_view(view, 25, 80, true);
    render();
    screen_write_at_cursor(bytes);
    EXPECT_EQ(render(), "\x1b[1;1H\u263a\u2665\u2022\u25d9\u266a\u2190\u2302\u2591\u2588\u00a0");
    forget_terminal_view(view, 25, 80, false);
    // Forgetting the view makes this render send the whole screen, so the ten characters appear in
    // one run: 0x01 as '@', 0x1b as '<', 0xff as a blank.
    const std::string plain = render();
    EXPECT_NE(plain.find("@*o##<^## "), std::string::npos) << plain;
    for (int character = 0; character < 256; ++character) {
        const char stand_in = plain_glyph_of(static_cast<unsigned char>(character));
        EXPECT_TRUE(stand_in >= 32 && stand_in < 127) << character;
        const char32_t glyph = glyph_of(static_cast<unsigned char>(character));
        EXPECT_FALSE(glyph < 32 || (glyph >= 127 && glyph < 160)) << character;
        // Character 0 is left out of the way back. The other 255 have to return from their glyphs,
        // so no two of them may share one.
        if (character != 0) {
            EXPECT_EQ(character_of_glyph(glyph), character);
        }
    }
}

TEST_F(TerminalRenderTest, CursorShowsOnlyInAnEntryAndPendingColumnShowsOn80) {
    forget_terminal_view(view, 25, 80, true);
    EXPECT_NE(render().find("\x1b[?25l"), std::string::npos);
    move_cursor(3, 80);
    screen_put_character('a');
    // The glyph in column 80 leaves the terminal cursor there, so no second move is sent before
    // the shape and the show sequence.
    EXPECT_EQ(render(cursor_shape::overwrite), "\x1b[3;80Ha\x1b[3 q\x1b[?25h");
    EXPECT_EQ(render(cursor_shape::insert), "\x1b[1 q\x1b[?25h");
    EXPECT_EQ(render(cursor_shape::hidden), "\x1b[?25l");
}

TEST_F(TerminalRenderTest, LeavingPutsTheCursorBelowTheLastRowInUse) {
    leave_text leave{};
    forget_terminal_view(view, 25, 80, true);
    render_leave(screen, view, leave);
    EXPECT_EQ(leave.length, 0u);  // never drawn: nothing to give back
    render();
    move_cursor(10, 5);
    screen_write_item("report");
    move_cursor(2, 1);
    render_leave(screen, view, leave);
    // Resets attributes and cursor shape, turns autowrap on, moves and shows the cursor. Row 11
    // follows from the text on row 10, not from the model's cursor on row 2.
    EXPECT_EQ(leave.view(), "\x1b[0m\x1b[0 q\x1b[?7h\x1b[11;1H\x1b[?25h");
    move_cursor(25, 1);
    screen_write_item("x");
    leave.length = 0;
    render_leave(screen, view, leave);
    // No row is left below 25, so a line feed there scrolls the window to free one.
    EXPECT_EQ(leave.view(), "\x1b[0m\x1b[0 q\x1b[?7h\x1b[25;1H\r\n\x1b[?25h");
}

// The text of a row of the emulated terminal, trailing blanks cut.
std::string row_text(const emulated_terminal& terminal, int row) {
    std::string text;
    for (int column = 1; column <= terminal.columns; ++column)
        text += static_cast<char>(terminal.cells[row][column].glyph);
    // For a blank row the search returns npos, npos + 1 wraps to 0 and the whole text is erased.
    return text.erase(text.find_last_not_of(' ') + 1);
}

// The notice replaces what was drawn, fits any size (the emulator fails a write outside it),
// and the next render draws the whole screen again.
TEST_F(TerminalRenderTest, SizeNoticeInPlaceOfTheScreenThenTheWholeScreenAgain) {
    struct size {
        int rows;
        int columns;
        const char* lines[3];
    };
    // The sizes are too small both ways, one column too narrow, and so small that the notice is
    // cut to ten columns and two rows. The loop below stops at s.rows, so the empty third line is
    // not compared.
    const size sizes[] = {
        {20, 60, {"Terminal too small", "Needed: 80 x 25", "Now:    60 x 20"}},
        {30, 79, {"Terminal too small", "Needed: 80 x 25", "Now:    79 x 30"}},
        {2, 10, {"Terminal t", "Needed: 80", ""}},
    };
    for (const size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.columns) + " x " + std::to_string(s.rows));
        SetUp();
        emulated_terminal terminal(s.rows, s.columns);
        forget_terminal_view(view, s.rows, s.columns, true);
        write_line("Enter the number of samples  :  ? 2");
        terminal.feed(render());
        out.length = 0;
        render_size_notice(view, out);
        terminal.feed(out.view());
        for (int row = 1; row <= s.rows; ++row)
            EXPECT_EQ(row_text(terminal, row), row <= 3 ? s.lines[row - 1] : "") << row;
        EXPECT_FALSE(terminal.cursor_visible);

        leave_text leave{};
        render_leave(screen, view, leave);
        // The notice ends on row 3, so the cursor goes to row 4 although the model has text on row
        // 1 alone. Two rows leave no room below, hence the line feed.
        EXPECT_EQ(leave.view(), s.rows > 3 ? "\x1b[0m\x1b[0 q\x1b[?7h\x1b[4;1H\x1b[?25h"
                                           : "\x1b[0m\x1b[0 q\x1b[?7h\x1b[2;1H\r\n\x1b[?25h");

        // The model is unchanged since its last draw, so a render of differences alone would send
        // no text and leave the notice standing.
        terminal.feed(render(cursor_shape::overwrite));
        expect_terminal_shows_model(terminal, true);
        EXPECT_TRUE(terminal.cursor_visible);
    }
}

// The screen of one sample with 10 variables: 67 lines, 45 scrolls.
void write_report(int sample) {
    clear_screen();
    move_cursor(1, 60);
    set_colour(31);
    // These 21 characters start in column 60 and end exactly in column 80, so the line end meets a
    // full row.
    screen_write_item(" *** Please wait *** ");
    screen_line_end();
    set_colour(7);
    char text[80];
    std::snprintf(text, sizeof(text), "Sample %d  of  10 ", sample);
    screen_write_item(text);
    screen_line_end();
    screen_write_item("Sample Size =  1000 ");
    screen_line_end();
    for (int i = 1; i <= 10; ++i) {
        // Labels repeat between samples while the digits change: Mean X 1 is 0.048 for sample 1
        // and 0.085 for sample 2.
        std::snprintf(text, sizeof(text), "Mean X %d  = %9.6f", i, 0.001 * (sample * 37 + i * 11));
        screen_write_item(text);
        screen_line_end();
    }
    for (int i = 1; i <= 10; ++i) {
        std::snprintf(text, sizeof(text), "Standard Deviation X %d  =  %.7f ", i,
                      1.0 + 0.0001 * (sample * 13 + i * 7));
        screen_write_item(text);
        screen_line_end();
    }
    for (int i = 1; i <= 10; ++i) {
        // Starting j after i gives 9 + 8 + ... + 1 = 45 pairs, more than the window holds.
        for (int j = i + 1; j <= 10; ++j) {
            std::snprintf(text, sizeof(text), "r X %d X %d  = %9.6f", i, j,
                          0.001 * ((sample * 31 + i * 7 + j * 3) % 997));
            screen_write_item(text);
            screen_line_end();
        }
    }
}

TEST_F(TerminalRenderTest, ReportThatScrolled45TimesCostsAboutOneScreen) {
    forget_terminal_view(view, 25, 80, true);
    emulated_terminal terminal(25, 80);
    write_report(1);
    const std::string first = render();
    terminal.feed(first);
    write_report(2);
    const std::string next = render();
    terminal.feed(next);
    expect_terminal_shows_model(terminal, true);
    // The counter runs on through clear_screen: 45 scrolls for each of the two reports.
    EXPECT_EQ(screen.scroll_count, 90u);
    // The limit is about two bytes for each of the 2000 cells. The report is drawn once, when
    // complete, so its scrolls need not be sent one by one.
    EXPECT_LE(next.size(), 4096u);
    RecordProperty("first_draw_bytes", static_cast<int>(first.size()));
    RecordProperty("next_report_bytes", static_cast<int>(next.size()));
    std::printf("first draw %zu bytes, next report %zu bytes\n", first.size(), next.size());
}

// A dialogue drawn line by line at the bottom of the window: each line costs a scroll and a
// row, not the whole window.
TEST_F(TerminalRenderTest, ScrollOfOneRowIsSentAsAScroll) {
    forget_terminal_view(view, 25, 80, true);
    emulated_terminal terminal(25, 80);
    std::size_t largest = 0;
    for (int line = 1; line <= 60; ++line) {
        screen_write_item("How many variables? " + std::to_string(line));
        screen_line_end();
        const std::string update = render();
        terminal.feed(update);
        if (line > 30) largest = std::max(largest, update.size());
    }
    expect_terminal_shows_model(terminal, true);
    EXPECT_LT(largest, 3u * screen_columns);  // a window redrawn would be over 1900
    std::printf("one scrolled line %zu bytes\n", largest);
}

}  // namespace
}  // namespace kestrune::testing
