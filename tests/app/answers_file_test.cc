// The dialogue's answers read from bytes: what each kind of entry gives, where an input that
// ends the dialogue early stops it, and the size limit of an answers file.
#include "app/answers_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/edited_answers.h"
#include "tests/support/run_process.h"

namespace kestrune::testing {
namespace {

dialogue_answers read_text(const std::string& text) {
    return read_dialogue_answers(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::vector<float> correlations_of(const dialogue_answers& a) {
    return {a.correlations, a.correlations + a.pair_count};
}

struct counts {
    float samples, variables, cases;
};

// Control bytes are three-digit octal escapes, which end there, so that a digit may follow.
TEST(AnswersFileTest, CompleteDialoguesGiveTheCountsAndCorrelationsAsSingles) {
    struct complete_case {
        const char* what;
        std::string text;
        counts taken;
        std::vector<float> correlations;
    };
    const complete_case cases[] = {
        {"left and overwrite", left_and_overwrite_answers, {2, 3, 100}, {0.5f, 0.3f, 0.2f}},
        {"every editing key", every_editing_key_answers, {2, 3, 10}, {0.4f, 0.25f, -0.1f}},
        // 2^24 samples, 11 variables, 1001 cases and correlations beyond [-1, 1] are asked again;
        // 1.00000001 rounds to the single 1 and is taken.
        {"refused values asked again",
         "x16777216\r16777215\r11\r10.5\r2\r1001\r1000\r1.0000001\r-1.5\r1.00000001\r",
         {16777215, 2, 1000},
         {1.0f}},
        // DEL is refused on a redirected input: only a terminal's Backspace key gives it.
        {"DEL", "x2\r2\r10\r0.57\177\r", {2, 2, 10}, {0.57f}},
        // A stored control byte (Ctrl-A) or byte 233 is not a number: "Redo from start".
        {"stored bytes", "x2\r2\r10\r\0010.5\r\3510.5\r0.5\r", {2, 2, 10}, {0.5f}},
        // &H8000 is -32768 (asked again), 34 hexadecimal digits overflow a single (Redo),
        // &HFFFF is -1.
        {"radix forms",
         "x&H2\r&O2\r&12\r&H8000\r&H" + std::string(34, 'F') + "\r&HFFFF\r",
         {2, 2, 10},
         {-1.0f}},
        // 255 digits overflow a single: "Overflow", Redo; the 256th is refused with the bell,
        // so the line stays 255 nines and is asked again.
        {"full line and suffixes",
         "x" + std::string(300, '9') + "\r1\r2%\r2.5%\r10\r0.125\r",
         {1, 2, 10},
         {0.125f}},
        // A fractional count runs up to its whole part; a Ctrl-C answers the title screen.
        {"fractional variables", "\0033\r2.5\r5\r0.75\r", {3, 2.5f, 5}, {0.75f}},
        {"no variables", "x1\r-1\r5\r", {1, -1, 5}, {}},
    };
    for (const complete_case& c : cases) {
        const dialogue_answers a = read_text(c.text);
        EXPECT_EQ(a.end, answers_end::complete) << c.what;
        EXPECT_EQ(a.stopped_at, dialogue_prompt::none) << c.what;
        EXPECT_EQ(a.sample_count, c.taken.samples) << c.what;
        EXPECT_EQ(a.variable_count, c.taken.variables) << c.what;
        EXPECT_EQ(a.case_count, c.taken.cases) << c.what;
        EXPECT_EQ(correlations_of(a), c.correlations) << c.what;
    }
}

TEST(AnswersFileTest, InputsThatEndTheDialogueSayWhereAndHow) {
    struct stop_case {
        const char* what;
        std::string text;
        answers_end end;
        dialogue_prompt at;
        int pair_i, pair_j, pairs_taken;
    };
    const stop_case cases[] = {
        {"empty", "", answers_end::no_title_key, dialogue_prompt::none, 0, 0, 0},
        {"title key only", "x", answers_end::input_past_end, dialogue_prompt::sample_count, 0, 0,
         0},
        // A line feed alone ends no entry.
        {"LF line ends", "x2\n3\n10\n", answers_end::input_past_end, dialogue_prompt::sample_count,
         0, 0, 0},
        {"entry without Enter", "x2\r3", answers_end::input_past_end,
         dialogue_prompt::variable_count, 0, 0, 0},
        {"a refused count at the end", "x2\r3\r1001\r", answers_end::input_past_end,
         dialogue_prompt::case_count, 0, 0, 0},
        {"one correlation short", "x2\r3\r10\r0.5\r0.25\r", answers_end::input_past_end,
         dialogue_prompt::correlation, 2, 3, 2},
        {"Ctrl-C in an entry", "x2\r3\r10\r0.5\r0.\0035\r0.1\r", answers_end::break_key,
         dialogue_prompt::correlation, 1, 3, 1},
    };
    for (const stop_case& c : cases) {
        const dialogue_answers a = read_text(c.text);
        EXPECT_EQ(a.end, c.end) << c.what;
        EXPECT_EQ(a.stopped_at, c.at) << c.what;
        EXPECT_EQ(a.stopped_pair_i, c.pair_i) << c.what;
        EXPECT_EQ(a.stopped_pair_j, c.pair_j) << c.what;
        EXPECT_EQ(a.pair_count, c.pairs_taken) << c.what;
    }
    // The bytes after the dialogue are not its own.
    const dialogue_answers a = read_text("x2\r2\r10\r0.5\rmore");
    EXPECT_EQ(a.bytes_used, 12u);
}

TEST(AnswersFileTest, LoadingStopsAtTheLimitOfAnAnswersFile) {
    temporary_directory dir;
    static answers_file file;
    write_file(dir.file("full"), std::string(answers_file_limit, '1'));
    EXPECT_EQ(load_answers_file(dir.file("full").c_str(), file), answers_load::loaded);
    EXPECT_EQ(file.length, answers_file_limit);
    write_file(dir.file("over"), std::string(answers_file_limit + 1, '1'));
    EXPECT_EQ(load_answers_file(dir.file("over").c_str(), file), answers_load::too_large);
    // A device without an end.
    EXPECT_EQ(load_answers_file("/dev/zero", file), answers_load::too_large);
    EXPECT_EQ(load_answers_file(dir.file("missing").c_str(), file), answers_load::cannot_read);
    EXPECT_EQ(file.error_number, ENOENT);
    EXPECT_EQ(load_answers_file(dir.path().c_str(), file), answers_load::cannot_read);
    EXPECT_EQ(file.error_number, EISDIR);
}

}  // namespace
}  // namespace kestrune::testing
