// Every output of both companions (--svg, --csv, --record, --cases-csv) in every situation a
// hostile user or a full disk makes: each is written whole, or fails with exit status 1 and a
// message, the old file left as it was and no temporary file left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

const std::string three_stats =
    std::string(KESTRUNE_SOURCE_DIR) + "/examples/expected/three-variables/stats.out";

// One output: the command that writes it to $P, in a directory with stats.out and w/.
struct output_kind {
    const char* option;
    std::string command;
};

const output_kind outputs[] = {
    {"--svg", std::string("'") + SUMMARY_BINARY + "' --corr 0.5,0.3,0.2 --svg \"$P\" stats.out"},
    {"--csv", std::string("'") + SUMMARY_BINARY + "' --csv \"$P\" stats.out"},
    {"--record", std::string("'") + RUN_BINARY +
                     "' --samples 2 --variables 3 --cases 10 --corr 0.5,0.3,0.2 --seed 1 "
                     "--dir w --record \"$P\""},
    {"--cases-csv", std::string("'") + RUN_BINARY +
                        "' --samples 2 --variables 3 --cases 10 --corr 0.5,0.3,0.2 --seed 1 "
                        "--dir w --cases-csv \"$P\""},
};

// How GoogleTest names the output in a test's name.
void PrintTo(const output_kind& out, std::ostream* os) {
    *os << out.option;
}

enum class need { nothing, root, mounting, unprivileged_user };
enum class ending { whole, fails };

struct situation {
    const char* name;
    need needs;
    const char* setup;   // shell, in the directory, as root when root runs the test
    const char* target;  // $P
    ending expected;
    const char* result;  // the file that holds the text afterwards (whole), or the old one
    const char* after;   // shell whose output must be the same after as before: the state kept
};

// `old` is the old file's text; t/ is the target's directory.
const situation situations[] = {
    {"a full tmpfs", need::mounting,
     "mount -t tmpfs -o size=64k kestrune-test t && printf old > t/out && "
     "{ cat /dev/zero > t/fill 2>/dev/null || true; }",
     "t/out", ending::fails, "t/out", "ls -A t"},
    {"a directory that cannot be written", need::unprivileged_user,
     "printf old > t/out && chmod 666 t/out && chmod 555 t", "t/out", ending::fails, "t/out",
     "ls -A t"},
    {"a failing rename (a file mounted over the target)", need::mounting,
     "printf old > t/out && printf old > over && mount --bind over t/out", "t/out", ending::fails,
     "t/out", "ls -A t"},
    {"a directory that does not exist", need::nothing, "", "none/out", ending::fails, nullptr,
     "ls -A t; ls -d none"},
    // As root a node of its own: a writer that replaced the device would replace the system's.
    {"a full device (/dev/full)", need::nothing,
     "if [ $(id -u) = 0 ]; then mknod t/full c 1 7; else ln -s /dev/full t/full; fi", "t/full",
     ending::fails, nullptr, "stat -L -c %F:%t:%T t/full; ls -A t"},
    {"a device node (/dev/null)", need::root, "mknod t/out c 1 3", "t/out", ending::whole, nullptr,
     "stat -c %F:%t:%T t/out; ls -A t"},
    {"a FIFO with a reader", need::nothing, "mkfifo t/out && { cat t/out > got & }", "t/out",
     ending::whole, "got", "stat -c %F t/out; ls -A t"},
    {"a symlink to a missing file", need::nothing, "ln -s new t/out", "t/out", ending::whole,
     "t/new", "readlink t/out"},
    {"links and files planted at guessable names in a sticky directory", need::nothing,
     // In one process, so that the next process ids are still free: a link or a file of
     // another user at each name of the form FILE.tmp.PID for the next 400 ids.
     "chmod 1777 t && printf secret > victim && python3 -c \"import os\n"
     "n = int(open('/proc/sys/kernel/ns_last_pid').read())\n"
     "for k in range(n, n + 400):\n"
     "    name = 't/out.tmp.%d' % k\n"
     "    if k % 2: os.symlink('../victim', name)\n"
     "    else: open(name, 'w').write('planted')\n"
     "    if os.geteuid() == 0: os.lchown(name, 65534, 65534)\"",
     "t/out", ending::whole, "t/out",
     "cat victim; ls -A t | grep -v '^out$'; stat -c %u t/out 2>/dev/null || id -u"},
    {"an existing file of another owner", need::root,
     "printf old > t/out && chown 65534:65534 t/out && chmod 640 t/out", "t/out", ending::whole,
     "t/out", "stat -c %u:%g:%a t/out; ls -A t"},
    {"an existing private file", need::nothing, "printf old > t/out && chmod 600 t/out", "t/out",
     ending::whole, "t/out", "stat -c %u:%g:%a t/out; ls -A t"},
    {"a file with a second link", need::nothing, "printf old > t/out && ln t/out t/hard", "t/out",
     ending::whole, "t/hard", "stat -c %h:%i t/out; ls -A t"},
};

bool works(const std::vector<std::string>& argv) {
    process_options options;
    options.timeout_seconds = 20;
    return run_process(argv, options).exit_status == 0;
}

std::optional<std::string> missing(need what) {
    switch (what) {
        case need::nothing:
            return std::nullopt;
        case need::root:
            if (::geteuid() != 0) return "needs root (mknod, chown)";
            return std::nullopt;
        case need::mounting:
            if (!tmpfs_can_be_mounted_here())
                return "no tmpfs can be mounted in a private mount namespace here";
            return std::nullopt;
        case need::unprivileged_user: {
            if (::geteuid() != 0) return std::nullopt;
            static const bool can = works(
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
                 "-c", "test -x \"$0\" && test -x \"$1\"", RUN_BINARY, SUMMARY_BINARY});
            if (!can) return "the companions cannot be run as an unprivileged user here";
            return std::nullopt;
        }
    }
    return std::nullopt;
}

struct row_result {
    int status = 0;
    std::string output;     // the command's standard output and error
    std::string result;     // the text of the situation's result file afterwards
    std::string before;     // the situation's `after` state before the command
    std::string after;      //   and after it
    std::string temporary;  // names in t/ that begin with a dot
};

// A fresh directory for one output in one situation: stats.out, w/ (for the run's files) and
// t/, the situation made, the command run (as nobody where the situation needs it), the
// state read back, all in one shell, inside a private mount namespace when it mounts.
row_result run_row(const output_kind& out, const situation& s, const std::string& dir) {
    std::filesystem::create_directories(dir + "/t");
    std::filesystem::create_directories(dir + "/w");
    std::filesystem::copy_file(three_stats, dir + "/stats.out");
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir + "/w").c_str(), 0777);
    const bool as_nobody = s.needs == need::unprivileged_user && ::geteuid() == 0;
    const std::string as =
        as_nobody ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string result = s.result ? s.result : "/dev/null";
    const std::string script = std::string("set -e; ") + (*s.setup ? s.setup : ":") +
                               "; set +e; (" + s.after + ") > before.state 2>&1; P='" + s.target +
                               "'; " + as + out.command +
                               " > command.out 2>&1; echo $? > status; wait; cat " + result +
                               " > result.text 2>/dev/null; (" + s.after +
                               ") > after.state 2>&1; ls -A t | grep '^\\.' > temporary.names; "
                               "chmod 755 t 2>/dev/null; exit 0";
    std::vector<std::string> argv = {"/bin/sh", "-c", script};
    if (s.needs == need::mounting) argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script};
    process_options options;
    options.directory = dir;
    options.timeout_seconds = 60;
    const process_result ran = run_process(argv, options);
    row_result r;
    r.status = ran.exit_status == 0 ? std::stoi(read_file(dir + "/status")) : -1;
    r.output = read_file(dir + "/command.out");
    r.result = read_file(dir + "/result.text");
    r.before = read_file(dir + "/before.state");
    r.after = read_file(dir + "/after.state");
    r.temporary = read_file(dir + "/temporary.names");
    return r;
}

// One test per output, so that the four run side by side.
class OutputFaultsTest : public ::testing::TestWithParam<output_kind> {};

TEST_P(OutputFaultsTest, IsWrittenWholeOrFailsWithStatusOneAndLeavesNothingBehind) {
    const output_kind& out = GetParam();
    temporary_directory base;
    ::chmod(base.path().c_str(), 0755);
    // The text the output has when nothing goes wrong, in a directory laid out alike.
    const situation plain = {"", need::nothing, "", "t/out", ending::whole, "t/out", "true"};
    const row_result reference = run_row(out, plain, base.file("reference"));
    ASSERT_EQ(reference.status, 0) << out.option << "\n" << reference.output;
    ASSERT_GT(reference.result.size(), 100u) << out.option;
    int k = 0;
    for (const situation& s : situations) {
        const std::string row = std::string(out.option) + " to " + s.name;
        if (const std::optional<std::string> why = missing(s.needs)) {
            std::printf("skipped: %s: %s\n", row.c_str(), why->c_str());
            continue;
        }
        const row_result r = run_row(out, s, base.file("row" + std::to_string(++k)));
        EXPECT_EQ(r.temporary, "") << row;
        if (s.expected == ending::whole) {
            EXPECT_EQ(r.status, 0) << row << "\n" << r.output;
            if (s.result) {
                EXPECT_TRUE(r.result == reference.result)
                    << row << ": " << r.result.size() << " bytes, not " << reference.result.size();
            }
        } else {
            EXPECT_EQ(r.status, 1) << row << "\n" << r.output;
            EXPECT_NE(r.output.find("cannot write"), std::string::npos) << row << r.output;
            if (s.result) {
                EXPECT_EQ(r.result, "old") << row;
            }
        }
        EXPECT_EQ(r.after, r.before) << row;
    }
}

std::string output_name(const ::testing::TestParamInfo<output_kind>& info) {
    std::string name;
    for (const char* c = info.param.option; *c; ++c)
        if (*c != '-') name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, OutputFaultsTest, ::testing::ValuesIn(outputs), output_name);

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// The cases CSV fills its disk in the middle of the run: the rows that could not be written are
// reported with status 1, and the old file stays (it was once cut in a number and renamed in).
TEST(CasesCsvFaultsTest, ACasesCsvThatFillsItsDiskDuringTheRunFailsAndKeepsTheOldFile) {
    if (const std::optional<std::string> why = missing(need::mounting)) GTEST_SKIP() << *why;
    temporary_directory dir;
    const std::string script =
        "mkdir t && mount -t tmpfs -o size=64k kestrune-test t && printf old > t/c.csv && '" +
        std::string(RUN_BINARY) +
        "' --samples 50 --variables 3 --cases 1000 --corr 0.5,0.3,0.2 --seed 1 --quiet "
        "--cases-csv t/c.csv > out 2>&1; echo $? > status; cat t/c.csv > kept; ls -A t > names";
    process_options options;
    options.directory = dir.path();
    ASSERT_EQ(run_process({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}, options).exit_status,
              0);
    const std::string out = read_file(dir.file("out"));
    EXPECT_EQ(read_file(dir.file("status")), "1\n") << out;
    EXPECT_NE(out.find("cannot write t/c.csv: No space left on device"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir.file("kept")), "old");
    EXPECT_EQ(read_file(dir.file("names")), "c.csv\n");
    // The run itself went on to its end: its last block is whole.
    const std::string stats = read_file(dir.file("stats.out"));
    ASSERT_GT(stats.size(), 59u);
    EXPECT_EQ(stats.substr(stats.size() - 59), std::string(55, '*') + "\r\n\r\n");
}

}  // namespace
}  // namespace kestrune::testing
