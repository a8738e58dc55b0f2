// Why a step failed, for a person running the probe by hand. With verbose
// diagnostics on, each failure is one line on standard error:
//   tessaron-probe: FILE: STEP: REASON
// With them off (the default, and the installer's case) standard error stays
// empty and these calls do nothing.
#pragma once

namespace tessaron {

void set_verbose(bool on);
bool verbose();

// |file| as the person knows it ("QVR/EZUSEROP.LD4"), |step| what was being
// done ("cannot replace"), |reason| a fixed text ("read-only attribute set").
void report_failure(const char* file, const char* step, const char* reason);

// The same, with the host's own text for its error code |error| (an errno
// value on POSIX, a system error code on Windows).
void report_system_failure(const char* file, const char* step, int error);

}  // namespace tessaron
