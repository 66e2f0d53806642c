/*
 * Builds the JSON record of a run as one string and writes it to the request's record path. The
 * same rendering serves twice, without an outcome while the run is going and with one when it has
 * ended, so both states have the same top-level fields. Small helpers turn text, numbers, the
 * generator segment and the outcome into JSON values, and render_record joins them by hand, so it
 * must place the commas and brackets itself.
 */
#include "run/run_record.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "companion/output_file.h"
#include "kestrune_version.h"
#include "run/cycle_segment.h"
#include "run/philox_study.h"

namespace kestrune::run {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Nine significant digits are enough to give back a float exactly, so the counts survive; a double
// such as the eigenvalue may be rounded.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// An empty vector becomes null, which tells values not given from a list. Seventeen digits give
// back every finite double exactly, at the price of forms like 0.10000000000000001 for 0.1.
std::string numbers(const std::vector<double>& values) {
    if (values.empty()) return "null";
    std::string out = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", values[k]);
        out += (k ? ", " : "") + std::string(text);
    }
    return out + "]";
}

// The run's draws on the cycle, or for Philox in its stream under its key.
std::string segment_of(const cycle_segment& segment) {
    // The two generators have different fields, a key and stream against a cycle and seed words,
    // so a reader of the record has to look at generator first.
    if (segment.generator == philox_generator_name)
        return "{\"generator\": " + quoted(segment.generator) +
               ", \"key\": " + std::to_string(segment.key) +
               ", \"stream\": " + std::to_string(segment.stream) +
               ", \"first\": " + std::to_string(segment.first) +
               ", \"last\": " + std::to_string(segment.last) +
               ", \"uniforms\": " + std::to_string(segment.uniforms) + "}";
    std::string words;
    for (std::uint16_t word : seed_words_inside(segment, 16))
        words += (words.empty() ? "" : ", ") + std::to_string(word);
    return "{\"generator\": " + quoted(segment.generator) +
           ", \"cycle\": " + std::to_string(cycle_length) +
           ", \"first\": " + std::to_string(segment.first) +
           ", \"last\": " + std::to_string(segment.last) +
           ", \"uniforms\": " + std::to_string(segment.uniforms) +
           ", \"seed_words_inside\": " + std::to_string(seed_words_inside(segment)) +
           ", \"first_seed_words_inside\": [" + words + "]}";
}

std::string what_happened(const run_outcome* ended) {
    if (!ended) return "{\"end\": \"running\"}";
    const run_outcome& outcome = *ended;
    switch (outcome.end) {
        case run_end::reached_end:
            return "{\"end\": \"reached its end\"}";
        case run_end::stopped:
            return "{\"end\": \"stopped\", \"message\": " + quoted(outcome.message) +
                   ", \"report\": " + quoted(outcome.report) + "}";
        // sigabbrev_np returns the name without its prefix, TERM for SIGTERM, or null for a number
        // it does not know, in which case name is an empty string.
        case run_end::signalled:
            return "{\"end\": \"ended by a signal\", \"signal\": " +
                   std::to_string(outcome.signal_number) + ", \"name\": " +
                   quoted(sigabbrev_np(outcome.signal_number)
                              ? std::string("SIG") + sigabbrev_np(outcome.signal_number)
                              : "") +
                   "}";
        case run_end::failed:
            return "{\"end\": \"failed\", \"message\": " + quoted(outcome.message) + "}";
    }
    return "null";
}

}  // namespace

// Every top-level member ends with a comma except lines_appended, so a new one has to go before
// it. outcome may be null, and the counts of work done are then 0.
std::string render_record(const run_request& request, const check_report& check,
                          const run_outcome* outcome) {
    std::string out = "{\n";
    out += "  \"program\": \"kestrune-run\",\n";
    out += "  \"version\": " + quoted(program_version) + ",\n";
    out += "  \"arguments\": [";
    for (std::size_t k = 0; k < request.arguments.size(); ++k)
        out += (k ? ", " : "") + quoted(request.arguments[k]);
    out += "],\n";
    out += "  \"labels\": {";
    for (std::size_t k = 0; k < request.labels.size(); ++k)
        out += (k ? ", " : "") + quoted(request.labels[k].first) + ": " +
               quoted(request.labels[k].second);
    out += "},\n";
    // read_start sets no start time or seed word for philox, so the record gives the key and
    // stream in their place.
    if (request.generator == generator_kind::philox) {
        out += "  \"generator\": \"philox4x64-10\",\n";
        out += "  \"key\": " + std::to_string(request.key) + ",\n";
        out += "  \"stream\": " + std::to_string(request.stream) + ",\n";
    } else {
        out += "  \"start_time\": " + quoted(format_start_time(request.start_hundredths)) + ",\n";
        out += "  \"seed\": " + std::to_string(request.seed) + ",\n";
    }
    out += "  \"seed_from\": " + quoted(request.seed_source) + ",\n";
    out += "  \"segment\": " + segment_of(check.segment) + ",\n";
    out += "  \"directory\": " + quoted(request.directory) + ",\n";
    // The counts are written as entered while the matrix has whole dimensions: 2.5 variables show
    // as 2.5 above a 2 by 2 population_matrix.
    out += "  \"samples\": " + number(static_cast<double>(request.sample_count)) + ",\n";
    out += "  \"variables\": " + number(static_cast<double>(request.variable_count)) + ",\n";
    out += "  \"cases\": " + number(static_cast<double>(request.case_count)) + ",\n";
    out += "  \"correlations_from\": " + quoted(request.matrix_source) + ",\n";
    out += "  \"correlations\": " + quoted(format_correlation_list(request.matrix.pairs)) + ",\n";
    out += "  \"csv_mean\": " + numbers(request.means) + ",\n";
    out += "  \"csv_sd\": " + numbers(request.sds) + ",\n";
    out += "  \"population_matrix\": [";
    for (int i = 1; i <= request.variables; ++i) {
        out += i > 1 ? ",\n    [" : "\n    [";
        for (int j = 1; j <= request.variables; ++j)
            out += (j > 1 ? ", " : "") + format_single(request.matrix.at(i, j));
        out += "]";
    }
    // With no variables the loop adds nothing, and the array closes at once as [].
    out += request.variables > 0 ? "\n  ],\n" : "],\n";
    out += "  \"check\": {\"positive_definite\": ";
    out += check.positive_definite ? "true" : "false";
    out += ", \"matrix\": " + quoted(matrix_kind_name(check.kind));
    out += ", \"smallest_eigenvalue\": " + number(check.smallest_eigenvalue);
    out += ", \"outcome\": ";
    out += check.run_ends ? quoted("reaches its end") : quoted(describe_stop(check));
    out += "},\n";
    out += "  \"outcome\": " + what_happened(outcome) + ",\n";
    out += "  \"samples_done\": " + std::to_string(outcome ? outcome->samples_done : 0) + ",\n";
    // Counted as the run appended them: the file is never read again for them.
    out += "  \"lines_appended\": {\"data.out\": " +
           std::to_string(outcome ? outcome->data_lines : 0) +
           ", \"stats.out\": " + std::to_string(outcome ? outcome->stats_lines : 0) + "}\n";
    out += "}\n";
    return out;
}

bool write_running_record(const run_request& request, const check_report& check,
                          std::string& error) {
    struct stat file {};
    // A pipe, terminal or device cannot take back what was written, so the interim record is
    // skipped there and only the final one is sent; skipping counts as success. A path that does
    // not exist yet fails stat and goes on to be written.
    if (::stat(request.record_path.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) return true;
    return companion::write_output(request.record_path, render_record(request, check, nullptr),
                                   error);
}

bool write_record(const run_request& request, const check_report& check, const run_outcome& outcome,
                  std::string& error) {
    return companion::write_output(request.record_path, render_record(request, check, &outcome),
                                   error);
}

}  // namespace kestrune::run
