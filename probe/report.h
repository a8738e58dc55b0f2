// The installed-edition report printed for the person at the console.
#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

// Reads both edition codes, prints the report and returns the primary code.
// Ends the process itself, with status 0, when the secondary version file is
// unreadable.
int report_installed();

// The directory that stands for the drive's root as the person gave it (-C
// DIR), for the line that a drive without version files gets; nullptr for
// the host's default (platform/arguments.h).
void set_root_name(const char* name);

// Whether the command line had any option or operand: a drive without
// version files then gets a line on standard error. The installer gives
// none, and its run prints nothing of the kind.
void set_run_by_hand(bool on);

// The line that a drive without version files gets, "DIR: no version file:
// neither A nor B is there", read from the version files' events; false
// when either is there (even holding the code 99, which reads as missing).
// The line holds names of the longest path the host allows, whole.
inline constexpr std::size_t NOTE_SIZE = 3 * host::LONGEST_PATH;
bool no_version_file_note(char (&line)[NOTE_SIZE]);

}  // namespace tessaron
