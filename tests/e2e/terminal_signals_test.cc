// The real program in a real terminal (a tmux pane of the test's own server) ended in every way
// it can end: termination and crash signals at the title screen, at a prompt and while cases
// are generated, a stop and continue at a prompt, a normal end and an error stop. Each time the
// terminal settings are as before, the cursor is visible, the shell sees the right status and
// the last screen stays above the shell's prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Polls until the condition holds; false after twenty seconds.
template <typename condition>
bool wait_until(condition holds) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The rows of a capture, the empty rows at the bottom left out.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Where the run is when the signal comes.
enum class moment { title, prompt, generation };

class ProgramInTerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        static int sessions = 0;
        socket_ =
            "kestrune-signals-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
        tmux("new-session -d -x 80 -y 25 -s main " +
             quoted("env -i PATH=/usr/bin:/bin HOME=/tmp TERM=screen PS1='$ ' bash --norc "
                    "--noprofile"));
        ASSERT_TRUE(wait_until([&] { return contains(capture(), "$"); }));
        // The subshell writes its own pid, then becomes the program: the pid is the program's.
        write_file(dir_.file("run.sh"),
                   "cd \"$(dirname \"$0\")\"\n"
                   "stty -g > before\n"
                   "(echo $BASHPID > pid.part && mv pid.part pid; "
                   "LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 exec \"$@\")\n"
                   "echo $? > status.part && mv status.part status\n"
                   "stty -g > after\n");
        type("ulimit -c 0; clear");
        ASSERT_TRUE(wait_until([&] { return lines_of(capture()).size() <= 1; }));
    }
    void TearDown() override {
        if (!socket_.empty()) tmux("kill-server");
    }

    std::string tmux(const std::string& arguments) {
        return run_command("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
    }
    void type(const std::string& text) {
        tmux("send-keys -t main -l " + quoted(text));
        tmux("send-keys -t main Enter");
    }
    // tmux key names, separated by blanks.
    void keys(const std::string& names) { tmux("send-keys -t main " + names); }
    std::string capture() { return tmux("capture-pane -p -t main"); }
    std::string pane_flag(const std::string& name) {
        return tmux("display -p -t main '#{" + name + "}'");
    }
    std::string file(const std::string& name) { return read_file(dir_.file(name)); }

    // Starts the program in the pane; the pid once it runs.
    pid_t start_program() {
        for (const char* name : {"pid", "status", "before", "after", "data.out", "stats.out"})
            std::remove(dir_.file(name).c_str());
        type("clear; bash " + dir_.file("run.sh") + " " + KESTRUNE_BINARY);
        EXPECT_TRUE(wait_until([&] { return !file("pid").empty(); }));
        return static_cast<pid_t>(std::stoi(file("pid").empty() ? "0" : file("pid")));
    }

    // Brings the run to the moment; false when it did not get there.
    bool reach(moment when) {
        if (!wait_until([&] { return contains(capture(), "Press any key to continue"); }))
            return false;
        if (when == moment::title) return true;
        keys("x");
        if (when == moment::prompt) {
            return wait_until([&] {
                return contains(capture(), "Enter the number of samples  :  ?") &&
                       pane_flag("cursor_flag") == "1\n";
            });
        }
        // 500 samples of 1000 cases of 10 variables, every correlation 0: a long run.
        std::string answers = "5 0 0 Enter 1 0 Enter 1 0 0 0 Enter";
        for (int pair = 0; pair < 45; ++pair)
            answers += " 0 Enter";
        keys(answers);
        return wait_until([&] { return file("data.out").size() > 4096; });
    }

    // The settings as before, the cursor visible, and the status the shell saw.
    void expect_handed_back(int status) {
        ASSERT_TRUE(wait_until([&] { return !file("after").empty(); })) << capture();
        EXPECT_EQ(file("before"), file("after"));
        EXPECT_EQ(pane_flag("cursor_flag"), "1\n");
        EXPECT_EQ(file("status"), std::to_string(status) + "\n");
    }

    temporary_directory dir_;
    std::string socket_;
};

// Every line of data.out complete: ten numbers and a line end.
void expect_whole_lines(const std::string& data) {
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
    std::size_t start = 0;
    int lines = 0;
    while (start < data.size()) {
        const std::size_t end = data.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::istringstream fields(data.substr(start, end - start));
        int count = 0;
        for (double value; fields >> value;)
            ++count;
        EXPECT_TRUE(fields.eof()) << "line " << lines;
        EXPECT_EQ(count, 10) << "line " << lines;
        start = end + 2;
        ++lines;
    }
}

TEST_F(ProgramInTerminalTest, SignalsEndTheRunByThatSignalWithTheTerminalHandedBack) {
    struct row {
        moment when;
        const char* where;
    };
    const row moments[] = {
        {moment::title, "title screen"},
        {moment::prompt, "prompt"},
        {moment::generation, "generation"},
    };
    for (const row& at : moments) {
        for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV}) {
            SCOPED_TRACE(std::string(at.where) + ", " + ::strsignal(signal_number));
            const pid_t pid = start_program();
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(reach(at.when)) << capture();
            ASSERT_EQ(::kill(pid, signal_number), 0);
            expect_handed_back(128 + signal_number);
            if (at.when == moment::generation) expect_whole_lines(file("data.out"));
        }
    }
}

TEST_F(ProgramInTerminalTest, StopAtAPromptGivesTheTerminalBackUntilContinued) {
    const pid_t pid = start_program();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reach(moment::prompt)) << capture();
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    auto state = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, letter;
        stat >> pid_field >> name >> letter;
        return letter;
    };
    ASSERT_TRUE(wait_until([&] { return state() == "T"; }));
    const std::string tty = lines_of(pane_flag("pane_tty")).at(0);
    EXPECT_TRUE(wait_until([&] { return run_command("stty -g -F " + tty) == file("before"); }));
    EXPECT_EQ(pane_flag("cursor_flag"), "1\n");

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return run_command("stty -g -F " + tty) != file("before"); }));
    // The entry goes on where it was: typed keys are echoed after the prompt.
    keys("2 7");
    EXPECT_TRUE(wait_until([&] {
        return contains(capture(), "Enter the number of samples  :  ? 27");
    })) << capture();
    keys("C-c");
    ASSERT_TRUE(wait_until([&] { return contains(capture(), "Hit any key to return to system"); }));
    for (int tries = 0; tries < 50 && file("status").empty(); ++tries) {
        keys("q");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect_handed_back(0);
}

// The last screen stays, and the shell's prompt comes on the row below its last text.
TEST_F(ProgramInTerminalTest, EndsLeaveTheLastScreenAboveTheShellPrompt) {
    struct row {
        const char* name;
        const char* answers;     // tmux key names after the title screen's key
        bool key_wait;           // the stop's "Hit any key to return to system"
        const char* last_text;   // the start of the last row of text the run leaves
        const char* also_shown;  // further up on the same screen
    };
    const row ends[] = {
        {"normal end", "1 Enter 2 Enter 5 Enter 0 . 5 Enter", false,
         "r X 1 X 2  = ", "Sample 1  of  1"},
        // One case: the standard deviation divides 0 by 0. The report starts below the status
        // line, over the dialogue's first rows; the correlation prompt stays the last text.
        {"error stop", "1 Enter 2 Enter 1 Enter 0 . 5 Enter", true,
         "Population Correlation between X 1  and  X 2 :  ? 0.5",
         "Overflow in module KESTRUNE at address "},
    };
    for (const row& end : ends) {
        SCOPED_TRACE(end.name);
        ASSERT_GT(start_program(), 0);
        ASSERT_TRUE(reach(moment::title));
        keys("x");
        ASSERT_TRUE(wait_until([&] { return contains(capture(), "number of samples"); }));
        keys(end.answers);
        if (end.key_wait) {
            ASSERT_TRUE(
                wait_until([&] { return contains(capture(), "Hit any key to return to system"); }));
            for (int tries = 0; tries < 50 && file("status").empty(); ++tries) {
                keys("q");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        expect_handed_back(0);
        std::vector<std::string> shown;
        ASSERT_TRUE(wait_until([&] {
            shown = lines_of(capture());
            return !shown.empty() && shown.back() == "$";
        })) << capture();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[shown.size() - 2].rfind(end.last_text, 0), 0u) << capture();
        EXPECT_TRUE(contains(capture(), end.also_shown)) << capture();
    }
}

}  // namespace
}  // namespace kestrune::testing
