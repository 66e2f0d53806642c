#include "services/sequential_files.h"

namespace kestrune {

// Not built yet: no file is ever open.
void open_for_append(std::string_view, int, std::source_location) {}
void close_file(int, std::source_location) {}
void close_all_files() {}
bool file_is_open(int) { return false; }
void write_to_file(int, std::string_view) {}
int close_file_reporting(int, fault_location*) { return 0; }

}  // namespace kestrune
