// What a run did and why a step failed, for a person running the probe by
// hand, as read from its events (platform/events.h). With verbose
// diagnostics on, each failure is one line on standard error, and so is each
// file the run created, replaced or removed:
//   tessaron-probe: FILE: STEP: REASON
//   tessaron-probe: FILE: created, 221 bytes
//   tessaron-probe: removed a leftover: FILE
// With them off (the default, and the installer's case) nothing is printed
// of the events. FILE starts with the directory given with -C, as it was given.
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

struct event;

// -v is a reader of the events (platform/events.h): with it on, each event
// is printed as it is recorded, by show_event. A failure is
// "FILE: STEP: REASON"; a file created or replaced, a leftover removed, a
// backup kept or left, an unchanged target and a source's dropped piece are
// a line each. What a dry run would do is the plan's to print, so -v prints
// only the failures and the dropped pieces of a dry run.
void show_event(const event& e, const char* file);

// The REASON of a failure event: its fixed reason, the host's text for its
// error code, or "GOT of WANTED bytes".
void failure_reason(const event& e, char (&text)[256]);

// The failure event |e| about |file| as every printer says it:
// "FILE: STEP: REASON", FILE behind the directory given (given_name).
// Zero-terminated, cut to |size|.
void failure_message(const event& e, const char* file, char* out,
                     std::size_t size);

// The failure recorded last (platform/events.h, latest_failure) as
// failure_message says it; empty when none was recorded since
// forget_failure, which forgets the events.
const char* last_failure();
void forget_failure();

// The stable code of the last failure recorded (platform/error_codes.h:
// "too-short", "not-found"); empty when none was recorded.
const char* last_failure_code();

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

// One scratch area for two texts that are never made at the same time:
// the line on standard error being written (write_line and
// print_error_text, here), its names escaped, and a name escaped for
// standard output (print_host_name, platform/console.h). Each is made and
// written within one call, and neither call makes the other's text: a line
// on standard error writes what standard output holds first, as bytes,
// and a name on standard output goes out through the console alone. The
// Ctrl-C and ending-signal paths use neither (they remove the temporary
// file and close the outcome). The line's size (ESCAPED_ROOM bytes for
// each of its own, and 64 for the program's name) is the larger.
inline constexpr std::size_t TEXT_SCRATCH_SIZE =
    2 * DIAGNOSTIC_LINE_SIZE + 64;
inline constexpr std::size_t ESCAPED_HOST_NAME_SIZE = 4 * host::PATH_SIZE;
static_assert(ESCAPED_HOST_NAME_SIZE <= TEXT_SCRATCH_SIZE);
extern char text_scratch[TEXT_SCRATCH_SIZE];

}  // namespace tessaron
