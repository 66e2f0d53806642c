// What the cases CSV adds to the scores: the condition's --label columns ahead of
// run,sample,case,x1,..., and --mean and --sd, which give x = m + s z in double from the
// stored single z. data.out keeps the program's own scores.
#pragma once

#include <string>

#include "run/run_request.h"

namespace kestrune::run {

// The labels' values of one row, in all: what a row's buffer keeps room for.
inline constexpr std::size_t max_label_bytes = 4096;

// "NAME=VALUE": a name R and pandas take as it is (a letter, then letters, digits or _), none
// of the CSV's own columns, each once; a value without control characters.
[[nodiscard]] bool read_label(const std::string& text, run_request& request, std::string& message);

// "m1,m2,...": one finite number per variable; for --sd each above 0.
[[nodiscard]] bool read_mean_and_sd(const std::string& means, const std::string& sds,
                                    run_request& request, std::string& message);

// One CSV field: as it is, or in double quotes with its quotes doubled when it holds a comma,
// a quote or a blank at either end.
std::string csv_field(const std::string& value);

// The columns of the run, chosen once before its first row.
void choose_case_columns(const run_request& request);
const std::string& label_names();   // "design,n," or empty
const std::string& label_values();  // "A,20," or empty

// The CSV's value of variable i (from 1) for the stored score, written at `at`; the end.
char* write_case_value(char* at, char* end, int variable, float score);

}  // namespace kestrune::run
