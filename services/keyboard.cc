#include "services/keyboard.h"

namespace kestrune {

// Not built yet: every entry is empty, which reads as 0.
float input_number(std::string_view) { return 0.0f; }
int read_key() { return 0; }
void discard_typed_keys() {}
void pause_before_key_wait() {}
void wait_for_key_at_stop() {}

}  // namespace kestrune
