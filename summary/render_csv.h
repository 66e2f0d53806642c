// One CSV row per sample of the summarised run: run, sample, n and every statistic by name.
// The rows are written from the table, or one by one as the reader takes the samples.
#pragma once

#include <cstddef>
#include <ostream>

#include "summary/sample_table.h"

namespace kestrune::summary {

void render_csv(const sample_table& table, std::ostream& out);

void render_csv_header(const run_info& run, std::ostream& out);
// Run and sample count from 1; `values` are the sample's statistics in the table's order.
void render_csv_row(std::size_t run_number, std::size_t sample, double n, const float* values,
                    std::size_t count, std::ostream& out);

}  // namespace kestrune::summary
