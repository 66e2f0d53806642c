#include "app/answers_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/counting_loop.h"
#include "app/dialogue_bounds.h"
#include "services/console/keys.h"
#include "services/entry/entry_line.h"
#include "services/numbers/number_scan.h"

namespace kestrune {
namespace {

// The bytes as a redirected input gives them to the key reader.
struct byte_input {
    const unsigned char* bytes;
    std::size_t length;
    std::size_t next;
};

// On a redirected input a key is the next byte as it is: no terminal sequences, and DEL stays
// DEL (only a terminal's Backspace key is taken for 8).
int next_key(byte_input& input) {
    return input.next < input.length ? input.bytes[input.next++] : input_ended;
}

enum class entry_read { number, input_past_end, break_key };

// One number entry: entry lines edited key by key until Enter, asked for again until one is a
// number (every rejection, "Overflow" and "Type mismatch" included, ends in "Redo from start").
entry_read read_number(byte_input& input, float& value) {
    entry_line line{};
    for (;;) {
        start_entry(line);
        edit_result result = edit_result::editing;
        while (result != edit_result::entry_done) {
            const int key = next_key(input);
            if (key == input_ended) return entry_read::input_past_end;
            result = edit_entry(line, key);
            if (result == edit_result::break_key) return entry_read::break_key;
        }
        const entry_value entry = convert_entry(entry_text(line));
        if (entry.outcome == entry_outcome::number) {
            value = entry.value;
            return entry_read::number;
        }
    }
}

bool refused_by(dialogue_prompt prompt, float value) {
    switch (prompt) {
        case dialogue_prompt::sample_count:
            return sample_count_refused(value);
        case dialogue_prompt::variable_count:
            return variable_count_refused(value);
        case dialogue_prompt::case_count:
            return case_count_refused(value);
        case dialogue_prompt::correlation:
            return correlation_refused(value);
        case dialogue_prompt::none:
            break;
    }
    return false;
}

// A prompt asked until its range check takes the value; false when the dialogue stopped there,
// with the reason in answers.
bool ask(byte_input& input, dialogue_answers& answers, dialogue_prompt prompt, float& value) {
    for (;;) {
        float entered = 0.0f;
        const entry_read read = read_number(input, entered);
        if (read != entry_read::number) {
            answers.end = read == entry_read::break_key ? answers_end::break_key
                                                        : answers_end::input_past_end;
            answers.stopped_at = prompt;
            return false;
        }
        if (!refused_by(prompt, entered)) {
            value = entered;
            return true;
        }
    }
}

// The correlation entry's loops over the pairs, counted as the dialogue counts them.
bool ask_correlations(byte_input& input, dialogue_answers& answers) {
    for (float i : count_from(1.0f, answers.variable_count)) {
        for (float j : count_from(i + 1.0f, answers.variable_count)) {
            float& value = answers.correlations[answers.pair_count];
            if (!ask(input, answers, dialogue_prompt::correlation, value)) {
                answers.stopped_pair_i = index_of(i);
                answers.stopped_pair_j = index_of(j);
                return false;
            }
            ++answers.pair_count;
        }
    }
    return true;
}

}  // namespace

dialogue_answers read_dialogue_answers(const unsigned char* bytes, std::size_t length) {
    dialogue_answers answers{};
    byte_input input{bytes, length, 0};
    // Any byte is the title screen's key, Ctrl-C and CR included.
    if (next_key(input) == input_ended) {
        answers.end = answers_end::no_title_key;
        return answers;
    }
    const bool complete =
        ask(input, answers, dialogue_prompt::sample_count, answers.sample_count) &&
        ask(input, answers, dialogue_prompt::variable_count, answers.variable_count) &&
        ask(input, answers, dialogue_prompt::case_count, answers.case_count) &&
        ask_correlations(input, answers);
    if (complete) answers.end = answers_end::complete;
    answers.bytes_used = input.next;
    return answers;
}

answers_load load_answers_file(const char* path, answers_file& file) {
    file.length = 0;
    file.error_number = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.error_number = errno;
        return answers_load::cannot_read;
    }
    answers_load load = answers_load::loaded;
    for (;;) {
        // One byte past the limit is read into a spare: it tells a full file from a larger one.
        unsigned char spare = 0;
        const bool full = file.length == answers_file_limit;
        unsigned char* into = full ? &spare : file.bytes + file.length;
        const std::size_t room = full ? 1 : answers_file_limit - file.length;
        const ssize_t got = ::read(fd, into, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.error_number = errno;
            load = answers_load::cannot_read;
            break;
        }
        if (got == 0) break;
        if (full) {
            load = answers_load::too_large;
            break;
        }
        file.length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return load;
}

namespace {

std::string prompt_name(const dialogue_answers& answers) {
    switch (answers.stopped_at) {
        case dialogue_prompt::sample_count:
            return "the number of samples";
        case dialogue_prompt::variable_count:
            return "the number of variables";
        case dialogue_prompt::case_count:
            return "the number of cases";
        case dialogue_prompt::correlation:
            return "the correlation of X" + std::to_string(answers.stopped_pair_i) + " and X" +
                   std::to_string(answers.stopped_pair_j);
        case dialogue_prompt::none:
            break;
    }
    return "the end of the dialogue";
}

}  // namespace

std::string answers_load_problem(answers_load load, const answers_file& file) {
    switch (load) {
        case answers_load::cannot_read:
            return std::strerror(file.error_number);
        case answers_load::too_large:
            return "more than " + std::to_string(answers_file_limit) +
                   " bytes: not an answers file, which holds a few lines of keys";
        case answers_load::loaded:
            break;
    }
    return {};
}

std::string answers_end_problem(const dialogue_answers& answers) {
    switch (answers.end) {
        case answers_end::no_title_key:
            return "empty: the title screen's key and the answers are missing";
        case answers_end::input_past_end:
            return "the answers end before " + prompt_name(answers) +
                   " is entered (kestrune stops there with \"Input past end of file\")";
        case answers_end::break_key:
            return "a Ctrl-C in the entry of " + prompt_name(answers) +
                   " (kestrune stops there with \"*Break*\")";
        case answers_end::complete:
            break;
    }
    return {};
}

}  // namespace kestrune
