// Runs a program as a child process with given standard input bytes, in a given directory,
// and collects its standard output and how it ended.
#pragma once

#include <string>
#include <vector>

namespace kestrune::testing {

struct process_result {
    std::string output;  // everything the child wrote to its standard output
    int exit_status;     // exit status, or -1 when it ended by a signal
    int signal_number;   // the signal that ended it, or 0
};

struct process_options {
    std::string directory = ".";           // working directory of the child
    std::string input;                     // bytes given on its standard input
    std::vector<std::string> environment;  // extra NAME=value entries, replacing inherited ones
    double timeout_seconds = 60.0;         // SIGKILL after this long
};

// The test's own environment with `extra` entries added, each replacing an inherited entry of
// the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// NUL-terminated pointers to the strings, as execve takes them; valid while `words` lives.
std::vector<char*> pointers_to(std::vector<std::string>& words);

process_result run_process(const std::vector<std::string>& argv, const process_options& options);

// A fresh empty directory under the test's temporary directory, removed by the destructor.
class temporary_directory {
  public:
    temporary_directory();
    ~temporary_directory();
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A temporary directory that is the working directory while it lives: made and entered by the
// constructor, left for the previous working directory and removed by the destructor. For tests
// of the units that write data.out and stats.out in the working directory.
class entered_temporary_directory : public temporary_directory {
  public:
    entered_temporary_directory();
    ~entered_temporary_directory();

  private:
    std::string previous_;
};

// Whether strace can trace a process here (a container may forbid ptrace); asked once.
bool strace_can_run_here();

// Whether a tmpfs can be mounted in a private mount namespace here (root, and a container that
// allows it); asked once.
bool tmpfs_can_be_mounted_here();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace kestrune::testing
