// What the terminal shows besides the screen, in a real terminal (the tests' tmux pane): the
// run's progress in the window title, with the title the terminal had put back at the end, and
// the screen of a run whose standard output alone is redirected, while the transcript goes to
// the file as a fully redirected run writes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"
#include "tests/support/terminal_pane.h"

namespace kestrune::testing::terminal_output_test {
namespace {

std::string title_of(terminal_pane& pane) {
    std::string title = pane.pane_flag("pane_title");
    while (!title.empty() && title.back() == '\n')
        title.pop_back();
    return title;
}

// Sets a title of the shell's own, as a prompt would.
void set_shell_title(terminal_pane& pane, const std::string& title) {
    pane.type("printf '\\033]2;%s\\007' " + quoted(title));
    ASSERT_TRUE(wait_until([&] { return title_of(pane) == title; })) << title_of(pane);
}

TEST(TerminalOutputTest, ProgressInTheWindowTitleAndTheTitleBackAtEveryEnd) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    set_shell_title(pane, "the shell's title");

    // A long run, ended by a signal: the title counts the samples, the screen is the report's.
    write_file(dir.file("long"), "x3000\r2\r1000\r0.5\r");
    const pid_t pid = pane.start_program("C.UTF-8", dir.file("long"));
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(wait_until([&] {
        seen = title_of(pane);
        return seen.rfind("kestrune: sample ", 0) == 0 && seen != "kestrune: sample 1 of 3000";
    })) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 8), " of 3000") << seen;
    const int shown_sample = std::stoi(seen.substr(17));
    EXPECT_TRUE(wait_until([&] {
        const std::string now = title_of(pane);
        return now.rfind("kestrune: sample ", 0) == 0 && std::stoi(now.substr(17)) > shown_sample;
    })) << title_of(pane);
    EXPECT_TRUE(contains(pane.rows().at(1), "  of  3000")) << pane.capture();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(pane.wait_for_status(), 128 + SIGTERM);
    EXPECT_TRUE(wait_until([&] { return title_of(pane) == "the shell's title"; }))
        << title_of(pane);

    // A run to its normal end, and a run stopped by an error.
    struct row {
        const char* answers;
        const char* title_during;  // the last progress title, or nothing for none
    };
    const row runs[] = {
        {"x3\r2\r5\r0.5\r", "kestrune: sample 3 of 3"},
        {"x2\r3\r5\r-0.9\r-0.9\r-0.9\r", ""},  // no factor: the stop comes before any sample
    };
    for (const row& run : runs) {
        SCOPED_TRACE(run.answers);
        write_file(dir.file("answers"), run.answers);
        pane.tmux("pipe-pane -O -t main " + quoted("cat > " + dir.file("stream")));
        ASSERT_GT(pane.start_program("C.UTF-8", dir.file("answers")), 0);
        EXPECT_EQ(pane.wait_for_status(), 0);
        EXPECT_TRUE(wait_until([&] { return title_of(pane) == "the shell's title"; }))
            << title_of(pane);
        // The copy of what the pane received may lag behind the pane itself.
        EXPECT_TRUE(wait_until([&] { return contains(pane.file("stream"), "\x1b[23;0t"); }));
        pane.tmux("pipe-pane -t main");
        const std::string stream = read_file(dir.file("stream"));
        const std::size_t last_title = stream.rfind("\x1b]2;");
        if (*run.title_during == '\0') {
            EXPECT_EQ(last_title, std::string::npos);
        } else {
            ASSERT_NE(last_title, std::string::npos);
            EXPECT_EQ(stream.substr(last_title + 4, stream.find('\a', last_title) - last_title - 4),
                      run.title_during);
        }
        // Saved once, put back once, and the put-back last.
        EXPECT_EQ(stream.find("\x1b[22;0t"), stream.rfind("\x1b[22;0t"));
        EXPECT_NE(stream.rfind("\x1b[23;0t"), std::string::npos);
        EXPECT_GT(stream.rfind("\x1b[23;0t"), last_title == std::string::npos ? 0 : last_title);
    }
}

// kestrune > transcript, typed at the terminal: the dialogue shows on the terminal, and the
// transcript is the one that the same answers give as a redirected input.
TEST(TerminalOutputTest, OutputAloneRedirectedShowsTheScreenOnTheTerminal) {
    if (!terminal_pane::available()) GTEST_SKIP() << "tmux is not installed";
    temporary_directory dir;
    terminal_pane pane(dir);
    std::string command;
    for (const std::string& word : fixed_clock_command(KESTRUNE_BINARY))
        command += quoted(word) + " ";
    ASSERT_GT(pane.start(command + "> " + quoted(dir.file("transcript"))), 0);
    ASSERT_TRUE(wait_until([&] { return contains(pane.capture(), "Press any key to continue"); }))
        << pane.capture();
    pane.keys("x");
    ASSERT_TRUE(wait_until([&] {
        return contains(pane.capture(), "Enter the number of samples  :  ?");
    })) << pane.capture();
    pane.keys("2 Enter 3 Enter 5 Enter 0 . 5 Enter 0 . 3 Enter 0 . 2");
    ASSERT_TRUE(wait_until([&] {
        return contains(pane.capture(), "Population Correlation between X 2  and  X 3 :  ? 0.2");
    })) << pane.capture();
    pane.keys("Enter");
    ASSERT_EQ(pane.wait_for_status(), 0);
    EXPECT_EQ(pane.rows().at(1), "Sample 2  of  2") << pane.capture();
    EXPECT_EQ(pane.file("before"), pane.file("after"));

    temporary_directory redirected;
    process_options options;
    options.directory = redirected.path();
    options.input = "x2\r3\r5\r0.5\r0.3\r0.2\r";
    options.environment = fixed_clock_environment();
    const process_result result = run_process({KESTRUNE_BINARY}, options);
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(pane.file("transcript"), result.output);
    EXPECT_EQ(pane.file("data.out"), read_file(redirected.file("data.out")));
}

}  // namespace
}  // namespace kestrune::testing::terminal_output_test
