#include "services/console/transcript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services/console/screen.h"
#include "services/console/screen_text.h"
#include "services/console/terminal.h"
#include "tests/support/console_redirect.h"

namespace kestrune::testing {
namespace {

long long output_size() {
    struct stat status {};
    return ::fstat(STDOUT_FILENO, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// The lines of a report reach a redirected output together, when the screen is drawn, and not
// one by one as they are put on the screen; what was kept is written before anything is read.
TEST(TranscriptTest, AReportReachesTheOutputWhenTheScreenIsDrawn) {
    reset_screen();
    console_redirect console("k");
    const std::string report = "Sample 1  of  2 \r\nMean X 1  = .5\r\n";
    screen_write_item("Sample 1  of  2 ");
    screen_line_end();
    screen_write_item("Mean X 1  = .5");
    screen_line_end();
    EXPECT_EQ(output_size(), 0);
    draw_screen();
    EXPECT_EQ(output_size(), static_cast<long long>(report.size()));
    screen_write_item("? ");
    EXPECT_EQ(output_size(), static_cast<long long>(report.size()));
    EXPECT_EQ(read_input_byte(0), 'k');
    EXPECT_EQ(console.take_transcript(), report + "? ");
}

}  // namespace
}  // namespace kestrune::testing
