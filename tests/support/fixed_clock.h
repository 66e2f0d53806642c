// A fixed time of day for reproducible runs: libfaketime preloaded into the program itself.
// The faketime command does the same through a process of its own, which keeps a named semaphore
// per run in /dev/shm and leaves it there when the run ends by a signal; a later run that gets
// the same process id then fails to start. So tests set the library's variables directly, and
// sweep away what runs that ended by a signal left behind.
#pragma once

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

inline constexpr const char* fixed_clock_time = "2026-01-01 12:00:00.00";

// Removes the library's semaphores and shared memory of processes that no longer exist.
inline void sweep_stale_clock_objects() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string name = entry.path().filename().string();
        for (const char* prefix : {"sem.faketime_sem_", "faketime_shm_"}) {
            const std::string start(prefix);
            if (name.rfind(start, 0) != 0) continue;
            const long pid = std::strtol(name.c_str() + start.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove(entry.path(), ignored);
        }
    }
}

// The sanitizer runtime need not come first when the library is preloaded; the inherited
// sanitizer settings are kept.
inline std::string sanitizer_settings_for_preload() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
           ":verify_asan_link_order=0";
}

// The environment entries for a run at that local time of day (UTC).
inline std::vector<std::string> fixed_clock_environment(
    const std::string& time = fixed_clock_time) {
    sweep_stale_clock_objects();
    return {"TZ=UTC", "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1", "FAKETIME=" + time,
            sanitizer_settings_for_preload()};
}

// The program under the fixed clock behind wrappers (setpriv, strace): /usr/bin/env sets the
// entries last, so that the library is loaded into the program alone, by the user it runs as.
// The sanitizer settings are left to the wrapper (strace replaces them).
inline std::vector<std::string> fixed_clock_command(const std::string& program) {
    std::vector<std::string> command = {"/usr/bin/env"};
    for (const std::string& entry : fixed_clock_environment()) {
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0) command.push_back(entry);
    }
    command.push_back(program);
    return command;
}

}  // namespace kestrune::testing
