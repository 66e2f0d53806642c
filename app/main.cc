// kestrune: samples of correlated normal scores, their statistics, data.out and stats.out.
#include "app/run_driver.h"
#include "app/start_up.h"
#include "services/console/terminal.h"

int main() {
    kestrune::make_start_up_checks();
    kestrune::run_program();
    kestrune::finish_console();
    return 0;
}
