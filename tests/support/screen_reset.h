// The one reset of the screen model between tests: as at the start of a run, white on black,
// no scroll yet, every cell blank and the cursor at row 1, column 1.
#pragma once

#include "services/console/screen.h"

namespace kestrune::testing {

inline void reset_screen() {
    screen.attribute = 7;
    screen.scroll_count = 0;
    clear_screen();
}

}  // namespace kestrune::testing
