// The dialogue's answers in the bytes of a redirected input, taken as the program takes them:
// for the companions that must know which counts and correlations a run of those bytes gets.
#pragma once

#include <cstddef>
#include <string>

#include "app/working_storage.h"

namespace kestrune {

inline constexpr int max_pairs = max_variables * (max_variables - 1) / 2;

// How the dialogue ends on the bytes.
enum class answers_end {
    complete,        // every count and correlation was taken
    no_title_key,    // no byte at all: the run ends at the title screen, as at its normal end
    input_past_end,  // the bytes end inside an entry: the run stops, "Input past end of file"
    break_key,       // a Ctrl-C inside an entry: the run stops with "*Break*"
};

// The prompt that was waiting when the bytes ended the dialogue.
enum class dialogue_prompt { none, sample_count, variable_count, case_count, correlation };

struct dialogue_answers {
    answers_end end;
    dialogue_prompt stopped_at;     // none when complete
    float sample_count;             // each count as the prompts store it
    float variable_count;           //
    float case_count;               //
    float correlations[max_pairs];  // corr(i, j) in the dialogue's pair order (1,2), (1,3), ...
    int pair_count;                 // correlations taken
    int stopped_pair_i;             // the pair asked when the dialogue stopped in the
    int stopped_pair_j;             // correlations; 0 otherwise
    std::size_t bytes_used;         // bytes the title screen and the dialogue read
};

// Runs the title screen's key and the whole dialogue over the bytes: every byte is the key a
// redirected input gives, each entry is edited by the entry line and converted by the number
// scan, "Redo from start" and the refused values of the range checks are asked for again.
dialogue_answers read_dialogue_answers(const unsigned char* bytes, std::size_t length);

// An answers file is a few lines of keys; more than this is not one (a device or an endless
// pipe is not read on for ever).
inline constexpr std::size_t answers_file_limit = 64 * 1024;

struct answers_file {
    unsigned char bytes[answers_file_limit];
    std::size_t length;
    int error_number;  // errno of a failed open or read
};

enum class answers_load { loaded, cannot_read, too_large };

// Reads the whole file, a FIFO up to its end, into `file`; too_large as soon as it holds more
// than answers_file_limit bytes.
answers_load load_answers_file(const char* path, answers_file& file);

// Why a file gives the companions no run, in the words they put after its name: why it could not
// be loaded (load is not loaded), or where the dialogue ended on its bytes (answers.end is not
// complete). Empty otherwise.
std::string answers_load_problem(answers_load load, const answers_file& file);
std::string answers_end_problem(const dialogue_answers& answers);

}  // namespace kestrune
