// Runs the piece of the generation named by its first argument and prints what it gives:
//   unseeded          the states of the first three uniform values after program start
//   clock             clock_seconds() as a hexadecimal float
//   log_zero          the deviates of a case whose first uniform value is exactly 0
//   factor a b c      the factor of the 3 by 3 matrix with corr(2,1) = a, (3,1) = b, (3,2) = c
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/working_storage.h"
#include "generate/cholesky_factor.h"
#include "generate/normal_deviates.h"
#include "generate/uniform_source.h"
#include "services/console/terminal.h"
#include "services/numbers/extended_arithmetic.h"

using namespace kestrune;

namespace {

void set_pair(int i, int j, const char* text) {
    const float value = std::strtof(text, nullptr);
    ws.corr(i, j) = value;
    ws.corr(j, i) = value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    set_extended_precision();
    start_console();
    const char* mode = argv[1];
    if (!std::strcmp(mode, "unseeded")) {
        for (int k = 0; k < 3; ++k)
            std::printf("%.0f\n", double(next_uniform()) * 16777216.0);
    } else if (!std::strcmp(mode, "clock")) {
        std::printf("%a\n", double(clock_seconds()));
    } else if (!std::strcmp(mode, "log_zero")) {
        set_generator_state(13497921);  // steps to 0
        draw_standard_normals(2.0f);
        std::printf("no stop\n");
    } else if (!std::strcmp(mode, "factor") && argc == 5) {
        for (int i = 1; i <= 3; ++i)
            ws.corr(i, i) = 1.0f;
        set_pair(2, 1, argv[2]);
        set_pair(3, 1, argv[3]);
        set_pair(3, 2, argv[4]);
        factor_correlation_matrix(3.0f);
        std::printf("factored\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
