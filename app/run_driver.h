// The main sequence of a run: seed, title screen, dialogue, factor, status line, sample loop.
#pragma once

namespace kestrune {

// Runs the whole program and returns when the run reached its normal end.
void run_program();

}  // namespace kestrune
