// One CSV row per sample of the summarised run: run, sample, n and every statistic by name.
#pragma once

#include <ostream>

#include "summary/sample_table.h"

namespace kestrune::summary {

void render_csv(const sample_table& table, std::ostream& out);

}  // namespace kestrune::summary
