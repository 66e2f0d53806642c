#include "summary/render_csv.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace kestrune::summary {

void render_csv(const sample_table& table, std::ostream& out) {
    if (table.runs.empty()) return;
    const run_info& run = table.runs[table.kept_run];
    out << "run,sample,n";
    for (std::size_t k = 0; k < table.columns.size(); ++k)
        out << ',' << statistic_name(statistic_at(run.variable_count, k));
    out << '\n';
    char n_text[32];
    std::snprintf(n_text, sizeof n_text, "%.7g", run.case_count);
    const std::string prefix = std::to_string(table.kept_run + 1) + ",";
    std::string line;
    for (std::size_t s = 0; s < run.samples_found; ++s) {
        line = prefix + std::to_string(s + 1) + "," + n_text;
        for (const std::vector<float>& column : table.columns) {
            // The shortest text that reads back as the same single: the file's own digits.
            char text[32];
            const auto [end, error] = std::to_chars(text, text + sizeof text, column[s]);
            line += ',';
            line.append(text, end);
        }
        line += '\n';
        out << line;
    }
}

}  // namespace kestrune::summary
