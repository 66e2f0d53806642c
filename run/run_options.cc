/*
 * Turns the command line into a run_request, or into a message that says why it is refused. CLI11
 * stores most values as raw text in option_texts, and the helpers then convert them in turn, each
 * returning false with the message set at its first problem. The counts come before the matrix,
 * which is sized by them, then the start of the generator, the means and sds, and last the output
 * files. An answers file takes the place of the counts and the matrix, and a plan or overlaps
 * request returns before any of this. After a refusal the request may be partly filled.
 */
#include "run/run_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <filesystem>

#include "app/dialogue_bounds.h"
#include "companion/answers_input.h"
#include "companion/same_file.h"
#include "generate/uniform_source.h"
#include "kestrune_version.h"
#include "run/case_columns.h"
#include "run/generator_options.h"
#include "run/start_time.h"
#include "services/numbers/number_scan.h"

namespace kestrune::run {
namespace {

// The option values as typed, kept as text so that the helpers can apply their own conversion and
// quote the entry in a refusal. CLI11 writes into these members, so the struct has to outlive the
// parse.
struct option_texts {
    std::string samples, variables, cases;
    std::string corr, corr_file, structure, answers;
    std::string start_time, seed;
    std::string generator, stream;
    // The flags tell an option given with an empty value from one left out: with kestrune's own
    // generator --seed "" is refused, where the empty text alone would let the run fall back to
    // the clock.
    bool start_time_given = false, seed_given = false, stream_given = false;  // perhaps as ""
    std::vector<std::string> labels;
    std::string mean, sd;
};

// The counts and correlations that kestrune takes from the same bytes as its redirected input.
bool read_answers(const std::string& path, run_request& r, std::string& message) {
    dialogue_answers a{};
    if (!companion::read_answers_input(path, a, message)) {
        message = "--answers " + path + ": " + message;
        return false;
    }
    // The float counts are kept as read, and the int fields hold how many passes a loop up to them
    // makes: a count of 2.5 stays 2.5 and gives 2.
    r.sample_count = a.sample_count;
    r.variable_count = a.variable_count;
    r.case_count = a.case_count;
    r.samples = whole_passes(r.sample_count);
    r.variables = whole_passes(r.variable_count);
    r.cases = whole_passes(r.case_count);
    r.matrix = {r.variables, std::vector<float>(a.correlations, a.correlations + a.pair_count)};
    r.matrix_source = "--answers " + path;
    return true;
}

// A count as the dialogue reads it: an entry that is a number, within the prompt's bound.
bool read_count(const std::string& option, const std::string& text, bool refused(float),
                const std::string& allowed, float& value, std::string& message) {
    const entry_value entry = convert_entry(text);
    if (entry.outcome == entry_outcome::overflow) {
        message = option + " " + text + ": beyond single precision; allowed " + allowed;
        return false;
    }
    if (entry.outcome != entry_outcome::number || text.empty()) {
        message = option + " \"" + text + "\": not a number; allowed " + allowed +
                  " (a fraction within the bound runs as its whole part)";
        return false;
    }
    // With a limit of 10, an entry of 10.5 is refused although its whole part would fit, whereas
    // 9.5 passes and later runs as 9.
    if (refused(entry.value)) {
        // The bound is compared with the count as entered, before any whole part is taken.
        message = option + " " + text + ": allowed " + allowed +
                  "; a count is compared as entered, and " + text +
                  " is beyond it (a fraction within the bound runs as its whole part)";
        return false;
    }
    value = entry.value;
    return true;
}

// stat follows links, so a link to a directory counts as one. Both W_OK and X_OK are asked for
// because creating a file in a directory takes write and search permission together.
bool writable_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The directory, or the nearest of its ancestors that exists when it is to be created, must be a
// directory that may be written.
bool check_directory(const std::string& dir, std::string& message) {
    std::filesystem::path path = dir.empty() ? "." : dir;
    std::error_code error;
    std::filesystem::path probe = path;
    // symlink_status does not follow a final link, so a dangling link ends the climb and then
    // fails writable_directory, instead of being passed over as missing. For out/run1 with neither
    // part present the probe moves to out, whose parent is empty, and so ends at the current
    // directory.
    while (!std::filesystem::exists(std::filesystem::symlink_status(probe, error))) {
        const std::filesystem::path up = probe.parent_path();
        if (up.empty() || up == probe) {
            probe = ".";
            break;
        }
        probe = up;
    }
    if (!writable_directory(probe.string())) {
        message = "--dir " + dir + ": " + probe.string() +
                  (std::filesystem::is_directory(probe, error) ? " may not be written"
                                                               : " is not a directory") +
                  "; allowed a directory that may be written, or one that can be created";
        return false;
    }
    return true;
}

// Fills r.matrix from whichever of the three forms was given, and r.matrix_source with the text
// that the record shows. r.variables must be set before the call, as every reader here is handed
// it as the size.
bool read_matrix(const option_texts& t, run_request& r, std::string& message) {
    // Each test gives 0 or 1, so the sum counts the non-empty forms; an option given with an empty
    // value counts as absent.
    const int given = !t.corr.empty() + !t.corr_file.empty() + !t.structure.empty();
    if (given > 1) {
        message = "--corr, --corr-file and --structure: give one of them";
        return false;
    }
    std::string error;
    if (!t.corr_file.empty()) {
        r.matrix_source = "--corr-file " + t.corr_file;
        if (!read_correlation_file(t.corr_file, r.variables, r.matrix, error)) {
            message = "--corr-file " + error;
            return false;
        }
        return true;
    }
    if (!t.structure.empty()) {
        r.matrix_source = "--structure " + t.structure;
        if (!make_structure(t.structure, r.variables, r.matrix, error)) {
            message = "--structure " + error;
            return false;
        }
        return true;
    }
    if (given == 0 && r.variables > 1) {
        message = std::to_string(r.variables) +
                  " variables need their correlations: --corr r12,r13,..., --corr-file FILE or "
                  "--structure exchangeable:R | ar1:R | toeplitz:R1,R2,...";
        return false;
    }
    r.matrix_source = "--corr " + t.corr;
    if (given == 0) {
        r.matrix = {r.variables, {}};
        return true;
    }
    if (!read_correlation_list(t.corr, r.variables, r.matrix, error)) {
        message = "--corr " + error;
        return false;
    }
    return true;
}

// A value in a message; an empty one as "".
std::string shown(const std::string& text) {
    return text.empty() ? "\"\"" : text;
}

// Settles how the generator starts. read_generator goes first, since r.generator decides whether a
// start time applies at all. For kestrune's own generator the source is a given time, a given seed
// or the clock, in that order, and each is reduced to start_hundredths.
bool read_start(const option_texts& t, run_request& r, std::string& message) {
    if (!read_generator({t.generator, t.seed, t.stream, t.start_time, t.seed_given, t.stream_given,
                         t.start_time_given},
                        r, message))
        return false;
    // A philox run is done here, so this function sets no start_hundredths, clock_value or seed
    // word for it, and they must not be read as its start.
    if (r.generator == generator_kind::philox) return true;
    if (t.start_time_given) {
        if (!parse_start_time(t.start_time, r.start_hundredths)) {
            message = "--start-time " + shown(t.start_time) +
                      ": allowed a time of day HH:MM:SS.CC, 00:00:00.00 to 23:59:59.99";
            return false;
        }
        r.seed_source = "--start-time";
    } else if (t.seed_given) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old value would make a good
        // seed look out of range.
        errno = 0;
        const long seed = std::strtol(t.seed.c_str(), &end, 10);
        // No digits leave end at the start, trailing text leaves it short of the terminator, and
        // overflow shows in errno. So "", "12x" and "70000" are refused, the last by the upper
        // bound, and the cast to 16 bits below loses nothing.
        if (end == t.seed.c_str() || *end != '\0' || errno != 0 || seed < 0 || seed > 65535) {
            message = "--seed " + shown(t.seed) +
                      ": allowed a whole number from 0 to 65535, the generator's start word";
            return false;
        }
        r.start_hundredths = start_time_for_seed(static_cast<std::uint16_t>(seed));
        r.seed_source = "--seed";
    } else {
        // The clock as the program reads it, once; the time of day it stands for is reported.
        const float now = clock_seconds();
        r.start_hundredths = hundredths_of_clock_value(now);
        r.seed_source = "the clock";
    }
    // Both values are derived from start_hundredths for all three sources, so the time reported
    // and the seeding agree. The probe seeds from clock_value, and the record prints seed.
    r.clock_value = clock_value_at(r.start_hundredths);
    r.seed = seed_word_at(r.start_hundredths);
    return true;
}

// The directory and the output files, checked for a run (a check writes nothing): no output
// is one of the run's two files, the matrix or answers file, or another output, whatever name
// it has and whether or not it exists yet.
options_result check_outputs(run_request& r, const option_texts& t, std::string& message) {
    if (r.check_only) return options_result::run;
    if (!check_directory(r.directory, message)) return options_result::refused;
    using companion::identity_of_path;
    // The run's own two files stand among the inputs even though the run appends to them, because
    // each output is to be held against them as well as against the files that are read.
    std::vector<companion::named_file> inputs;
    for (const char* name : {"/data.out", "/stats.out"}) {
        const std::string path = r.directory + name;
        inputs.push_back({"the run's " + path, identity_of_path(path)});
    }
    for (const auto& [option, path] :
         {std::pair{"--corr-file ", &t.corr_file}, std::pair{"--answers ", &t.answers}}) {
        if (!path->empty()) inputs.push_back({option + *path, identity_of_path(*path)});
    }
    std::vector<companion::named_file> outputs;
    for (const auto& [option, path] :
         {std::pair{"--record", &r.record_path}, std::pair{"--cases-csv", &r.cases_csv_path}}) {
        // An empty path means that the option was not used. A dash is not looked up as a file of
        // that name; standard output has its own entry after the loop.
        if (path->empty() || *path == "-") continue;
        outputs.push_back({std::string(option) + " " + *path, identity_of_path(*path)});
    }
    // Standard output is identified by its descriptor, so a shell redirection into the run's
    // data.out is compared too, although no option names that file.
    outputs.push_back({"the standard output", companion::identity_of_descriptor(STDOUT_FILENO)});
    message = companion::shared_file_problem(inputs, outputs);
    return message.empty() ? options_result::run : options_result::refused;
}

}  // namespace

// Some options are bound to members of r and written by the parse itself, while the others pass
// through t. r.arguments should come in empty, since the arguments are appended to it.
options_result read_options(int argc, char** argv, run_request& r, std::string& message) {
    option_texts t;
    CLI::App app{
        "Makes one run of kestrune from options, without the dialogue: the same data.out\n"
        "and stats.out, byte for byte, as the dialogue with the same answers and the same\n"
        "start time. The matrix and the run are checked first (--check prints only that).\n"
        "kestrune-summary sets a run's statistics against their exact theory.",
        "kestrune-run"};
    app.set_version_flag("-V,--version", std::string("kestrune-run ") + program_version);
    auto* samples =
        app.add_option("--samples", t.samples, "the number of samples (below 16777216)");
    auto* variables =
        app.add_option("--variables", t.variables, "the number of variables (at most 10)");
    auto* cases =
        app.add_option("--cases", t.cases, "the number of cases in every sample (at most 1000)");
    auto* corr = app.add_option("--corr", t.corr,
                                "population correlations r12,r13,...,r23,... in the dialogue's "
                                "order");
    auto* file = app.add_option("--corr-file", t.corr_file,
                                "the matrix from a file: whole, or its lower or upper triangle, "
                                "values apart by blanks or commas");
    auto* structure =
        app.add_option("--structure", t.structure, "exchangeable:R, ar1:R or toeplitz:R1,R2,...");
    auto* answers = app.add_option("--answers", t.answers,
                                   "the counts and correlations from an answers file, read as "
                                   "kestrune reads its redirected input");
    // CLI11 records an exclusion on both options, so each pair is stated once; excludes returns
    // the option it was called on, which lets the calls be chained.
    corr->excludes(file)->excludes(structure)->excludes(answers);
    file->excludes(structure)->excludes(answers);
    structure->excludes(answers);
    for (auto* count : {samples, variables, cases})
        count->excludes(answers);
    auto* start = app.add_option("--start-time", t.start_time,
                                 "seed the run as if started at this time of day, HH:MM:SS.CC");
    auto* seed =
        app.add_option("--seed", t.seed,
                       "the generator's start word, 0 to 65535; with --generator philox its key, 0 "
                       "to 2^64 - 1")
            ->excludes(start);
    auto* generator =
        app.add_option("--generator", t.generator,
                       "kestrune (the program's own, the default) or philox (Philox4x64-10, for "
                       "studies beyond one cycle of the program's)");
    auto* stream = app.add_option(
        "--stream", t.stream,
        "with --generator philox: the stream, 0 to 2^64 - 1 (default 0); two streams "
        "share no draw");
    app.add_option("--dir", r.directory,
                   "the directory whose data.out and stats.out are appended to (created if "
                   "missing; default: here)");
    app.add_option("--record", r.record_path, "write a JSON record of the run to FILE");
    app.add_option("--cases-csv", r.cases_csv_path,
                   "write this run's cases as CSV run,sample,case,x1,... to FILE ('-': the "
                   "standard output)");
    app.add_option("--run-number", r.run_number, "the run column of --cases-csv (default 1)")
        ->check(CLI::NonNegativeNumber);
    // expected(1) keeps a label from taking the arguments after it as further values, and TakeAll
    // gathers every repetition instead of keeping one or refusing.
    app.add_option("--label", t.labels,
                   "NAME=VALUE: a column NAME of --cases-csv ahead of run, with VALUE in every "
                   "row, and an entry of the record's labels (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--mean", t.mean,
                   "m1,m2,...: the CSV gives x = m + s z for each variable, in double from the "
                   "stored single z (data.out keeps z)");
    app.add_option("--sd", t.sd, "s1,s2,...: the s of --mean (default 1 each)");
    auto* plan =
        app.add_option("--plan", r.plan_path,
                       "print one kestrune-run command line for every run of the study in the CSV "
                       "FILE, with seeds whose draws never overlap");
    auto* overlaps =
        app.add_option("--overlaps", r.overlap_records,
                       "list every pair of the runs of these records whose draws overlap (status 1 "
                       "when there is one)");
    app.add_flag("--check", r.check_only,
                 "check the matrix and the run, print what the run would do, write nothing");
    app.add_flag("--allow-stop", r.allow_stop, "make a run that the check says will stop");
    app.add_flag("--quiet", r.quiet,
                 "no progress line, and of the report only the start time and seed");
    // CLI::Success derives from CLI::ParseError, so its handler has to come first; otherwise
    // --help and --version would be reported as refusals.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        app.exit(e);
        return options_result::answered;
    } catch (const CLI::ParseError& e) {
        message = e.what();
        return options_result::refused;
    }
    for (int k = 1; k < argc; ++k)
        r.arguments.emplace_back(argv[k]);
    t.start_time_given = start->count() > 0;
    t.seed_given = seed->count() > 0;
    t.stream_given = stream->count() > 0;
    if (!r.plan_path.empty() || !r.overlap_records.empty()) {
        // A plan may name the study's generator and key, which every run of it takes.
        const bool planned = !r.plan_path.empty();
        const bool with_generator = planned && generator->count() > 0;
        bool alone = (plan->count() > 0) != (overlaps->count() > 0);
        // The loop covers every option the parser knows, so a newly added one is refused beside
        // --plan and --overlaps without a change here. --seed passes only when --generator came
        // with --plan: --plan FILE --seed 5 is refused, while --plan FILE --generator philox
        // --seed 5 gets through this loop.
        for (const CLI::Option* option : app.get_options())
            if (option != plan && option != overlaps && option->count() > 0 &&
                !(with_generator && (option == generator || option == seed)))
                alone = false;
        if (!alone) {
            message = r.plan_path.empty()
                          ? "--overlaps RECORD... takes no other option"
                          : "--plan FILE takes no other option but --generator philox and its "
                            "--seed";
            return options_result::refused;
        }
        if (with_generator) {
            if (!read_generator({t.generator, t.seed, t.stream, t.start_time, t.seed_given,
                                 t.stream_given, t.start_time_given},
                                r, message))
                return options_result::refused;
            // With kestrune's own generator the plan assigns the seeds, so naming that generator
            // is allowed but a seed beside it is not.
            if (r.generator == generator_kind::kestrune && t.seed_given) {
                message = "--plan FILE --seed " + t.seed +
                          ": the plan gives every run of the program's generator its own seed";
                return options_result::refused;
            }
        }
        return planned ? options_result::plan : options_result::overlaps;
    }
    for (const std::string& label : t.labels)
        if (!read_label(label, r, message)) return options_result::refused;

    if (!t.answers.empty()) {
        if (!read_answers(t.answers, r, message) || !read_start(t, r, message) ||
            !read_mean_and_sd(t.mean, t.sd, r, message))
            return options_result::refused;
        return check_outputs(r, t, message);
    }
    // All three are tested for presence before any is converted, so a missing count is named ahead
    // of a malformed one: --samples x --variables 3 reports that --cases is required.
    for (const auto& [name, text] :
         {std::pair<const char*, const std::string&>{"--samples", t.samples},
          {"--variables", t.variables},
          {"--cases", t.cases}}) {
        if (text.empty()) {
            message = std::string(name) + " is required (or --answers FILE)";
            return options_result::refused;
        }
    }
    if (!read_count("--samples", t.samples, sample_count_refused, "a number below 16777216",
                    r.sample_count, message) ||
        !read_count("--variables", t.variables, variable_count_refused, "at most 10 variables",
                    r.variable_count, message) ||
        !read_count("--cases", t.cases, case_count_refused, "at most 1000 cases", r.case_count,
                    message))
        return options_result::refused;
    // The whole parts are needed before read_matrix, which passes r.variables on as the matrix
    // size. An entry of 3.7 variables asks for a matrix of 3.
    r.samples = whole_passes(r.sample_count);
    r.variables = whole_passes(r.variable_count);
    r.cases = whole_passes(r.case_count);
    if (!read_matrix(t, r, message) || !read_start(t, r, message) ||
        !read_mean_and_sd(t.mean, t.sd, r, message))
        return options_result::refused;
    return check_outputs(r, t, message);
}

}  // namespace kestrune::run
