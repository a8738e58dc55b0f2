// The record of what a run did: each step that reads a version file, checks,
// writes or removes a file, keeps a copy or fails yields one event, kept in
// a fixed-size table in the order the steps ran. The printers (-v's lines on
// standard error, the dry run's plan) read events and re-derive nothing.
//
// An event names its file in two ways: |dos_path|, the built-in path it
// concerns (a string of static lifetime; nullptr for a person's path), and
// |name|, the file as the drive shows it below the root ("QVR/ezuserop.ld4"
// on POSIX, "\QVR\TP01AB2C.$$$" on DOS), cut to EVENT_NAME_SIZE. A step and
// a reason are pointers to the constants of platform/messages.h, compared by
// address; a host's own cause is its error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace tessaron {

enum class event_kind : std::uint8_t {
  version_read,      // a version file read: |code| is its edition code,
                     // |exists| whether a file of its name is there
  checked,           // a target may be written; |exists|: it would replace
  would_create,      // dry run: a new target of |bytes|
  would_replace,     // dry run: an existing target replaced by |bytes|
  created,           // a new target of |bytes| stands under its name
  replaced,          // an existing target now holds |bytes|
  leftover_would_remove,  // dry run: |name| is a leftover the run would
                          // remove
  leftover_removed,       // |name|, a leftover of a killed run, is gone
  leftover_left,     // |name| could not be removed (a failure: step, cause)
  kept,              // |name| is the only copy of a target's new content
  failed,            // a step failed: |step| and |reason| or |error|
  // |name| (-b) holds the replaced target as it was (dry run: would)
  backup_kept,
  // an existing target holds exactly the |bytes| it would be given, and all
  // else a replacement would have: nothing was written or renamed
  unchanged,
  // |name| (-b), an earlier backup, stays as it is; none is made
  left_as_is,
};

// Not one of the conversions: a version file, or a file outside them.
inline constexpr std::uint8_t NO_CONVERSION = 0xFF;

inline constexpr std::size_t EVENT_NAME_SIZE = host::DRIVE_NAME_SIZE;
inline constexpr std::size_t EVENT_TABLE_SIZE = 64;

struct event {
  event_kind kind;
  std::uint8_t conversion;  // index in the conversions' table, or NO_CONVERSION
  bool exists;              // checked: a file of the target's name is there
  int code;                 // version_read: the edition code
  int error;                // the host's error code, 0 when |reason| says it
  std::uint64_t bytes;      // the bytes written, or that would be; for
                            // a record too short, the bytes that came
  std::uint64_t wanted;     // a record too short: the bytes it needs;
                            // a reason with a number in it: the number
  const char* dos_path;     // the built-in path, or nullptr
  const char* step;         // a steps:: constant, or nullptr
  const char* reason;       // a reasons:: constant, or nullptr
  char name[EVENT_NAME_SIZE];
};

// Records |e| (for the conversion set by set_event_conversion) and hands it
// to its printers at once: -v's line (a failure, or a file created,
// replaced or removed) and the listener, from the event and the full
// |name| it was given, so a full table loses nothing they print. When the
// table is full the event is not kept: the table keeps the first
// EVENT_TABLE_SIZE events and counts the rest in events_lost(). A run
// records two version files and at most about six events per conversion;
// only the leftovers of killed runs, one event each, can be more, and they
// are kept only while six places stay free, so that the events of the
// targets after them, which a dry run's plan prints, always fit.
void record_event(const event& e, const char* name);

// Called with every event as it is recorded, and the full name (the
// outcome for scripts, probe/outcome.h); nullptr for none.
using event_listener = void (*)(const event& e, const char* name);
void set_event_listener(event_listener each);

// The events recorded so far, in order, and how many did not fit.
std::size_t event_count();
const event& event_at(std::size_t index);
std::size_t events_lost();
void forget_events();

// The conversion that the next events belong to (NO_CONVERSION between
// conversions).
void set_event_conversion(std::uint8_t conversion);

// The last failure event (failed or leftover_left) of |conversion|; nullptr
// when it had none.
const event* last_failure_of(std::uint8_t conversion);

// An event of |kind| about the built-in path |dos_path| (or nullptr), with
// nothing else set; record_event gives it its name.
event file_event(event_kind kind, const char* dos_path);

}  // namespace tessaron
