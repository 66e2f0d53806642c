// kestrune: samples of correlated normal scores, their statistics, data.out and stats.out.
// The program from start to end: --help and --version, the start-up checks, the main sequence
// of a run, and the console handed back after its normal end.
#include <cstdio>
#include <string_view>

#include "app/correlation_entry.h"
#include "app/run_parameters.h"
#include "app/sample_loop.h"
#include "app/start_up.h"
#include "app/title_screen.h"
#include "app/working_storage.h"
#include "generate/cholesky_factor.h"
#include "generate/uniform_source.h"
#include "kestrune_version.h"
#include "services/console/screen.h"
#include "services/console/terminal.h"
#include "services/output/sequential_files.h"
#include "services/signals.h"
#include "stats/screen_report.h"

namespace kestrune {
namespace {

constexpr std::string_view usage_text =
    "Usage: kestrune [-h | --help | -V | --version]\n"
    "\n"
    "Draws samples of scores on up to 10 variables from a joint normal distribution\n"
    "with the population correlations you type in, shows every sample's means,\n"
    "standard deviations and correlations on an 80 x 25 text screen, and appends\n"
    "every case to data.out and every sample's statistics to stats.out, both in the\n"
    "current directory.\n"
    "\n"
    "A run takes no arguments and ignores any other it is given: the dialogue asks\n"
    "for the number of samples, of variables and of cases and for every population\n"
    "correlation, typed at the terminal or read from a redirected standard input\n"
    "(kestrune < answers.txt).\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Its companions: kestrune-run makes one run from options, for scripts, grids and\n"
    "studies; kestrune-summary sets the statistics of a run's stats.out against\n"
    "their exact sampling distributions.\n"
    "\n"
    "The manual: man kestrune (in the source tree before installing:\n"
    "man -l doc/kestrune.1).\n";

// --help (-h) or --version (-V), whichever comes first among the arguments, answers instead of
// a run; every other argument is ignored. Returns whether one of them was answered, and its
// status.
bool answer_option(int argc, char** argv, int& status) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool help = argument == "--help" || argument == "-h";
        if (!help && argument != "--version" && argument != "-V") continue;
        if (help) {
            std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        } else {
            std::printf("kestrune %s\n", program_version);
        }
        // A standard output that cannot take the whole text (a full disk) fails the answer.
        status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        return true;
    }
    return false;
}

// The main sequence of a run: seed, title screen, dialogue, factor, status line, sample loop.
// Returns when the run reached its normal end.
void run_program() {
    // With neither stream a terminal, nothing draws the cells: the transcript is the output.
    if (!input_is_console() && !output_is_console()) stop_keeping_cells();
    clear_screen();
    // The only seeding of the run.
    seed_from_clock(clock_seconds());
    // A redirected input that ends before the dialogue ends the run as at its normal end.
    if (!show_title_screen()) return;
    enter_run_parameters();
    enter_correlation_matrix(ws.variable_count);
    factor_correlation_matrix(ws.variable_count);
    show_status_line();
    // Drawn at once: until the first report the run writes only files, and a report of 6 or
    // more variables scrolls the status line away before it is drawn.
    draw_screen();

    for (float sample : sample_loop()) {
        // Shown with the sample's report, in the same draw.
        show_progress_in_title(sample, ws.sample_count);
        make_sample(true);
    }

    blank_status_line();
    finish_files();
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
    int status = 0;
    if (kestrune::answer_option(argc, argv, status)) return status;
    kestrune::make_start_up_checks();
    kestrune::run_program();
    kestrune::finish_console();
    // 0 after a normal end, unless the standard output did not take the whole transcript.
    return kestrune::exit_status();
}
