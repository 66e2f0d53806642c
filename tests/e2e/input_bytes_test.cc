// Every input byte reaches the screen only as a glyph. Typed at a prompt or piped in as a
// redirected input, with and without UTF-8, the bytes the program writes to the terminal (as
// tmux receives them) hold glyphs and the renderer's own sequences, nothing a terminal would act
// on otherwise. And what a transcript of a redirected output holds of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"
#include "tests/support/terminal_stream.h"

namespace kestrune::testing::input_bytes_test {
namespace {

std::string hex_byte(int byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

// Every byte but Enter and Ctrl-C, in order, and then Enter (a line that is not a number) and
// Ctrl-C in the next entry, which ends the run with the break.
std::string every_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != 3 && byte != 13) bytes.push_back(static_cast<char>(byte));
    }
    return bytes + "\r\x03";
}

TEST(InputBytesTest, EveryByteReachesTheTerminalOnlyAsAGlyph) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    struct row {
        const char* locale;
        bool utf8;
        bool typed;                 // typed at the prompt; otherwise the redirected input
        const char* glyphs_of_128;  // how bytes 128 to 143 are shown
    };
    const row runs[] = {
        {"C.UTF-8", true, true, "ÇüéâäàåçêëèïîìÄÅ"},
        {"C", false, true, "CueaaaaceeeiiiAA"},
        {"C.UTF-8", true, false, "ÇüéâäàåçêëèïîìÄÅ"},
        {"C", false, false, "CueaaaaceeeiiiAA"},
    };
    for (const row& run : runs) {
        SCOPED_TRACE(std::string(run.locale) + (run.typed ? ", typed" : ", redirected input"));
        temporary_directory dir;
        terminal_pane pane(dir);
        pane.tmux("pipe-pane -O -t main " + quoted("cat > " + dir.file("stream")));
        if (run.typed) {
            ASSERT_GT(pane.start_program(run.locale), 0);
            ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Press any key"); }));
            pane.keys("x");
            ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "of samples  :  ?"); }));
            // In groups of 16 with a pause between, so that the screen is drawn in between.
            const std::string bytes = every_byte();
            for (std::size_t start = 0; start < bytes.size(); start += 16) {
                std::string group;
                for (std::size_t k = start; k < start + 16 && k < bytes.size(); ++k)
                    group += hex_byte(static_cast<unsigned char>(bytes[k])) + " ";
                pane.keys(group, true);
                ::usleep(30'000);
            }
            ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Hit any key"); }));
            EXPECT_EQ(pane.end_key_wait(), 0);
        } else {
            write_file(dir.file("input"), "x" + every_byte());
            ASSERT_GT(pane.start_program(run.locale, dir.file("input")), 0);
            EXPECT_EQ(pane.wait_for_status(), 0);
        }
        const std::string shown = pane.capture();
        EXPECT_TRUE(contains(shown, "*Break*")) << shown;
        EXPECT_TRUE(contains(shown, run.glyphs_of_128)) << shown;
        pane.tmux("pipe-pane -t main");
        const std::string stream = read_file(dir.file("stream"));
        ASSERT_TRUE(contains(stream, "*Break*"));
        const stray_byte stray = find_stray_byte(stream, run.utf8);
        EXPECT_EQ(stray.why, nullptr) << stray.why << " at " << stray.offset << ": "
                                      << ::testing::PrintToString(stream.substr(
                                             stray.offset > 16 ? stray.offset - 16 : 0, 48));
    }
}

// On a UTF-8 terminal a typed character arrives as its UTF-8 bytes and is stored as the one
// screen byte that shows it; a character that no screen byte shows rings the bell instead.
TEST(InputBytesTest, TypedUtf8CharacterIsStoredAsTheByteThatShowsIt) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    pane.tmux("pipe-pane -O -t main " + quoted("cat > " + dir.file("stream")));
    ASSERT_GT(pane.start_program("C.UTF-8"), 0);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Press any key"); }));
    pane.keys("x");
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "of samples  :  ?"); }));
    // é (C3 A9) and ½ (C2 BD) have glyphs; the euro sign (E2 82 AC) has none.
    pane.keys("31 c3 a9 c2 bd e2 82 ac 32", true);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "? 1é½2"); })) << pane.capture();
    pane.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Redo from start"); }));
    pane.keys("03", true);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Hit any key"); }));
    EXPECT_EQ(pane.end_key_wait(), 0);
    pane.tmux("pipe-pane -t main");
    EXPECT_TRUE(contains(read_file(dir.file("stream")), "\a")) << "the euro sign rings the bell";
}

// A redirected output is a plain transcript of what the program received: the entry line goes
// into it as it was stored, its control characters and bytes above 127 included, without
// glyphs or escaping. A terminal that later shows the transcript would act on those bytes; that
// is acceptable because the transcript is not written to a terminal (a terminal gets the
// rendered screen instead, as above).
TEST(InputBytesTest, TranscriptHoldsTheStoredEntryAsItWasTyped) {
    std::string stored = "\x01\x04\x0f\x10\x11\x13";
    for (int byte = 22; byte <= 26; ++byte)
        stored.push_back(static_cast<char>(byte));
    for (int byte = 128; byte < 256; ++byte)
        stored.push_back(static_cast<char>(byte));
    temporary_directory dir;
    process_options options;
    options.directory = dir.path();
    options.input = "x" + stored + "\r";
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const process_result result = run_process({KESTRUNE_BINARY}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(contains(result.output, "Enter the number of samples  :  ? " + stored +
                                            "\r\n\r\nRedo from start\r\n"));
    EXPECT_TRUE(contains(result.output, "Input past end of file in module KESTRUNE"));
}

}  // namespace
}  // namespace kestrune::testing::input_bytes_test
