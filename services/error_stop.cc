#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "services/console/key_wait.h"
#include "services/console/screen.h"
#include "services/console/terminal.h"
#include "services/errors.h"
#include "services/output/print_statement.h"
#include "services/output/sequential_files.h"
#include "services/signals.h"

namespace kestrune {
namespace {

struct message_entry {
    int number;
    std::string_view text;
};

// The messages of the error numbers that this system raises.
constexpr message_entry messages[] = {
    {error_illegal_function_call, "Illegal function call"},
    {error_overflow, "Overflow"},
    {error_division_by_zero, "Division by zero"},
    {error_device_fault, "Device fault"},
    {error_bad_file_name_or_number, "Bad file name or number"},
    {error_file_already_open, "File already open"},
    {error_device_io, "Device I/O error"},
    {error_disk_full, "Disk full"},
    {error_input_past_end, "Input past end of file"},
    {error_too_many_files, "Too many files"},
    {error_device_unavailable, "Device unavailable"},
    {error_permission_denied, "Permission denied"},
    {error_disk_not_ready, "Disk not ready"},
    {error_disk_media, "Disk-media error"},
    {error_path_file_access, "Path/File access error"},
    {error_path_not_found, "Path not found"},
};

constexpr std::string_view module_name = "KESTRUNE";
static_assert(module_name.size() == 8);

constexpr long stop_pause_ns = 500'000'000;  // the pause before the stop's key wait

bool stopping = false;  // a stop in progress; a second fault inside it only adds its report
bool status_carries_error = false;     // end_stops_with_error_status was called
error_number stopped_by = error_none;  // the error number of the stop in progress

// 0, as after a normal end; 1 when the standard output did not take the report (or other text
// of the run), so that a lost report does not look like a success; in a companion's child, the
// number of the stop.
int stop_exit_status() {
    return status_carries_error ? stop_status_base + stopped_by : exit_status();
}

void write_hex4(char* out, std::uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int k = 3; k >= 0; --k) {
        out[k] = digits[value & 0xF];
        value = static_cast<std::uint16_t>(value >> 4);
    }
}

void discard_typed_keys() {
    forget_read_ahead();
    discard_pending_input();
}

// The short pause before the key wait, so that a key already on its way is not taken for the
// answer; a termination signal during it still ends the run.
void pause_before_key_wait() {
    draw_screen();
    timespec left{0, stop_pause_ns};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        act_on_pending_signal();
}

// The end of every stop: close every file and sync what the run wrote (reporting each failure
// and going on), the key wait
// on a console, exit status 0.
[[noreturn]] void finish_stop() {
    for (int number = 1; number <= max_file_number; ++number) {
        if (!file_is_open(number)) continue;
        fault_location location{};
        const error_number failure = close_file_reporting(number, &location);
        if (failure != error_none) write_error_report(failure, location);
    }
    fault_location location{};
    if (finish_files_reporting(&location) != error_none) {
        write_error_report(error_device_io, location);
    }
    if (input_is_console() && output_is_console()) {
        print_line_end();
        print_text("Hit any key to return to system");
        end_statement();
        pause_before_key_wait();
        discard_typed_keys();
        read_key();
        print_line_end();
    }
    finish_console();
    std::exit(stop_exit_status());
}

}  // namespace

std::string_view error_message(int number) {
    for (const message_entry& entry : messages) {
        if (entry.number == number) return entry.text;
    }
    return "Unprintable error";
}

fault_location locate(code_location where) {
    // Segment: FNV-1a of the unit's file name without its directory, folded to 16 bits.
    std::string_view path = where.file_name();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    const auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
    return {segment, static_cast<std::uint16_t>(where.line())};
}

void write_error_report(error_number number, fault_location location) {
    char address[9];
    write_hex4(address, location.segment);
    address[4] = ':';
    write_hex4(address + 5, location.offset);
    print_line_end();
    print_text(error_message(number));
    print_text(" in ");
    print_text("module ");
    print_text(module_name);
    print_text(" at address ");
    print_text(std::string_view(address, 9));
    print_line_end();
}

void stop_with_error(error_number number, code_location where) {
    // A fault inside a print statement to a file: the report still goes to standard output.
    abandon_statement();
    if (stopping) {
        // Only reachable from the closing of the files below, which reports by itself.
        std::exit(stop_exit_status());
    }
    stopping = true;
    stopped_by = number;
    write_error_report(number, locate(where));
    finish_stop();
}

void end_stops_with_error_status() {
    status_carries_error = true;
}

void break_stop() {
    abandon_statement();
    stopping = true;
    discard_typed_keys();
    print_text("*Break*");
    end_statement();
    finish_stop();
}

}  // namespace kestrune
