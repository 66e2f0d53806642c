/*
 * Runs the program's own steps in a child process and reports how far they got, so that an error
 * stop or a signal ends the child and not the caller. The child notes its progress and results in
 * a page that the parent reads once it has ended, and the stop's report is taken from the child's
 * transcript. Both probes share one path and differ in whether the first sample follows the
 * factor.
 */
#include "run/run_probe.h"

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/correlation_entry.h"
#include "app/working_storage.h"
#include "companion/child_run.h"
#include "generate/case_generation.h"
#include "generate/cholesky_factor.h"
#include "generate/normal_deviates.h"
#include "generate/uniform_source.h"
#include "run/philox_uniforms.h"
#include "services/console/transcript.h"
#include "services/errors.h"
#include "services/numbers/extended_arithmetic.h"
#include "stats/sample_statistics.h"

namespace kestrune::run {
namespace {

// Written by the child as it goes, read by the parent once it has ended.
struct probe_page {
    // step, row and case_number are stored before the work they name begins, so after a sudden end
    // the last store shows where the child was. A step of 0 means that none had been announced.
    std::atomic<int> step;
    std::atomic<int> row;
    std::atomic<int> case_number;
    std::atomic<int> completed;
    float chol[11][11];
    std::uint32_t seeded_state;
};

void copy_factor(probe_page& page) {
    for (int i = 1; i <= max_variables; ++i)
        for (int j = 1; j <= max_variables; ++j)
            page.chol[i][j] = ws.chol(i, j);
}

// The child: the program's steps in order, each announced before it starts. The factor of the
// leading k x k block makes exactly the first k rows' steps of the whole factor, so the block
// that stops names the row.
[[noreturn]] void run_child(const run_request& request, bool first_sample, probe_page& page) {
    set_extended_precision();
    start_transcript();
    load_working_storage(request);
    page.step = static_cast<int>(probe_step::factor);
    // The factor is copied out after each row, so it outlives a later stop: if row 2 of 3 stops,
    // row is 2 and the page still holds the factor made for k = 1.
    for (int k = 1; k <= request.variables; ++k) {
        page.row = k;
        factor_correlation_matrix(static_cast<float>(k));
        copy_factor(page);
    }
    // The loop runs over whole numbers, so the factor is made once more with the count as entered,
    // such as 3.5, which the later steps are given too.
    factor_correlation_matrix(ws.variable_count);
    copy_factor(page);
    seed_from_clock(request.clock_value);
    page.seeded_state = generator_state();
    if (first_sample && request.samples >= 1) {
        if (request.generator == generator_kind::philox) {
            start_philox_stream(request.key, request.stream);
            supply_next_philox_sample();
        }
        ws.sample_number = 1.0f;
        reset_sample_storage();
        page.step = static_cast<int>(probe_step::first_sample_cases);
        for (float c : count_from(1.0f, ws.case_count)) {
            page.case_number = index_of(c);
            draw_standard_normals(ws.variable_count);
            transform_case(ws.variable_count, c);
        }
        page.step = static_cast<int>(probe_step::first_sample_statistics);
        compute_sample_statistics(ws.variable_count, ws.case_count);
    }
    page.completed = 1;
    // _exit runs no exit handlers and flushes no stdio buffers, so the transcript has to be
    // flushed first; output that the parent had buffered is not written a second time.
    flush_transcript();
    ::_exit(0);
}

probe_result probe(const run_request& request, bool first_sample) {
    probe_result result;
    companion::child_run child;
    // start_child returns true in the child, and run_child does not return, so everything after
    // this block runs in the parent alone.
    if (companion::start_child(child, sizeof(probe_page))) {
        companion::release_signals(child);
        run_child(request, first_sample, *new (child.page) probe_page{});
    }
    if (child.pid < 0) {
        result.message = child.failure;
        companion::release_page(child);
        return result;
    }
    companion::release_signals(child);
    companion::wait_for_child(child);
    const auto& page = *static_cast<const probe_page*>(child.page);
    // Both signs are needed, since completed is set before the last flush and the child could
    // still end badly after it.
    result.completed = child.end == companion::child_end::finished && page.completed.load() == 1;
    if (!result.completed) {
        result.stopped_in = static_cast<probe_step>(page.step.load());
        result.row = page.row.load();
        result.case_number = page.case_number.load();
        // "\r\n<message> in module KESTRUNE at address SSSS:OOOO\r\n"
        const std::string& report = child.transcript;
        const std::size_t first = report.find_first_not_of("\r\n");
        const std::size_t last = report.find_last_not_of("\r\n");
        if (first != std::string::npos) result.report = report.substr(first, last - first + 1);
        switch (child.end) {
            case companion::child_end::stopped:
                result.message = std::string(error_message(child.error));
                break;
            case companion::child_end::signalled:
                result.message = std::string("ended by signal ") + ::strsignal(child.signal_number);
                break;
            default:
                result.message = child.failure;
                break;
        }
    }
    // Copied after a stop as well, and before release_page gives up the memory that page refers
    // to.
    std::memcpy(result.chol, page.chol, sizeof result.chol);
    result.seeded_state = page.seeded_state;
    companion::release_page(child);
    return result;
}

}  // namespace

void load_working_storage(const run_request& request) {
    ws = working_storage{};
    ws.sample_count = request.sample_count;
    ws.variable_count = request.variable_count;
    ws.case_count = request.case_count;
    store_correlation_matrix(ws.variable_count, request.matrix.pairs.data());
}

int whole_passes(float count) {
    // The counting rule from 1 while at most the count: its whole part, exactly so below 2^24,
    // the bound of every count the dialogue accepts.
    return count >= 1.0f ? static_cast<int>(count) : 0;
}

probe_result probe_factor(const run_request& request) {
    return probe(request, false);
}

probe_result probe_first_sample(const run_request& request) {
    return probe(request, true);
}

}  // namespace kestrune::run
