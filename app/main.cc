// kestrune: samples of correlated normal scores, their statistics, data.out and stats.out.
#include "app/run_driver.h"
#include "app/start_up.h"
#include "services/console/terminal.h"
#include "services/console/transcript.h"

int main() {
    kestrune::make_start_up_checks();
    kestrune::run_program();
    kestrune::finish_console();
    // 0 after a normal end, unless the standard output did not take the whole transcript.
    return kestrune::standard_output_lost() ? 1 : 0;
}
