/*
 * Hides the cursor, then blocks until a key or the input's end.
 */
#include "services/console/key_wait.h"

#include "services/console/terminal.h"

namespace kestrune {

int read_key() {
    set_cursor_shape(cursor_shape::hidden);
    return read_key_code();
}

}  // namespace kestrune
