#include "app/title_screen.h"

namespace kestrune {

void show_title_screen() {}

}  // namespace kestrune
