/*
 * Writes the title screen line by line from a fixed table and then waits for a key. The result of
 * the wait tells the caller whether to go on to the dialogue or end the run.
 */
#include "app/title_screen.h"

#include <string_view>

#include "services/console/key_wait.h"
#include "services/console/screen.h"
#include "services/output/print_statement.h"

namespace kestrune {
namespace {

// Lines 7 to 27 of the title screen; the title (line 6) and the blank lines before it are
// written first. Every line, indentation included, fits one row.
constexpr std::string_view body_lines[] = {
    "                              kestrune developers",
    "                Samples of scores from a joint normal distribution",
    "                     with population correlations of your choice",
    "",
    "                 Contact: the kestrune project's issue tracker",
    "                 Manual:  man kestrune",
    "",
    "",
    "        Citation:",
    "        G. E. P. Box and M. E. Muller, A note on the generation of",
    "        random normal deviates, Annals of Mathematical Statistics 29",
    "        (1958) 610-611.",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    " Press any key to continue ",
    "",
};

// Evaluated at compile time, so a line in body_lines wider than screen_columns stops the build.
constexpr bool every_line_fits() {
    for (std::string_view text : body_lines) {
        if (text.size() > static_cast<std::size_t>(screen_columns)) return false;
    }
    return true;
}
static_assert(every_line_fits());
// The table must hold 21 lines, empty strings included; adding or removing one means changing this
// count too.
static_assert(std::size(body_lines) == 27 - 6);

}  // namespace

void write_title_screen() {
    for (int blank = 1; blank <= 5; ++blank)
        print_line_end();
    print_text("           ZORBATHEL ");
    end_statement();
    print_text("");
    print_line_end();
    for (std::string_view text : body_lines) {
        print_text(text);
        print_line_end();
    }
}

bool show_title_screen() {
    write_title_screen();
    // Which key came is not looked at, only whether one did; this return must precede clear_screen
    // to leave the title standing when input ends.
    if (read_key() == input_ended) return false;
    clear_screen();
    return true;
}

}  // namespace kestrune
