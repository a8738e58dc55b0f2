// Why a step failed, for a person running the probe by hand. With verbose
// diagnostics on, each failure is one line on standard error:
//   tessaron-probe: FILE: STEP: REASON
// With them off (the default, and the installer's case) standard error stays
// empty and these calls do nothing.
#pragma once

namespace tessaron {

// The name that begins each line; "tessaron-probe" unless set.
void set_program_name(const char* name);

void set_verbose(bool on);
bool verbose();

// |file| as the person knows it ("QVR/EZUSEROP.LD4"), |step| what was being
// done ("cannot replace"), |reason| a fixed text ("read-only attribute set").
void report_failure(const char* file, const char* step, const char* reason);

// The same, with the host's own text for its error code |error| (an errno
// value on POSIX, a system error code on Windows).
void report_system_failure(const char* file, const char* step, int error);

// "too short": |got| of the |wanted| bytes of a record came.
void report_too_short(const char* file, unsigned long long got,
                      unsigned long long wanted);

// The last failure reported, verbose or not, as "FILE: STEP: REASON"; empty
// when none was reported since forget_failure.
const char* last_failure();
void forget_failure();

// Writes "NAME: TEXT" and a line feed to standard error, verbose or not: for
// a usage error, or a program whose every failure is meant to be seen.
void print_error(const char* text);

}  // namespace tessaron
