// kestrune and kestrune-summary --answers take the same answers from one file. Each row of the
// table is an answers file; the library's reader says what the dialogue takes from it, and
//  - the dialogue's own units, run in this process over the file as a redirected input, store
//    exactly those counts and correlations, and their transcript starts the program's;
//  - the real program, run on the file under a fixed clock, ends the way the reader says, and
//    when it runs it writes the same data.out, stats.out and reports as a run on plain answers
//    that type the reader's values;
//  - kestrune-summary --answers gives what --corr with the reader's values gives, and refuses
//    a file that ends the dialogue early with a FILE: message and exit status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/answers_file.h"
#include "app/correlation_entry.h"
#include "app/run_parameters.h"
#include "app/title_screen.h"
#include "app/working_storage.h"
#include "tests/support/console_redirect.h"
#include "tests/support/edited_answers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples/";

struct answers_row {
    const char* what;
    std::string bytes;
    answers_end end;
};

// Control bytes are three-digit octal escapes, which end there, so that a digit may follow.
const answers_row rows[] = {
    {"left and overwrite", left_and_overwrite_answers, answers_end::complete},
    {"every editing key", every_editing_key_answers, answers_end::complete},
    // DEL (127) is no Backspace on a redirected input: refused, the line unchanged.
    {"DEL", "x2\r2\r10\r0.57\177\r", answers_end::complete},
    // Ctrl-A and byte 233 are stored as typed, so those lines are no number.
    {"stored control bytes", "x2\r2\r10\r\0010.5\r\3510.5\r-0.5\r", answers_end::complete},
    // ESC [ A is no Up key here: the Esc clears the line, "[A0.5" is no number.
    {"a terminal sequence", "x2\r2\r10\r0.9\033[A0.5\r0.25\r", answers_end::complete},
    {"refused counts",
     "x16777216\r3\r11\r3\r1001\r10\r1.5\r0.5\r-1.0001\r0.25\r1.0000001\r-0.125\r",
     answers_end::complete},
    // &H8000 is -32768 (asked again), 34 hexadecimal digits are too large for a single
    // ("Overflow"), &HFFFF is -1.
    {"radix forms", "x&H2\r&O2\r&12\r&H8000\r&H" + std::string(34, 'F') + "\r&HFFFF\r",
     answers_end::complete},
    // 300 digits: the line keeps 255 (the bell for the rest), an overflow; "Type mismatch".
    {"a full line and suffixes", "x" + std::string(300, '7') + "\r2%\r2\r2.5%\r10#\r0.5!\r",
     answers_end::complete},
    {"Ctrl-C as the title key", "\0032\r2.5\r10\r0.75\r", answers_end::complete},
    {"not positive definite", read_file(examples + "not-positive-definite.txt"),
     answers_end::complete},
    {"ten variables", read_file(examples + "ten-variables.txt"), answers_end::complete},
    {"Ctrl-C in an entry", "x2\r3\r10\r0.5\r0.\0035\r0.1\r", answers_end::break_key},
    {"one correlation short", "x2\r3\r10\r0.5\r0.25\r", answers_end::input_past_end},
    {"a refused count last", "x2\r3\r1001\r", answers_end::input_past_end},
    {"LF line ends", "x2\n3\n10\n0.5\n", answers_end::input_past_end},
    {"empty", "", answers_end::no_title_key},
};

dialogue_answers read_row(const answers_row& row) {
    return read_dialogue_answers(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                                 row.bytes.size());
}

// A value typed so that the entry gives back the same single: 17 digits of its binary64.
std::string typed(float value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
    return text;
}

// The reader's values as plain answers, one per CR.
std::string plain_answers(const dialogue_answers& a) {
    std::string text = "x" + typed(a.sample_count) + "\r" + typed(a.variable_count) + "\r" +
                       typed(a.case_count) + "\r";
    for (int k = 0; k < a.pair_count; ++k)
        text += typed(a.correlations[k]) + "\r";
    return text;
}

std::string correlation_list(const dialogue_answers& a) {
    std::string list;
    for (int k = 0; k < a.pair_count; ++k)
        list += (k ? "," : "") + typed(a.correlations[k]);
    return list;
}

TEST(AnswersAgreementTest, TheDialoguesUnitsTakeWhatTheReaderTakes) {
    for (const answers_row& row : rows) {
        const dialogue_answers a = read_row(row);
        if (a.end != answers_end::complete) continue;  // the units end the process there
        ws = working_storage{};
        reset_screen();
        console_redirect console(row.bytes);
        ASSERT_TRUE(show_title_screen()) << row.what;
        enter_run_parameters();
        enter_correlation_matrix(ws.variable_count);
        const std::string transcript = console.take_transcript();
        EXPECT_EQ(ws.sample_count, a.sample_count) << row.what;
        EXPECT_EQ(ws.variable_count, a.variable_count) << row.what;
        EXPECT_EQ(ws.case_count, a.case_count) << row.what;
        int k = 0;
        for (float i : count_from(1.0f, ws.variable_count)) {
            for (float j : count_from(i + 1.0f, ws.variable_count)) {
                ASSERT_LT(k, a.pair_count) << row.what;
                EXPECT_EQ(ws.corr(i, j), a.correlations[k]) << row.what << " pair " << k;
                ++k;
            }
        }
        EXPECT_EQ(k, a.pair_count) << row.what;

        temporary_directory dir;
        process_options options;
        options.directory = dir.path();
        options.input = row.bytes;
        options.environment = fixed_clock_environment();
        const process_result run = run_process({KESTRUNE_BINARY}, options);
        EXPECT_EQ(run.output.substr(0, transcript.size()), transcript) << row.what;
    }
}

struct program_run {
    process_result result;
    std::string data_out;
    std::string stats_out;
    bool stats_out_exists;
};

program_run run_kestrune(const temporary_directory& dir, const std::string& input) {
    process_options options;
    options.directory = dir.path();
    options.input = input;
    options.environment = fixed_clock_environment();
    program_run run;
    run.result = run_process({KESTRUNE_BINARY}, options);
    run.stats_out_exists = std::filesystem::exists(dir.file("stats.out"));
    if (std::filesystem::exists(dir.file("data.out")))
        run.data_out = read_file(dir.file("data.out"));
    if (run.stats_out_exists) run.stats_out = read_file(dir.file("stats.out"));
    return run;
}

// What the transcript shows once the dialogue is over: from the status line on, or the last
// line (the report of a stop).
std::string after_dialogue(const std::string& transcript) {
    const std::size_t status = transcript.find(" *** Please wait *** ");
    if (status != std::string::npos) return transcript.substr(status);
    const std::size_t end = transcript.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const std::size_t start = transcript.find_last_of('\n', end);
    return transcript.substr(start == std::string::npos ? 0 : start + 1);
}

process_result run_summary(const temporary_directory& dir, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SUMMARY_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options options;
    options.directory = dir.path();
    return run_process(argv, options);
}

TEST(AnswersAgreementTest, KestruneAndTheSummaryTakeTheSameAnswers) {
    for (const answers_row& row : rows) {
        const dialogue_answers a = read_row(row);
        ASSERT_EQ(a.end, row.end) << row.what;
        temporary_directory dir;
        write_file(dir.file("answers.txt"), row.bytes);
        const program_run run = run_kestrune(dir, row.bytes);
        const std::string& transcript = run.result.output;
        EXPECT_EQ(run.result.exit_status, 0) << row.what;

        if (a.end != answers_end::complete) {
            const bool broke = transcript.find("*Break*") != std::string::npos;
            const bool past_end = transcript.find("Input past end of file") != std::string::npos;
            const bool asked = transcript.find("Enter the number of samples") != std::string::npos;
            EXPECT_EQ(broke, a.end == answers_end::break_key) << row.what;
            EXPECT_EQ(past_end, a.end == answers_end::input_past_end) << row.what;
            EXPECT_EQ(asked, a.end != answers_end::no_title_key) << row.what;
            EXPECT_FALSE(run.stats_out_exists) << row.what;
            // Any stats.out of three variables: the answers are refused before it matters.
            const process_result summary = run_summary(
                dir, {examples + "expected/three-variables/stats.out", "--answers", "answers.txt"});
            EXPECT_EQ(summary.exit_status, 1) << row.what << "\n" << summary.output;
            // A data error names the program, then the file, as a usage error does.
            EXPECT_EQ(summary.output.rfind("kestrune-summary: answers.txt: ", 0), 0u)
                << row.what << "\n"
                << summary.output;
            continue;
        }

        // The same run from the reader's values typed plainly.
        temporary_directory plain_dir;
        const program_run plain = run_kestrune(plain_dir, plain_answers(a));
        EXPECT_EQ(run.result.exit_status, plain.result.exit_status) << row.what;
        EXPECT_EQ(run.data_out, plain.data_out) << row.what;
        EXPECT_EQ(run.stats_out, plain.stats_out) << row.what;
        EXPECT_EQ(after_dialogue(transcript), after_dialogue(plain.result.output)) << row.what;

        if (!run.stats_out_exists || a.pair_count == 0) continue;
        const process_result from_answers = run_summary(dir, {"--answers", "answers.txt"});
        const process_result from_list = run_summary(dir, {"--corr", correlation_list(a)});
        EXPECT_EQ(from_answers.exit_status, 0) << row.what << "\n" << from_answers.output;
        EXPECT_EQ(from_answers.output, from_list.output) << row.what;
    }
}

}  // namespace
}  // namespace kestrune::testing
