// A study spread over two machines with parallel --sshlogin: an ssh server of this machine's own
// (Debian openssh-server) on a port of the test's, a key made for the test, and two host names
// that reach it, each taking the plan's runs in a directory both share. Every run's directory
// is byte for byte the same run made alone. Where sshd cannot start here, the test says why
// and skips.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run/run_support.h"

extern char** environ;

namespace kestrune::testing::several_hosts_test {
namespace {

bool port_answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// sshd in the foreground on a loopback port, ended by the destructor.
class ssh_server {
  public:
    explicit ssh_server(const std::string& dir) : dir_(dir) {}
    ~ssh_server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ssh_server(const ssh_server&) = delete;
    ssh_server& operator=(const ssh_server&) = delete;

    // The reason it could not start, or empty once it answers on its port.
    std::string start() {
        if (::geteuid() == 0) std::filesystem::create_directories("/run/sshd");
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = 20000 + static_cast<int>((::getpid() * 7 + attempt * 977) % 40000);
            if (port_answers(port_)) continue;
            write_file(dir_ + "/sshd_config", "Port " + std::to_string(port_) +
                                                  "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
                                                  "/host_key\nAuthorizedKeysFile " + dir_ +
                                                  "/authorized_keys\nPidFile none\nUsePAM no\n"
                                                  "StrictModes no\nPasswordAuthentication no\n"
                                                  "KbdInteractiveAuthentication no\n"
                                                  "PermitRootLogin prohibit-password\n");
            std::vector<std::string> words = {"/usr/sbin/sshd",      "-D", "-f",
                                              dir_ + "/sshd_config", "-E", dir_ + "/sshd.log"};
            std::vector<char*> argv = pointers_to(words);
            if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
                return "sshd cannot be started";
            for (int wait = 0; wait < 100; ++wait) {
                if (port_answers(port_)) return "";
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        const auto log = lines_of(read_file(dir_ + "/sshd.log"));
        return "sshd does not answer here" + (log.empty() ? "" : ": " + log.back());
    }

    int port() const { return port_; }

  private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = 0;
};

TEST(SeveralHostsTest, PlanSpreadOverTwoHostsGivesEachRunAsMadeAlone) {
    if (!std::filesystem::exists("/usr/sbin/sshd"))
        GTEST_SKIP() << "no /usr/sbin/sshd (Debian openssh-server)";
    temporary_directory keys;
    const process_result made_keys = run_process(
        {"/bin/sh", "-c",
         "ssh-keygen -q -t ed25519 -N '' -f host_key && ssh-keygen -q -t ed25519 -N '' -f "
         "user_key && cp user_key.pub authorized_keys"},
        {keys.path(), "", {}, 30.0});
    ASSERT_EQ(made_keys.exit_status, 0) << made_keys.output;
    ssh_server server(keys.path());
    const std::string why = server.start();
    if (!why.empty()) GTEST_SKIP() << why;
    // Two host names for the one server: parallel keeps a login for each.
    write_file(keys.file("ssh_config"),
               "Host host-a host-b\n  HostName 127.0.0.1\n  Port " + std::to_string(server.port()) +
                   "\n  IdentityFile " + keys.file("user_key") +
                   "\n  IdentitiesOnly yes\n  StrictHostKeyChecking no\n"
                   "  UserKnownHostsFile /dev/null\n  BatchMode yes\n  LogLevel ERROR\n");

    // A user whose account has no login shell cannot run commands over ssh at all.
    const process_result login =
        run_process({"/bin/sh", "-c", "ssh -F \"$0\" host-a true 2>&1", keys.file("ssh_config")},
                    {keys.path(), "", {}, 30.0});
    if (login.exit_status != 0)
        GTEST_SKIP() << "this user cannot log in over ssh here: "
                     << (lines_of(login.output).empty() ? "" : lines_of(login.output).back());

    temporary_directory shared;
    write_file(shared.file("duo.csv"),
               "samples,variables,cases,structure,replications\n"
               "2,3,10,ar1:0.5,3\n2,3,20,\"toeplitz:0.4,0.1\",3\n");
    const std::string bin = std::filesystem::path(RUN_BINARY).parent_path().string();
    const process_result spread = run_process(
        {"/bin/sh", "-c",
         "PATH=\"$0:$PATH\"; kestrune-run --plan duo.csv > plan.txt && parallel --env PATH "
         "--ssh \"ssh -F $1\" --sshlogin 1/host-a,1/host-b --workdir \"$PWD\" --joblog jobs.log "
         "< plan.txt",
         bin, keys.file("ssh_config")},
        {shared.path(), "", {}, 120.0});
    ASSERT_EQ(spread.exit_status, 0) << spread.output;

    // Both hosts took runs: the job log's second column.
    std::vector<std::string> hosts;
    for (const std::string& job : lines_of(read_file(shared.file("jobs.log")))) {
        const std::size_t tab = job.find('\t');
        hosts.push_back(job.substr(tab + 1, job.find('\t', tab + 1) - tab - 1));
    }
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "host-a") +
                  std::count(hosts.begin(), hosts.end(), "host-b"),
              6)
        << read_file(shared.file("jobs.log"));
    EXPECT_GT(std::count(hosts.begin(), hosts.end(), "host-a"), 0);
    EXPECT_GT(std::count(hosts.begin(), hosts.end(), "host-b"), 0);

    const std::vector<std::string> plan = lines_of(read_file(shared.file("plan.txt")));
    ASSERT_EQ(plan.size(), 6u);
    temporary_directory alone;
    for (const std::string& line : plan) {
        const process_result one = run_process({"/bin/sh", "-c", "PATH=\"$0:$PATH\"; " + line, bin},
                                               {alone.path(), "", {}, 60.0});
        ASSERT_EQ(one.exit_status, 0) << line << "\n" << one.output;
    }
    int compared = 0;
    for (const auto& run : std::filesystem::directory_iterator(alone.file("duo"))) {
        for (const auto& file : std::filesystem::directory_iterator(run.path())) {
            const std::string name =
                run.path().filename().string() + "/" + file.path().filename().string();
            EXPECT_EQ(read_file(shared.file("duo/" + name)), read_file(file.path().string()))
                << name;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 6 * 4);
}

}  // namespace
}  // namespace kestrune::testing::several_hosts_test
