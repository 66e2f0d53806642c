// For tests in a real terminal: a tmux server of the test's own with one pane (80 x 25 unless
// asked otherwise) running a plain shell, and a script that runs the program (or a probe) there,
// recording the terminal settings before and after, its pid and the exit status the shell saw.
#pragma once

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_process.h"

namespace kestrune::testing {

inline std::string run_command(const std::string& command) {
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

inline std::string quoted(const std::string& text) {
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
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class terminal_pane {
  public:
    static bool available() { return !run_command("command -v tmux").empty(); }

    // The shell has no line editing, so that everything it writes to the pane is plain text.
    // The server's socket is in the directory: no other server can have it, as one named after
    // the pid could (a leaked server of an ended process whose pid came round again).
    explicit terminal_pane(const temporary_directory& dir, int columns = 80, int rows = 25)
        : dir_(dir), socket_(dir.file("tmux.socket")) {
        tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " -s main " +
             quoted("env -i PATH=/usr/bin:/bin HOME=/tmp TERM=screen PS1='$ ' bash --norc "
                    "--noprofile --noediting"));
        wait_until([&] { return contains(capture(), "$"); });
        // The subshell writes its own pid, then becomes the program: the pid is the program's.
        write_file(dir_.file("run.sh"),
                   "cd \"$(dirname \"$0\")\"\n"
                   "stty -g < /dev/tty > before\n"
                   "(echo $BASHPID > pid.part && mv pid.part pid; "
                   "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 exec \"$@\")\n"
                   "echo $? > status.part && mv status.part status\n"
                   "stty -g < /dev/tty > after\n");
        type("ulimit -c 0");
    }
    ~terminal_pane() { tmux("kill-server"); }
    terminal_pane(const terminal_pane&) = delete;
    terminal_pane& operator=(const terminal_pane&) = delete;

    std::string tmux(const std::string& arguments) {
        return run_command("tmux -S " + testing::quoted(socket_) + " -f /dev/null " + arguments +
                           " 2>/dev/null");
    }
    // A command line for the shell.
    void type(const std::string& text) {
        tmux("send-keys -t main -l " + quoted(text));
        tmux("send-keys -t main Enter");
    }
    // tmux key names, separated by blanks; with hex set, bytes in hexadecimal.
    void keys(const std::string& names, bool hex = false) {
        tmux(std::string("send-keys -t main ") + (hex ? "-H " : "") + names);
    }
    // The pane's text; with attributes set, with the escape sequences of its colours and styles.
    std::string capture(bool attributes = false) {
        return tmux(std::string("capture-pane -p -t main") + (attributes ? " -e" : ""));
    }
    // The pane's terminal device.
    std::string tty() {
        std::string path = tmux("display -p -t main '#{pane_tty}'");
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        return path;
    }
    // Every row of the pane, the empty ones at the bottom included; rows()[0] is row 1.
    std::vector<std::string> rows() {
        std::vector<std::string> result;
        std::istringstream stream(capture());
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    }
    // The cursor as row and column from 1, and whether it is shown.
    int cursor_row() { return std::stoi(pane_flag("cursor_y")) + 1; }
    int cursor_column() { return std::stoi(pane_flag("cursor_x")) + 1; }
    bool cursor_shown() { return pane_flag("cursor_flag") == "1\n"; }
    // The window takes the new size, as when a person drags its corner.
    void resize(int columns, int rows) {
        tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    std::string pane_flag(const std::string& name) {
        return tmux("display -p -t main '#{" + name + "}'");
    }
    std::string file(const std::string& name) const { return read_file(dir_.file(name)); }

    // Clears the pane and starts the program in the locale, its input from the file when one is
    // named; the pid once it runs, 0 when it did not start.
    pid_t start_program(const std::string& locale = "C.UTF-8", const std::string& input = "") {
        return start(KESTRUNE_BINARY, locale, input);
    }

    // The same for a command: a program with its arguments, as the shell reads them.
    pid_t start(const std::string& command, const std::string& locale = "C.UTF-8",
                const std::string& input = "") {
        for (const char* name : {"pid", "status", "before", "after", "data.out", "stats.out"})
            std::remove(dir_.file(name).c_str());
        type("clear; LC_ALL=" + locale + " bash " + dir_.file("run.sh") + " " + command +
             (input.empty() ? "" : " < " + quoted(input)));
        pid_t pid = 0;
        wait_until([&] { return (pid = recorded_pid()) > 0; });
        return pid;
    }

    // Answers the stop's key wait until the run has ended; the run's exit status, -1 when it
    // did not end.
    int end_key_wait() {
        for (int tries = 0; tries < 50 && file("status").empty(); ++tries) {
            keys("q");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return wait_for_status();
    }

    // The exit status as the shell saw it once the settings after are recorded; -1 when the run
    // did not end.
    int wait_for_status() {
        if (!wait_until([&] { return !file("after").empty(); })) return -1;
        return std::stoi(file("status"));
    }

  private:
    // The pid in the file, read once; 0 until it holds a whole line of digits. The run script
    // renames it into place, so it is whole once there, but a line end is asked all the same.
    pid_t recorded_pid() const {
        const std::string text = file("pid");
        if (text.size() < 2 || text.back() != '\n') return 0;
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size() - 1, pid);
        if (error != std::errc() || end != text.data() + text.size() - 1) return 0;
        return pid;
    }

    const temporary_directory& dir_;
    std::string socket_;
};

}  // namespace kestrune::testing
