// What the process checks and sets before the run starts.
#pragma once

namespace kestrune {

// Gives every closed standard stream /dev/null, turns the signals that would kill a run on a
// full file or a closed pipe into error returns, fixes the x87 precision and takes the console.
// A failure here is reported in the start-up format and ends the process with status 255.
void make_start_up_checks();

}  // namespace kestrune
