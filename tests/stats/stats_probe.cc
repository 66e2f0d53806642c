// Computes the statistics of a made-up sample, `stats_probe p n [constant]`: p variables and n
// cases with scores(e, c) = e + c / 4, or with variable 2 at 0 in every case when "constant"
// is given. Prints mean and sd of variable 1 (hexadecimal) when nothing stops the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/working_storage.h"
#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"
#include "stats/sample_statistics.h"

using namespace kestrune;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    set_extended_precision();
    start_console();
    const float p = std::strtof(argv[1], nullptr);
    const float n = std::strtof(argv[2], nullptr);
    const bool constant = argc > 3 && !std::strcmp(argv[3], "constant");
    reset_sample_storage();
    for (int e = 1; e <= max_variables; ++e) {
        for (int c = 1; c <= max_cases; ++c) {
            ws.scores(e, c) =
                constant && e == 2 ? 0.0f : static_cast<float>(e) + static_cast<float>(c) / 4.0f;
        }
    }
    compute_sample_statistics(p, n);
    std::printf("%a %a\n", double(ws.mean(1)), double(ws.sd(1)));
    std::fflush(stdout);
    return 0;
}
