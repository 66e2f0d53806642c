/*
 * Makes one sample in ws, where each step leaves its results for the next, so the order of the
 * calls matters.
 */
#include "app/sample_loop.h"

#include "generate/case_generation.h"
#include "stats/sample_statistics.h"
#include "stats/screen_report.h"
#include "stats/stats_report.h"

namespace kestrune {

void make_sample(bool show_report) {
    reset_sample_storage();
    generate_sample_cases(ws.variable_count, ws.case_count);
    compute_sample_statistics(ws.variable_count, ws.case_count);
    if (show_report) {
        show_sample_report(ws.sample_number, ws.sample_count, ws.variable_count, ws.case_count);
    }
    // Outside the condition, so stats.out gets its block even without a screen report.
    append_stats_report(ws.sample_number, ws.sample_count, ws.variable_count, ws.case_count);
}

}  // namespace kestrune
