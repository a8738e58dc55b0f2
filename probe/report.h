// The installed-edition report printed for the person at the console.
#pragma once

namespace tessaron {

// Reads both edition codes, prints the report and returns the primary code.
// Ends the process itself, with status 0, when the secondary version file is
// unreadable.
int report_installed();

// The directory that stands for the drive's root as the person gave it (-C
// DIR), for the line that a drive without version files gets with -v or -n;
// nullptr for the host's default (platform/arguments.h).
void set_root_name(const char* name);

}  // namespace tessaron
