/*
 * Turns a CSV table of conditions into numbered runs, each with its full argument list, and prints
 * them as shell command lines. plan_study reads the table record by record, checks each row by
 * passing its options through read_options, and gathers the rows before it numbers any run. A
 * first pass over the conditions adds up slots and uniforms, and a second hands out seeds or
 * streams. With the program's own generator, both passes must count slots through slots_of, or the
 * check against the cycle would no longer cover the seeds handed out. With Philox each run gets a
 * stream, and the cycle's limits do not apply.
 */
#include "run/study_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "run/cycle_segment.h"
#include "run/philox_study.h"
#include "run/run_options.h"
#include "run/shell_word.h"
#include "run/text_file.h"

namespace kestrune::run {
namespace {

// The options a condition may set; the plan itself gives the seed, the directory, the outputs
// and the labels.
constexpr const char* condition_options[] = {"samples",   "variables", "cases",   "corr",
                                             "corr-file", "structure", "answers", "mean",
                                             "sd",        "allow-stop"};

bool is_condition_option(const std::string& name) {
    for (const char* option : condition_options)
        if (name == option) return true;
    return false;
}

// One record of the table (RFC 4180): fields apart by commas, a field in double quotes may hold
// commas, line ends and doubled quotes. False at the end of the text.
bool next_record(const std::string& text, std::size_t& at, int& line,
                 std::vector<std::string>& fields, std::string& error) {
    // Clearing first matters to the callers: at the end of the text the fields come back empty,
    // which plan_study reads as a table without a header.
    fields.clear();
    if (at >= text.size()) return false;
    std::string field;
    bool quoted = false;
    bool was_quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            // A doubled quote is tested before a closing one, so "a""b" in the table gives a"b.
            if (c == '"' && at < text.size() && text[at] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"' && field.empty() && !was_quoted) {
            // A quote opens a quoted field only as its first character; in ab"c it is an ordinary
            // byte. was_quoted stays set after the closing quote, so that only a comma or a line
            // end may follow.
            quoted = was_quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            was_quoted = false;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end; otherwise each line of such a file would be followed
            // by an empty record and counted twice.
            if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
            ++line;
            break;
        } else if (was_quoted) {
            error = "text after a quoted field";
            return true;
        } else {
            field += c;
        }
    }
    if (quoted) error = "a quoted field is not closed";
    // The last field has no comma after it, so it is added here, even when empty: "a," gives two
    // fields.
    fields.push_back(field);
    return true;
}

// An empty line parses as one empty field, hence the size of 1. A line of commas alone is not
// blank and is read as a row.
bool blank(const std::vector<std::string>& fields) {
    return fields.size() == 1 && fields[0].find_first_not_of(" \t") == std::string::npos;
}

// The bytes are taken as unsigned, so those of UTF-8 text from 0x80 up pass; as signed chars they
// could be negative and count as below 0x20. A tab is refused too.
bool has_control(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A whole number of replications, 0 up to the cycle's slots (or for Philox the row's streams).
bool read_replications(const std::string& text, long long most, long long& count) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the first byte it cannot use, so 12x is refused by the byte at end, and a
    // number too large for long long by errno. Empty text would otherwise read as 0.
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > most) return false;
    count = value;
    return true;
}

// A row once read, shared by all its replications; uniforms is the number for a single run.
struct condition {
    int line = 0;
    long long replications = 0;
    long long uniforms = 0;
    std::vector<std::string> options;  // "--cases=20", ...
    std::vector<std::string> labels;   // "--label=cases=20", ...
};

// The condition's options through the command line's own reading, so that the plan takes and
// refuses exactly what a run does.
bool read_condition(const std::vector<std::string>& header, const std::vector<std::string>& row,
                    long long most_replications, condition& c, std::string& error) {
    std::vector<std::string> args = {"kestrune-run"};
    bool has_replications = false;
    for (std::size_t k = 0; k < header.size(); ++k) {
        const std::string& name = header[k];
        // A row may be shorter than the header: its missing cells count as empty, which leaves
        // those options unset but is refused for replications.
        const std::string value = k < row.size() ? row[k] : "";
        if (has_control(value)) {
            error = name + ": a control character or line end in the value";
            return false;
        }
        if (name == "replications") {
            has_replications = true;
            if (!read_replications(value, most_replications, c.replications)) {
                error = "replications \"" + value + "\": allowed a whole number from 0 to " +
                        std::to_string(most_replications);
                return false;
            }
            continue;
        }
        if (value.empty()) continue;
        std::string label = name;
        // The label's name takes underscores, so corr-file=a.txt is labelled corr_file=a.txt while
        // the option keeps its dash.
        for (char& ch : label)
            if (ch == '-') ch = '_';
        c.labels.push_back("--label=" + label + "=" + value);
        // allow-stop is a switch without a value: a no adds no option, but the label above still
        // records the word as the table has it.
        if (name == "allow-stop") {
            if (value == "yes" || value == "true" || value == "1") {
                c.options.push_back("--allow-stop");
            } else if (value != "no" && value != "false" && value != "0") {
                error = "allow-stop \"" + value + "\": allowed yes or no";
                return false;
            }
            continue;
        }
        // Name and value are joined in one argument, so a value that begins with a dash stays with
        // its option.
        c.options.push_back("--" + name + "=" + value);
    }
    if (!has_replications) {
        error = "no column replications";
        return false;
    }
    for (const std::string& option : c.options)
        args.push_back(option);
    // These two go into the trial reading only, not into c.options, so the planned runs do not
    // inherit them.
    args.insert(args.end(), {"--check", "--seed=0"});
    // argv points into the strings of args, so args must not change from here until read_options
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    run_request request;
    std::string message;
    if (read_options(static_cast<int>(args.size()), argv.data(), request, message) !=
        options_result::run) {
        error = message;
        return false;
    }
    c.uniforms = uniforms_of_run(request);
    return true;
}

// Rounds up, since a run that draws one uniform into a slot takes all of it: with slots of 256
// draws, 256 uniforms take 1 slot and 257 take 2.
long long slots_of(long long uniforms) {
    return (uniforms + seed_spacing - 1) / seed_spacing;
}

// The table's file name without directory and extension names the study's directory:
// plans/pilot.csv gives pilot. Tables with the same stem therefore share directory names.
std::string study_name(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "study" : stem;
}

}  // namespace

// planned is written only once the whole table has been accepted, so a refusal leaves it as it
// was. Runs are appended to it, so the caller passes an empty study.
bool plan_study(const std::string& path, study& planned, std::string& message,
                const study_generator& generator) {
    std::string text;
    std::string error;
    // A table of conditions is a few lines; a megabyte is far more than any study needs.
    if (!read_text_file(path, 1 << 20, text, error)) {
        message = path + ": " + error;
        return false;
    }
    // A UTF-8 byte order mark would otherwise become part of the first column's name, which would
    // then match no option.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // The name goes into every run's directory, and a line end there would split a command line
    // printed one to a line.
    if (has_control(path)) {
        message = "the plan's name holds a control character";
        return false;
    }
    std::size_t at = 0;
    int line = 1;
    std::vector<std::string> header;
    auto fail = [&](int where, const std::string& what) {
        message = path + ":" + std::to_string(where) + ": " + what;
        return false;
    };
    while (next_record(text, at, line, header, error) && error.empty() && blank(header)) {
    }
    if (!error.empty()) return fail(line, error);
    if (header.empty() || blank(header)) return fail(line, "no header");
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (header[k] != "replications" && !is_condition_option(header[k]))
            return fail(1, "column \"" + header[k] +
                               "\": allowed replications and samples, variables, cases, corr, "
                               "corr-file, structure, answers, mean, sd, allow-stop");
        for (std::size_t j = 0; j < k; ++j)
            if (header[j] == header[k]) return fail(1, "column " + header[k] + " twice");
    }

    std::vector<condition> conditions;
    std::vector<std::string> row;
    for (;;) {
        // Taken before the record is read, because next_record moves line past it; errors then
        // name the line where the row begins, even if a quoted field spans several.
        const int row_line = line;
        if (!next_record(text, at, line, row, error)) break;
        if (!error.empty()) return fail(row_line, error);
        if (blank(row)) continue;
        if (row.size() > header.size())
            return fail(row_line, std::to_string(row.size()) + " fields, the header has " +
                                      std::to_string(header.size()));
        condition c;
        c.line = row_line;
        const long long most = generator.philox ? most_philox_replications : seed_word_count;
        if (!read_condition(header, row, most, c, error)) return fail(row_line, error);
        // This holds for a row with 0 replications too, as the length of one run is checked
        // whatever the count.
        if (!generator.philox && c.uniforms > cycle_length)
            return fail(row_line, "one run draws " + std::to_string(c.uniforms) +
                                      " uniforms, more than the cycle's " +
                                      std::to_string(cycle_length));
        conditions.push_back(c);
    }

    // Every run starts on the first draw of a slot and takes the slots its draws reach into, in
    // the order of the table: a later row never moves an earlier run.
    long long slots = 0;
    long long uniforms = 0;
    long long slots_per_replication = 0;
    long long runs = 0;
    for (const condition& c : conditions) {
        // Each run is rounded up by itself: 3 runs of 300 uniforms take 3 x 2 = 6 slots of 256,
        // though their 900 draws would fit in 4.
        slots += c.replications * slots_of(c.uniforms);
        uniforms += c.replications * c.uniforms;
        slots_per_replication += slots_of(c.uniforms);
        runs += c.replications;
    }
    if (!generator.philox && slots > seed_word_count) {
        // How often one run of every condition fits whole, rows with 0 replications included; the
        // guard avoids dividing by zero when no condition draws anything.
        const long long fit =
            slots_per_replication == 0 ? 0 : seed_word_count / slots_per_replication;
        message = path + ": the study needs " + std::to_string(uniforms) + " uniforms in " +
                  std::to_string(runs) + " runs, which take " + std::to_string(slots) +
                  " slots of 256 draws; the cycle has " + std::to_string(cycle_length) +
                  " uniforms in " + std::to_string(seed_word_count) + " slots. " +
                  (fit == 0 ? "Not one replication of each condition fits: that needs " +
                                  std::to_string(slots_per_replication) + " slots"
                            : std::to_string(fit) + (fit == 1 ? " replication" : " replications") +
                                  " of each condition would fit");
        return false;
    }
    planned.uniforms = uniforms;
    planned.slots = generator.philox ? 0 : slots;
    const std::string name = study_name(path);
    long long slot = 0;
    int number = 0;
    for (std::size_t k = 0; k < conditions.size(); ++k) {
        const condition& c = conditions[k];
        for (long long r = 1; r <= c.replications; ++r) {
            planned_run run;
            // Blank lines were never stored and so get no number, but a row with 0 replications
            // keeps its own. Inserting a row renumbers the ones after it, and with them their
            // directories and streams.
            run.condition = static_cast<int>(k + 1);
            run.replication = static_cast<int>(r);
            run.number = ++number;
            run.uniforms = c.uniforms;
            // Condition and replication together are unique within the study, so no two of its
            // runs write to the same directory, as in pilot/c2-r3.
            const std::string dir = name + "/c" + std::to_string(run.condition) + "-r" +
                                    std::to_string(run.replication);
            run.arguments = c.options;
            if (generator.philox) {
                run.stream = planned_stream(run.condition, run.replication);
                run.arguments.insert(
                    run.arguments.end(),
                    {"--generator=philox", "--seed=" + std::to_string(generator.key),
                     "--stream=" + std::to_string(run.stream)});
            } else {
                // The seed comes from the slot before it is moved on. Two runs of 300 uniforms and
                // then one of 100 start at slots 0, 2 and 4, and 5 slots are taken in all.
                run.seed = seed_word_of_slot(slot);
                slot += slots_of(c.uniforms);
                run.arguments.push_back("--seed=" + std::to_string(run.seed));
            }
            run.arguments.insert(run.arguments.end(),
                                 {"--dir=" + dir, "--record=" + dir + "/record.json",
                                  "--cases-csv=" + dir + "/cases.csv",
                                  "--run-number=" + std::to_string(run.number)});
            run.arguments.insert(run.arguments.end(), c.labels.begin(), c.labels.end());
            run.arguments.insert(
                run.arguments.end(),
                {"--label=condition=" + std::to_string(run.condition),
                 "--label=replication=" + std::to_string(run.replication), "--quiet"});
            planned.runs.push_back(run);
        }
    }
    return true;
}

// Quoting covers the whole argument, so a value with a blank comes out as '--corr-file=my
// data.txt' and stays one word.
std::string command_line(const planned_run& run) {
    std::string line = "kestrune-run";
    for (const std::string& argument : run.arguments) {
        line += ' ';
        line += shell_word(argument);
    }
    return line;
}

// The plan is complete before the first line is printed, so a refused table leaves the standard
// output empty and a script fed from it never gets part of a study.
int print_study_plan(const run_request& request) {
    study planned;
    std::string message;
    const study_generator generator{request.generator == generator_kind::philox, request.key};
    if (!plan_study(request.plan_path, planned, message, generator)) {
        std::fprintf(stderr, "kestrune-run: --plan %s\n", message.c_str());
        return 1;
    }
    for (const planned_run& run : planned.runs)
        std::printf("%s\n", command_line(run).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kestrune::run
