// Ctrl-C on Windows: the console's handler (platform/win32/console.cc),
// which host::start_process sets. It runs in a thread of its own, waits
// until the replace procedure has let go of its temporary file
// (host::hold_interrupts), removes it while it is the probe's, and ends the
// process with STATUS_CONTROL_C_EXIT, as Ctrl-C does; the old target stays
// as it was. What the probe leaves is what an ending signal leaves on
// POSIX.
#pragma once

#include <windows.h>

namespace tessaron::host {

BOOL WINAPI console_break(DWORD event);

}  // namespace tessaron::host
