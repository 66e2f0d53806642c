// Any bytes as a stats.out, read and summarised: the reader either refuses the file with a line
// and a message or gives runs whose kept one has a moment per statistic; the computation then
// gives every histogram all of its samples, a KS distance within [0, 1] and a p-value within
// [0, 1], and the terminal text renders, whatever values and counts the file holds. The first
// byte chooses the population correlation given for every pair and the run kept.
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
    request.correlations.resize(statistic_count(run.variable_count) -
                                2 * static_cast<std::size_t>(run.variable_count));
    const std::vector<statistic_summary> statistics =
        summarise_statistics(table, request.correlations);
    for (std::size_t k = 0; k < statistics.size(); ++k) {
        const statistic_summary& s = statistics[k];
        const std::vector<float>& values = table.columns[k];
        if (s.samples != values.size()) fail("moments of another count than the values");
        const histogram h = make_histogram(values, s);
        std::size_t counted = 0;
        for (const histogram_bin& bin : h.bins)
            counted += bin.count;
        if (counted != values.size()) fail("a histogram that lost samples");
        fit_test fit;
        if (s.has_theory) {
            fit = kolmogorov_smirnov(values, s.theory);
            if (!(fit.distance >= 0 && fit.distance <= 1)) fail("a KS distance outside [0, 1]");
            if (!(fit.p_value >= 0 && fit.p_value <= 1)) fail("a p-value outside [0, 1]");
        }
        if (k == 0) {
            const std::string shown = render_summary_table("fuzz", table, statistics) +
                                      render_histogram(s, h, s.has_theory ? &fit : nullptr, true);
            if (shown.empty()) fail("nothing rendered");
        }
    }
    return 0;
}
