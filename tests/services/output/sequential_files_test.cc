#include "services/output/sequential_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/output/print_statement.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

void append_line(const std::string& path, const std::string& text) {
    open_for_append(path, 1);
    select_file(1);
    print_text(text);
    print_line_end();
    close_file(1);
}

TEST(SequentialFilesTest, CreatesMissingFileAndAppendsAfterEarlierContent) {
    temporary_directory dir;
    const std::string path = dir.file("data.out");
    append_line(path, "first");
    EXPECT_EQ(read_file(path), "first\r\n");
    append_line(path, "second");
    EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
    EXPECT_FALSE(file_is_open(1));
    close_file(1);  // not open: passed over
    EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
}

TEST(SequentialFilesTest, WritePositionFollowsTheTail) {
    const std::string text = "new\r\n";
    const std::string far_mark = "\x1a" + std::string(500, 'x');
    struct row {
        const char* what;
        std::string before;
        std::string after;
    };
    const row rows[] = {
        {"empty", "", text},
        {"no final line end", "abc", "abc" + text},
        {"byte 26 as the last byte", "line\r\n\x1a", "line\r\n" + text},
        // Overwritten only as far as the new text reaches; the rest stays.
        {"byte 26 followed by other bytes",
         "line\r\n\x1a"
         "0123456789",
         "line\r\n" + text + "456789"},
        {"first of two bytes 26",
         "ab\x1a"
         "cd\x1a"
         "ef",
         "ab" + text + "f"},
        {"byte 26 first of the last 128 bytes", "\x1a" + std::string(127, 'y'),
         text + std::string(123, 'y')},
        {"byte 26 just before the last 128 bytes", "\x1a" + std::string(128, 'y'),
         "\x1a" + std::string(128, 'y') + text},
        {"byte 26 far from the end", far_mark, far_mark + text},
    };
    for (const row& r : rows) {
        temporary_directory dir;
        const std::string path = dir.file("data.out");
        write_file(path, r.before);
        open_for_append(path, 1);
        select_file(1);
        print_text("new");
        print_line_end();
        close_file(1);
        EXPECT_EQ(read_file(path), r.after) << r.what;
    }
}

// Every open reads the tail again: another program's byte 26, added in between, takes the next
// line, also when the file was replaced by one of the same size.
TEST(SequentialFilesTest, FileChangedSinceTheLastCloseIsReadAgain) {
    temporary_directory dir;
    const std::string path = dir.file("data.out");
    append_line(path, "first");
    write_file(path, read_file(path) + "\x1a");
    append_line(path, "second");
    EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
    const std::string same_size = std::string(14, 'x') + "\x1a";
    write_file(dir.file("other"), same_size);
    std::filesystem::rename(dir.file("other"), path);
    append_line(path, "third");
    EXPECT_EQ(read_file(path), std::string(14, 'x') + "third\r\n");
}

// A byte 26 before this process's own last line can only have been appended by a program that
// takes no lock while that line was being written: it is passed over, and the line stays. One
// after the line, or in place of it, takes the next line.
TEST(SequentialFilesTest, AByte26BeforeTheOwnLastLineIsPassedOver) {
    struct row {
        const char* what;
        std::string changed;  // the file after "first", as another program left it
        std::string after;
    };
    const row rows[] = {
        {"byte 26 just before the line",
         "x\x1a"
         "first\r\n",
         "x\x1a"
         "first\r\nsecond\r\n"},
        {"byte 26 after the line", "first\r\nx\x1a", "first\r\nxsecond\r\n"},
        {"the line overwritten with bytes 26", std::string(7, '\x1a'), "second\r\n"},
    };
    for (const row& r : rows) {
        temporary_directory dir;
        const std::string path = dir.file("data.out");
        append_line(path, "first");
        write_file(path, r.changed);
        append_line(path, "second");
        EXPECT_EQ(read_file(path), r.after) << r.what;
    }
}

// A text longer than the buffer (more than any sample's lines) reaches the file in full pieces
// while it is open, the rest at the close, each where the previous one ended.
TEST(SequentialFilesTest, LongStatementsLandCompleteInFullPieces) {
    constexpr auto piece = static_cast<std::size_t>(file_buffer_capacity);
    temporary_directory dir;
    const std::string path = dir.file("data.out");
    write_file(path,
               "head\x1a"
               "old tail");
    std::string long_item;
    for (std::size_t k = 0; k < 2 * piece + 300; ++k)
        long_item += static_cast<char>('a' + k % 26);
    open_for_append(path, 1);
    select_file(1);
    print_text(long_item);
    print_line_end();
    for (int k = 0; k < 700; ++k) {
        select_file(1);
        print_text(k % 2 == 0 ? "p" : "");
        print_text("q");
        end_statement();
    }
    std::string expected = "head" + long_item + "\r\n";
    for (int k = 0; k < 700; ++k)
        expected += k % 2 == 0 ? "pq" : "q";
    const std::size_t full_pieces = (expected.size() - 4) / piece * piece;
    EXPECT_EQ(read_file(path), expected.substr(0, 4 + full_pieces));
    close_file(1);
    EXPECT_EQ(read_file(path), expected);
}

TEST(SequentialFilesTest, CloseAllFilesWritesOutEveryFile) {
    temporary_directory dir;
    open_for_append(dir.file("data.out"), 1);
    open_for_append(dir.file("stats.out"), 7);
    select_file(1);
    print_text("one");
    end_statement();
    select_file(7);
    print_text("seven");
    end_statement();
    close_all_files();
    EXPECT_FALSE(file_is_open(1));
    EXPECT_FALSE(file_is_open(7));
    EXPECT_EQ(read_file(dir.file("data.out")), "one");
    EXPECT_EQ(read_file(dir.file("stats.out")), "seven");
}

// The stops seen from outside: the report alone on the output, exit status 0, and what
// data.out holds afterwards.
struct probe_outcome {
    std::string message;  // the message of the one report line, or the whole output otherwise
    int exit_status;
};

probe_outcome run_probe(const std::vector<std::string>& prefix, const std::string& mode,
                        const std::string& directory) {
    std::vector<std::string> argv = prefix;
    argv.push_back(FILE_PROBE);
    argv.push_back(mode);
    process_options options;
    options.directory = directory;
    options.timeout_seconds = 20;
    const process_result result = run_process(argv, options);
    const std::string tail = " in module KESTRUNE at address ";
    const std::size_t at = result.output.find(tail);
    const bool one_report = result.output.rfind("\r\n", 0) == 0 && at != std::string::npos &&
                            result.output.size() == at + tail.size() + 9 + 2;
    return {one_report ? result.output.substr(2, at - 2) : result.output, result.exit_status};
}

const std::vector<std::string> no_prefix = {};

// Permission bits do not stop root: such cases run the probe as the unprivileged "nobody".
std::vector<std::string> unprivileged_prefix() {
    if (::geteuid() != 0) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

bool probe_runs_unprivileged(const std::string& directory) {
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) return false;
    const probe_outcome outcome = run_probe(unprivileged_prefix(), "none", directory);
    return outcome.exit_status == 0 && outcome.message == "completed\n";
}

void bind_socket(const std::string& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
}

TEST(SequentialFilesTest, FailuresStopWithTheirMessageAndKeepEarlierContent) {
    const std::string earlier = "earlier\r\n";
    struct row {
        const char* what;
        std::function<void(const temporary_directory&)> prepare;
        const char* mode;
        bool unprivileged;
        const char* message;
        std::optional<std::string> data_out;  // what data.out holds afterwards
    };
    const row rows[] = {
        {"read-only file",
         [&](const temporary_directory& dir) {
             write_file(dir.file("data.out"), earlier);
             ::chmod(dir.file("data.out").c_str(), 0444);
         },
         "append", true, "Path/File access error", earlier},
        {"directory that takes no new entry",
         [](const temporary_directory& dir) { ::chmod(dir.path().c_str(), 0555); }, "append", true,
         "Path/File access error", std::nullopt},
        {"directory of that name",
         [](const temporary_directory& dir) { ::mkdir(dir.file("data.out").c_str(), 0755); },
         "append", false, "Path/File access error", std::nullopt},
        {"device that takes nothing",
         [](const temporary_directory& dir) {
             ::symlink("/dev/full", dir.file("data.out").c_str());
         },
         "append", false, "Disk full", std::nullopt},
        {"link into a missing directory",
         [](const temporary_directory& dir) {
             ::symlink("missing/data.out", dir.file("data.out").c_str());
         },
         "append", false, "Path not found", std::nullopt},
        // The line is taken only up to the limit, while it is written; what
        // of it landed is taken back.
        {"file size limit",
         [&](const temporary_directory& dir) { write_file(dir.file("data.out"), earlier); },
         "append_long_limited", false, "Disk full", earlier},
        {"socket of that name",
         [](const temporary_directory& dir) { bind_socket(dir.file("data.out")); }, "append", false,
         "Device unavailable", std::nullopt},
        // The probe's standard input is a pipe: written to, it would feed the program itself.
        {"link to the program's own standard input",
         [](const temporary_directory& dir) {
             ::symlink("/proc/self/fd/0", dir.file("data.out").c_str());
         },
         "append", false, "Path/File access error", std::nullopt},
        {"FIFO without a reader",
         [](const temporary_directory& dir) { ::mkfifo(dir.file("data.out").c_str(), 0644); },
         "append", false, "Device unavailable", std::nullopt},
        {"same number opened twice",
         [&](const temporary_directory& dir) { write_file(dir.file("data.out"), earlier); },
         "same_number_twice", false, "File already open", earlier},
        {"same name opened twice",
         [&](const temporary_directory& dir) { write_file(dir.file("data.out"), earlier); },
         "same_name_twice", false, "File already open", earlier},
        {"same name open beyond a closed number",
         [&](const temporary_directory& dir) { write_file(dir.file("data.out"), earlier); },
         "same_name_past_a_closed_number", false, "File already open", earlier},
        {"select of a closed number", [](const temporary_directory&) {}, "select_closed", false,
         "Bad file name or number", std::nullopt},
        // The stop closes the open file, which writes out what the buffer held.
        {"arithmetic fault while the file is open",
         [&](const temporary_directory& dir) { write_file(dir.file("data.out"), earlier); },
         "stop_while_open", false, "Division by zero", "earlier\r\nbuffered text"},
    };
    for (const row& r : rows) {
        temporary_directory dir;
        ::chmod(dir.path().c_str(), 0755);
        if (r.unprivileged && !probe_runs_unprivileged(dir.path())) {
            std::printf("skipped \"%s\": the probe cannot run as an unprivileged user\n", r.what);
            continue;
        }
        r.prepare(dir);
        const probe_outcome outcome =
            run_probe(r.unprivileged ? unprivileged_prefix() : no_prefix, r.mode, dir.path());
        EXPECT_EQ(outcome.message, r.message) << r.what;
        EXPECT_EQ(outcome.exit_status, 0) << r.what;
        if (r.data_out) {
            EXPECT_EQ(read_file(dir.file("data.out")), *r.data_out) << r.what;
        }
    }
}

// Another program's lease on the file refuses the open at once instead of holding the run until
// the lease is broken.
TEST(SequentialFilesTest, LeaseHeldByAnotherProgramIsPermissionDenied) {
    temporary_directory dir;
    const std::string path = dir.file("data.out");
    write_file(path, "earlier\r\n");
    // The breaking of the lease is signalled to its holder, this process.
    const sighandler_t previous = ::signal(SIGIO, SIG_IGN);
    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    if (::fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
        ::close(holder);
        ::signal(SIGIO, previous);
        GTEST_SKIP() << "no lease on this file system: " << std::strerror(errno);
    }
    const probe_outcome outcome = run_probe(no_prefix, "append", dir.path());
    ::fcntl(holder, F_SETLEASE, F_UNLCK);
    ::close(holder);
    ::signal(SIGIO, previous);
    EXPECT_EQ(outcome.message, "Permission denied");
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(read_file(path), "earlier\r\n");
}

}  // namespace
}  // namespace kestrune::testing
