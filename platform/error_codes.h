// The one list of stable error codes, for scripts: a short word for each
// cause of a failure ("too-short", "not-found", "read-only"), shared by
// tessaron-inspect's JSON and the probe's outcome. A code is taken from the
// fixed reason of platform/messages.h where there is one, from the step
// where the step is the cause ("too short"), and from the host's error
// number (errno on POSIX, a system error code on Windows, a DOS error code)
// where the cause is the host's text. The words never change; a new cause
// gets a new word. Both manual pages list them (tests/documented.sh holds
// them to this list).
#pragma once

#include <cstddef>

namespace tessaron {

struct error_code_entry {
  const char* code;     // "too-short"
  const char* meaning;  // for the manual pages
};

// Every code, in the order the manual pages list them.
extern const error_code_entry* const ERROR_CODES;
extern const std::size_t ERROR_CODE_COUNT;

// The code of a failure said as STEP: REASON with a fixed |reason| of
// platform/messages.h, or with a reason that the |step| alone explains
// (too short, wrong size); "failed" for any other.
const char* error_code(const char* step, const char* reason);

// The code of the host's error number |error|; "system-error" for one that
// the list does not name.
const char* system_error_code(int error);

// The code of a failure event (platform/events.h): by its reason, its step
// (a record too short) or its host error code.
struct event;
const char* failure_code(const event& e);

// Whether the host's error |error| from looking up or opening a file means
// that the file is not there, as DOS's own "file not found" and "path not
// found" do: the file, or a directory on its path, is missing, or a file
// stands where a directory should. Every host decides absence by this one
// table, so that a QVR that is a plain file is no version file anywhere.
bool means_absent(int error);

}  // namespace tessaron
