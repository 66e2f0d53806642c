#include "run/cases_csv.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "app/working_storage.h"
#include "run/case_columns.h"
#include "services/signals.h"

namespace kestrune::run {
namespace {

// Through the program's own write: a full pipe is waited on with the signals that end the run,
// and once one has come the rows are given up within a moment, for the run to end at its next
// safe point.
bool write_whole(int fd, const char* bytes, std::size_t length) {
    return write_all(fd, bytes, length) == length;
}

}  // namespace

std::string cases_csv_header(int variables) {
    std::string header = label_names() + "run,sample,case";
    for (int i = 1; i <= variables; ++i)
        header += ",x" + std::to_string(i);
    return header + "\n";
}

bool begin_cases_csv(const run_request& request, companion::output_file& out, int& fd,
                     std::string& error) {
    const std::string header = cases_csv_header(request.variables);
    if (request.cases_csv_path == "-") {
        fd = STDOUT_FILENO;
        if (write_whole(fd, header.data(), header.size())) return true;
        error = std::string("cannot write the cases to the standard output: ") +
                std::strerror(errno ? errno : EIO);
        return false;
    }
    if (!companion::begin_output(out, request.cases_csv_path, error)) return false;
    fd = out.descriptor;
    if (write_whole(fd, header.data(), header.size())) return true;
    error = "cannot write " + request.cases_csv_path + ": " + std::strerror(errno ? errno : EIO);
    return false;
}

bool finish_cases_csv(const run_request& request, int csv_error, companion::output_file& out,
                      std::string& error) {
    if (csv_error) {
        error = "cannot write " + request.cases_csv_path + ": " + std::strerror(csv_error);
        companion::abandon_output(out);
        return false;
    }
    return request.cases_csv_path == "-" || companion::finish_output(out, error);
}

bool write_sample_rows(int fd, int run_number, int sample, int variables, int cases) {
    // One buffer of rows, written when it may not hold another row: a row is the labels'
    // values (each quoted at most twice as long), 3 numbers and at most 10 values of at most 24
    // characters each.
    constexpr std::size_t row_room = 2 * max_label_bytes + 512;
    char buffer[1 << 16];
    static_assert(sizeof buffer > 2 * row_room);
    const std::string& labels = label_values();
    std::size_t used = 0;
    for (int c = 1; c <= cases; ++c) {
        char row[row_room];
        char* const end = row + row_room;
        std::memcpy(row, labels.data(), labels.size());
        char* at = std::to_chars(row + labels.size(), end, run_number).ptr;
        auto separate = [&] {
            if (at < end) *at++ = ',';
        };
        separate();
        at = std::to_chars(at, end, sample).ptr;
        separate();
        at = std::to_chars(at, end, c).ptr;
        for (int i = 1; i <= variables; ++i) {
            separate();
            // The shortest text that reads back as the same number: data.out rounds the score
            // to its field, this keeps it whole.
            at = write_case_value(at, end, i, ws.scores(i, c));
        }
        if (at < end) *at++ = '\n';
        const auto length = static_cast<std::size_t>(at - row);
        std::memcpy(buffer + used, row, length);
        used += length;
        if (sizeof buffer - used < row_room) {
            if (!write_whole(fd, buffer, used)) return false;
            used = 0;
        }
    }
    return write_whole(fd, buffer, used);
}

}  // namespace kestrune::run
