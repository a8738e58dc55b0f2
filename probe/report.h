// The installed-edition report printed for the person at the console.
#pragma once

namespace tessaron {

// Reads both edition codes, prints the report and returns the primary code.
// Ends the process itself, with status 0, when the secondary version file is
// unreadable.
int report_installed();

}  // namespace tessaron
