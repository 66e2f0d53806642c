// The title screen: title, credits and citation, then a wait for any key.
#pragma once

namespace kestrune {

void show_title_screen();

}  // namespace kestrune
