// Standard output for the probe's outcome object (--json): its bytes are
// staged and written in one write where they fit (64 KiB; on DOS 512 bytes), so
// that runs writing into one pipe do not interleave. The writer
// marks each point at which the object may be cut short, with the text that
// then closes it: a run ended by a signal (POSIX) or Ctrl-C (DOS) still
// leaves one whole object, as far as it got.
#pragma once

#include <cstddef>

#include "platform/json.h"

namespace tessaron {

// From now on the outcome goes out through outcome_sink().
void start_outcome_output();
bool outcome_output_on();
json_sink outcome_sink();

// What has been staged is a whole object once |closing| and then the
// ending set with set_outcome_ending (texts of static lifetime) follow it.
void mark_outcome(const char* closing);
void set_outcome_ending(const char* ending);

// Writes everything staged; the object is complete.
void flush_outcome();

// For a host's handler of an ending signal or Ctrl-C: writes what was
// staged up to the last mark and its closing text; nothing when the outcome
// is not on or is being written. Only async-signal-safe calls on POSIX.
void write_interrupted_outcome();

}  // namespace tessaron
