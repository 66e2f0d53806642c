/*
 * Writes the kept run of a table as a header line and one line per sample. render_csv gathers each
 * sample's values across the table's columns into one buffer and hands it to render_csv_row, which
 * needs them in the order of the header's names.
 */
#include "summary/render_csv.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrune::summary {

void render_csv_header(const run_info& run, std::ostream& out) {
    out << "run,sample,n";
    for (std::size_t k = 0; k < statistic_count(run.variable_count); ++k)
        out << ',' << statistic_name(statistic_at(run.variable_count, k));
    out << '\n';
}

void render_csv_row(std::size_t run_number, std::size_t sample, double n, const float* values,
                    std::size_t count, std::ostream& out) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu,%zu,%.7g", run_number, sample, n);
    // The first three fields are copied out here because `text` is used again for each value.
    std::string line = text;
    for (std::size_t k = 0; k < count; ++k) {
        // The shortest text that reads back as the same single: the file's own digits.
        const auto [end, error] = std::to_chars(text, text + sizeof text, values[k]);
        line += ',';
        line.append(text, end);
    }
    line += '\n';
    out << line;
}

void render_csv(const sample_table& table, std::ostream& out) {
    // Without a run not even the header is written.
    if (table.runs.empty()) return;
    const run_info& run = table.runs[table.kept_run];
    render_csv_header(run, out);
    std::vector<float> values(table.columns.size());
    // Each column must hold at least samples_found values. Runs and samples are indexed from 0 and
    // printed from 1.
    for (std::size_t s = 0; s < run.samples_found; ++s) {
        for (std::size_t k = 0; k < table.columns.size(); ++k)
            values[k] = table.columns[k][s];
        render_csv_row(table.kept_run + 1, s + 1, run.case_count, values.data(), values.size(),
                       out);
    }
}

}  // namespace kestrune::summary
