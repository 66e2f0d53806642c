// Any bytes as a stats.out, read and summarised: the reader either refuses the file with a line
// and a message or gives runs whose kept one has a moment per statistic; the computation then
// gives every histogram all of its samples, a KS distance within [0, 1] and a p-value within
// [0, 1], and the terminal text renders (in Unicode or ASCII), whatever values and counts the file
// holds. The first byte chooses the population correlation given for every pair, the run kept, the
// z scale, the normal counts and the terminal's characters.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "summary/render_terminal.h"
#include "summary/sample_table.h"
#include "summary/stats_parse.h"
#include "summary/summary_compute.h"

namespace {

using namespace kestrune::summary;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Population values at the edges of the theory as well as inside it.
    static const double rhos[] = {0.0, 0.5, -0.3, 0.95, -0.9, 1.0, -1.0, 0.9};
    const double rho = rhos[data[0] % 8];
    parse_request request;
    request.keep_run = (data[0] >> 3) % 3;
    request.correlations.assign(45, rho);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    sample_table table;
    parse_failure failure;
    if (!parse_stats_text(text, request, table, failure)) {
        if (failure.message.empty()) fail("a refusal without a message");
        return 0;
    }
    if (table.runs.empty() || table.kept_run >= table.runs.size() || table.moments.empty())
        return 0;
    const run_info& run = table.runs[table.kept_run];
    if (table.moments.size() != statistic_count(run.variable_count)) fail("moments missing");
    request.correlations.resize(pair_count(run.variable_count));
    // Every statistic drawn and tested, on the z scale as well when the first byte asks.
    summary_request wanted;
    for (std::size_t k = 0; k < table.moments.size(); ++k)
        wanted.chosen.push_back(k);
    wanted.every_figure = true;
    wanted.every_fit = true;
    wanted.fisher_z = (data[0] >> 5) % 2 == 1;
    wanted.normal = (data[0] >> 6) % 2 == 1;
    const summary_result result = compute_summary(table, request.correlations, wanted);
    if (result.statistics.size() != table.moments.size()) fail("a statistic missing");
    for (const statistic_figure& figure : result.figures) {
        const statistic_summary& s = result.statistics[figure.column];
        const std::vector<float>& values = table.columns[figure.column];
        if (s.samples != values.size()) fail("moments of another count than the values");
        const histogram& h = figure.bins;
        std::size_t counted = h.outside;
        for (const histogram_bin& bin : h.bins)
            counted += bin.count;
        if (counted != values.size()) fail("a histogram that lost samples");
        if (figure.has_fit) {
            if (!(figure.fit.distance >= 0 && figure.fit.distance <= 1))
                fail("a KS distance outside [0, 1]");
            if (!(figure.fit.p_value >= 0 && figure.fit.p_value <= 1))
                fail("a p-value outside [0, 1]");
        }
    }
    const std::string shown =
        render_summary_table("fuzz", table, result, true) +
        render_histogram(result.statistics[0], result.figures.front(), (data[0] >> 7) == 1);
    if (shown.empty()) fail("nothing rendered");
    return 0;
}
