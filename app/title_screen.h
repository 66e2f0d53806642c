// The title screen: title, credits and citation, then a wait for any key.
#pragma once

namespace kestrune {

// Writes the title screen, waits for one key and clears the screen; false, with the screen left
// as it is, when the input ended instead.
[[nodiscard]] bool show_title_screen();

// The 27 lines of the title screen alone: what stands on the screen while the key is awaited.
void write_title_screen();

}  // namespace kestrune
