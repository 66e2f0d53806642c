// Appends to data.out in the current directory in the way named by its argument, so that a stop
// on a file failure (report, exit status, what the file kept) is seen from outside the process.
// Prints "completed" when no stop happened.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/numbers/extended_arithmetic.h"
#include "services/output/print_statement.h"
#include "services/output/sequential_files.h"

using namespace kestrune;

namespace {

volatile float zero = 0.0f;

void append_line(std::string_view text) {
    open_for_append("data.out", 1);
    select_file(1);
    print_text(text);
    print_line_end();
    close_file(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    ::signal(SIGXFSZ, SIG_IGN);
    set_extended_precision();
    start_console();
    const char* name = argv[1];
    if (!std::strcmp(name, "append")) append_line("new text");
    if (!std::strcmp(name, "append_long_limited")) {
        // The file may grow to 100 bytes only: a piece of 512 is taken in part.
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        append_line(std::string(600, 'x'));
    }
    if (!std::strcmp(name, "same_number_twice")) {
        open_for_append("data.out", 1);
        open_for_append("stats.out", 1);
    }
    if (!std::strcmp(name, "same_name_twice")) {
        open_for_append("data.out", 1);
        open_for_append("data.out", 2);
    }
    if (!std::strcmp(name, "same_name_past_a_closed_number")) {
        open_for_append("stats.out", 1);
        open_for_append("data.out", 7);
        close_file(1);
        open_for_append("data.out", 2);
    }
    if (!std::strcmp(name, "select_closed")) select_file(1);
    if (!std::strcmp(name, "stop_while_open")) {
        open_for_append("data.out", 1);
        select_file(1);
        print_text("buffered text");
        const extended one = 1.0L;
        store_single(divide(one, zero));
    }
    std::printf("completed\n");
    std::fflush(stdout);
    return 0;
}
