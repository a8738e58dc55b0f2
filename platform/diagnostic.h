// What a run did and why a step failed, for a person running the probe by
// hand. With verbose diagnostics on, each failure is one line on standard
// error, and so is each file the run created, replaced or removed:
//   tessaron-probe: FILE: STEP: REASON
//   tessaron-probe: FILE: created, 221 bytes
//   tessaron-probe: removed a leftover: FILE
// With them off (the default, and the installer's case) these calls print
// nothing. FILE starts with the directory given with -C, as it was given.
// Every line written here goes out escaped (platform/escape.h).
#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

// The name that begins each line; "tessaron-probe" unless set.
void set_program_name(const char* name);

void set_verbose(bool on);

// The directory that stands for the drive's root as the person gave it (-C
// DIR), which every name printed starts with; nullptr (the default) for
// names as the drive shows them below its root.
void set_given_root(const char* directory);

// |name|, a file as the drive shows it below its root ("QVR/EZUSEROP.LD4",
// "\QVR\EZUSEROP.LD4"), as the person can use it: behind the directory
// given with -C and one separator. Zero-terminated, cut to |size|.
void given_name(const char* name, char* out, std::size_t size);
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

struct event;

// Each failure reported is an event (platform/events.h); its printer for -v
// is show_failure, which also keeps it as the last failure. |file| is the
// name in full, which the event may hold cut short.
void show_failure(const event& e, const char* file);

// -v's line for an event that changed the drive (created, replaced, a
// leftover removed, a backup kept) or left a file alone (an earlier backup,
// an unchanged target); nothing for any other. A dry run's plan says what
// it would keep or leave, so -v does not.
void show_change(const event& e, const char* file);

// The REASON of a failure event: its fixed reason, the host's text for its
// error code, or "GOT of WANTED bytes".
void failure_reason(const event& e, char (&text)[256]);

// The last failure reported, verbose or not, as "FILE: STEP: REASON"; empty
// when none was reported since forget_failure.
const char* last_failure();
void forget_failure();

// Writes "NAME: TEXT" and a line end to standard error, verbose or not: for
// a usage error, or a program whose every failure is meant to be seen.
void print_error(const char* text);

// Writes "NAME: FILE: STEP: REASON" to standard error, verbose or not.
void print_failure(const char* file, const char* step, const char* reason);

// Writes a zero-terminated text (a hint after a usage error) to standard
// error as it is, each line feed as the host ends its lines.
void print_error_text(const char* text);

// |value| in decimal digits, zero-terminated, at the end of |digits|; gives
// where they start.
const char* decimal(unsigned long long value, char (&digits)[24]);

// Every line on standard error ends as the host ends its lines: a line feed
// on POSIX, CR LF on Windows and DOS. A line holds a file name of the longest
// path the host allows whole, with its step and reason.
inline constexpr std::size_t DIAGNOSTIC_LINE_SIZE = 3 * host::LONGEST_PATH;

}  // namespace tessaron
