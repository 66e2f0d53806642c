// A run as the command line asks for it, every value checked: the counts as the dialogue takes
// them, the population matrix, the start time and its seed, the directory and the outputs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run/population_matrix.h"

namespace kestrune::run {

// The program's own generator, or Philox4x64-10 under a key in a stream (--generator philox).
enum class generator_kind { kestrune, philox };

struct run_request {
    float sample_count = 0;    // as entered: a fractional count runs as its whole part
    float variable_count = 0;  // as entered, at most 10
    float case_count = 0;      // as entered, at most 1000
    int samples = 0;           // the passes that the loops make over each count
    int variables = 0;
    int cases = 0;
    population_matrix matrix;
    std::string matrix_source;  // --corr, --corr-file FILE, --structure S or --answers FILE

    int start_hundredths = 0;  // the start time of day
    float clock_value = 0;     // the single the run is seeded with
    std::uint16_t seed = 0;    // the generator's start word
    std::string seed_source;   // "--seed", "--start-time" or "the clock"

    generator_kind generator = generator_kind::kestrune;
    std::uint64_t key = 0;     // philox: --seed, or the clock
    std::uint64_t stream = 0;  // philox: --stream

    std::string directory = ".";
    std::string record_path;     // --record, empty for none
    std::string cases_csv_path;  // --cases-csv, "-" for the standard output
    int run_number = 1;          // the run column of the CSV
    std::vector<std::pair<std::string, std::string>> labels;  // --label NAME=VALUE, in order
    std::vector<double> means;  // --mean: x = m + s z in the CSV; empty: the scores as they are
    std::vector<double> sds;    // --sd
    bool check_only = false;
    bool allow_stop = false;
    bool quiet = false;
    std::vector<std::string> arguments;        // the command line as given, for the record
    std::string plan_path;                     // --plan FILE: print the study's command lines
    std::vector<std::string> overlap_records;  // --overlaps RECORD...
};

// The passes that the counting rule makes from 1 up to an entered count.
int whole_passes(float count);

}  // namespace kestrune::run
