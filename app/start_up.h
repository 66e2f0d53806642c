// What the process checks and sets before the run starts.
#pragma once

namespace kestrune {

// Gives every closed standard stream /dev/null, fixes the x87 precision and takes the console,
// whose start installs the signal handlers (services/signals.h): a full file or a closed pipe
// then fails a write instead of killing the run.
// A failure here is reported in the start-up format and ends the process with status 255.
void make_start_up_checks();

}  // namespace kestrune
