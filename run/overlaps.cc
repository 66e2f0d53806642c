/*
 * Finds which recorded runs drew the same uniforms, by searching each record's text for its keys
 * and comparing the runs two by two. A record becomes a segment in one of three ways: from a
 * Philox key and stream, from its seed checked against the segment it recorded, or from its seed
 * and counts when it has no segment. All records are read before the first comparison, so an
 * unreadable one ends the work with nothing on the standard output.
 */
#include "run/overlaps.h"

#include <cstdio>
#include <cstdlib>

#include "run/generator_options.h"
#include "run/philox_study.h"
#include "run/text_file.h"

namespace kestrune::run {
namespace {

// The value after "key": in the record's text from `from` on, which the record writes as a
// plain number or string on one line.
bool value_after(const std::string& text, const std::string& key, std::size_t from,
                 std::string& value) {
    // A key of the record itself starts its own line, indented by two blanks; one of the
    // segment follows the segment's brace on its line.
    const std::string quoted = "\"" + key + "\": ";
    // A from of 0 asks for a key of the record itself, and anything else for the first match from
    // that place on.
    const std::size_t at = text.find(from == 0 ? "\n  " + quoted : quoted, from);
    if (at == std::string::npos) return false;
    // A match for the record's own key begins at the line break, three characters before the
    // quote. For a line break, two blanks and "seed": 7, the offset is 8 + 3 and lands on the 7.
    std::size_t begin = at + quoted.size() + (from == 0 ? 3 : 0);
    std::size_t end = begin;
    if (begin < text.size() && text[begin] == '"') {
        // begin steps past the opening quote first, or the search would find that same quote and
        // give an empty value.
        end = text.find('"', ++begin);
    } else {
        end = text.find_first_of(",}\n", begin);
    }
    if (end == std::string::npos) return false;
    value = text.substr(begin, end - begin);
    return true;
}

bool number_after(const std::string& text, const std::string& key, std::size_t from,
                  double& number) {
    std::string value;
    if (!value_after(text, key, from, value)) return false;
    char* end = nullptr;
    number = std::strtod(value.c_str(), &end);
    // The whole text must be taken as a number, so 12x is refused. The test for an empty text is
    // needed because strtod leaves end at the terminator there too.
    return !value.empty() && *end == '\0';
}

// A Philox run's key and stream, from its segment, where they are whole numbers of 64 bits that
// a double would round.
bool read_philox_run(const std::string& text, recorded_run& run, std::string& message) {
    // The searches start at the segment's brace, so a key of the same name earlier in the record
    // is not taken.
    const std::size_t segment = text.find("\"segment\": {");
    std::string key;
    std::string stream;
    double uniforms = 0;
    if (segment == std::string::npos || !value_after(text, "key", segment, key) ||
        !value_after(text, "stream", segment, stream) ||
        !number_after(text, "uniforms", segment, uniforms)) {
        message = run.path + ": its segment is incomplete";
        return false;
    }
    std::uint64_t k = 0;
    std::uint64_t s = 0;
    if (!parse_64_bit_number(key, k) || !parse_64_bit_number(stream, s)) {
        message = run.path + ": its key or stream is not a whole number of 64 bits";
        return false;
    }
    // The uniforms pass through a double, which is exact for whole numbers up to 2^53.
    run.segment = philox_segment(k, s, static_cast<long long>(uniforms));
    return true;
}

// How a pair's line names a run: by its seed, or by its key and stream.
std::string run_name(const recorded_run& run) {
    if (run.segment.generator == philox_generator_name)
        return run.path + " (key " + std::to_string(run.segment.key) + ", stream " +
               std::to_string(run.segment.stream) + ")";
    return run.path + " (seed " + std::to_string(run.seed) + ")";
}

}  // namespace

bool read_recorded_run(const std::string& path, recorded_run& run, std::string& message) {
    std::string text;
    std::string error;
    // The path is set before anything can fail, since read_philox_run builds its messages from it.
    run.path = path;
    // A record is a few kilobytes, its labels at most a few more.
    if (!read_text_file(path, 1 << 20, text, error)) {
        message = path + ": " + error;
        return false;
    }
    if (text.find("\"program\": \"kestrune-run\"") == std::string::npos) {
        message = path + ": not a record of kestrune-run";
        return false;
    }
    std::string top_generator;
    // A record that names no generator at its top, or another one, goes on to be read by its seed.
    if (value_after(text, "generator", 0, top_generator) && top_generator == philox_generator_name)
        return read_philox_run(text, run, message);
    double seed = 0;
    if (!number_after(text, "seed", 0, seed)) {
        message = path + ": not a record of kestrune-run";
        return false;
    }
    run.seed = static_cast<int>(seed);
    const std::size_t segment = text.find("\"segment\": {");
    if (segment != std::string::npos) {
        double first = 0;
        double uniforms = 0;
        std::string generator;
        if (!value_after(text, "generator", segment, generator) ||
            !number_after(text, "first", segment, first) ||
            !number_after(text, "uniforms", segment, uniforms)) {
            message = path + ": its segment is incomplete";
            return false;
        }
        // The segment is worked out again from the seed and the uniforms, and the recorded first
        // position serves only as a check on it. The recorded generator name is put in after this
        // assignment, which replaces the whole segment, so that list_overlaps can tell generators
        // apart.
        run.segment =
            segment_of_run(static_cast<std::uint16_t>(run.seed), static_cast<long long>(uniforms));
        run.segment.generator = generator;
        if (run.segment.first != static_cast<long long>(first)) {
            message = path + ": its segment's first position is not its seed's";
            return false;
        }
        return true;
    }
    double samples = 0;
    double variables = 0;
    double cases = 0;
    if (!number_after(text, "samples", 0, samples) ||
        !number_after(text, "variables", 0, variables) || !number_after(text, "cases", 0, cases)) {
        message = path + ": neither a segment nor the counts";
        return false;
    }
    // The uniforms are counted from the three recorded counts, and the request's other fields keep
    // their defaults.
    run_request request;
    request.variable_count = static_cast<float>(variables);
    request.samples = whole_passes(static_cast<float>(samples));
    request.cases = whole_passes(static_cast<float>(cases));
    run.segment = segment_of_run(static_cast<std::uint16_t>(run.seed), uniforms_of_run(request));
    return true;
}

int list_overlaps(const std::vector<std::string>& records) {
    std::vector<recorded_run> runs(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::string message;
        if (!read_recorded_run(records[k], runs[k], message)) {
            std::fprintf(stderr, "kestrune-run: --overlaps %s\n", message.c_str());
            return 2;
        }
    }
    long long pairs = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Starting at i + 1 takes each pair once and no run with itself: 4 runs make 6 pairs. A
        // record given twice counts as two runs.
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            // Another generator's draws are not on this cycle.
            if (runs[i].segment.generator != runs[j].segment.generator) continue;
            const long long shared = runs[i].segment.generator == philox_generator_name
                                         ? philox_shared_uniforms(runs[i].segment, runs[j].segment)
                                         : shared_uniforms(runs[i].segment, runs[j].segment);
            if (shared == 0) continue;
            ++pairs;
            std::printf("%s and %s share %lld uniforms\n", run_name(runs[i]).c_str(),
                        run_name(runs[j]).c_str(), shared);
        }
    }
    // The count covers all the runs read, including those whose generator matched no other and
    // which were never compared.
    const std::string of = std::to_string(runs.size()) + (runs.size() == 1 ? " run" : " runs");
    if (pairs == 0) {
        std::printf("no two of the %s share a uniform\n", of.c_str());
    } else {
        std::printf("%lld %s of the %s share uniforms\n", pairs, pairs == 1 ? "pair" : "pairs",
                    of.c_str());
    }
    return pairs == 0 ? 0 : 1;
}

}  // namespace kestrune::run
