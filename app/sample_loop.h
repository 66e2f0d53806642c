// The sample loop of a run and its one pass, for every executable that makes a run: the limit
// copied once from sample_count, sample_number counting 1, 2, ... while at most that limit.
#pragma once

#include "app/working_storage.h"

namespace kestrune {

// One pass: the per-sample reset, the cases with their data.out lines, the statistics, the
// screen report when show_report is set, the stats.out block.
void make_sample(bool show_report);

// for (float sample : sample_loop()) make_sample(true);
// ws.sample_limit is copied from ws.sample_count when the loop starts and ws.sample_number is the
// counter itself, stepped by the counting rule after every pass.
struct sample_loop_range {
    struct end_marker {};
    struct iterator {
        float operator*() const { return ws.sample_number; }
        iterator& operator++() {
            ws.sample_number = next_count(ws.sample_number);
            return *this;
        }
        bool operator!=(end_marker) const { return ws.sample_number <= ws.sample_limit; }
    };

    iterator begin() const {
        ws.sample_limit = ws.sample_count;
        ws.sample_number = 1.0f;
        return {};
    }
    end_marker end() const { return {}; }
};

inline sample_loop_range sample_loop() {
    return {};
}

}  // namespace kestrune
