// The record of what a run did: each step that reads a version file, checks,
// writes or removes a file, keeps a copy or fails yields one event, kept in
// a fixed-size table in the order the steps ran. The code that does the step
// records it and prints nothing; the printers (-v's lines on standard error,
// the dry run's plan, the --json object) are readers of this table: each
// event is handed to the readers as it is recorded, and what a conversion
// came to is read back from the table with conversion_events_of. An event
// says what it is in its kind, a dry run's "would" included (event_word).
//
// An event names its file in two ways: |dos_path|, the built-in path it
// concerns (a string of static lifetime; nullptr for a person's path), and
// |name|, the file as the drive shows it below the root, in the spelling
// found there ("QVR/ezuserop.ld4" on POSIX, "\QVR\TP01AB2C.$$$" on DOS),
// cut to EVENT_NAME_SIZE and kept in the table's pool of names, packed one
// after the other, so that a run of a few events touches a page or two and
// not a page an event. A step and a reason are pointers to the constants
// of platform/messages.h, compared by address; a host's own cause is its
// error code.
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
    // |name| (-b) holds the replaced target as it was
  backup_kept,
  // dry run: |name| (-b) would hold the replaced target as it was
  backup_would_keep,
  // an existing target holds exactly the |bytes| it would be given, and all
  // else a replacement would have: nothing was written or renamed
  unchanged,
  // |name| (-b), an earlier backup, stays as it is; none is made
  left_as_is,
  // (the last kind: platform/events.cc counts them to it)
  // the source's trailing piece of |bytes| bytes at offset |wanted|, fewer
  // than a whole record, is no record and was not converted
  dropped,
};

// Not one of the conversions: a version file, or a file outside them.
inline constexpr std::uint8_t NO_CONVERSION = 0xFF;

inline constexpr std::size_t EVENT_NAME_SIZE = host::DRIVE_NAME_SIZE;
inline constexpr std::size_t EVENT_TABLE_SIZE = 64;

// bytes and wanted take 32 bits on every host: no source is read past
// LARGEST_SOURCE bytes and no conversion's target passes 4 GiB - 1 (the
// DOS bound, checked in convert/start_list.cc), and the numbers of reasons
// (a file's owner) are 32-bit ids. Each slot is 8 bytes the smaller for it.
static_assert(host::LARGEST_SOURCE <= 0xFFFFFFFFu);

struct event {
  event_kind kind;
  std::uint8_t conversion;  // index in the conversions' table, or NO_CONVERSION
  bool exists;              // checked: a file of the target's name is there
  bool planned;             // recorded in a dry run: what would be done
  int code;                 // version_read: the edition code
  int error;                // the host's error code, 0 when |reason| says it
  std::uint32_t bytes;      // the bytes written, or that would be; for
                            // a record too short, the bytes that came
  std::uint32_t wanted;     // a record too short: the bytes it needs;
                            // a reason with a number in it: the number
  const char* dos_path;     // the built-in path, or nullptr
  const char* step;         // a steps:: constant, or nullptr
  const char* reason;       // a reasons:: constant, or nullptr
  const char* name;          // in the table's pool; "" before it is recorded
};

// The most events one conversion records besides its leftovers: one that
// succeeds, its target checked, its backup, what became of the target and
// a dropped piece; one that fails (and ends the run), instead of what
// became of the target, a failure and the failure to clean up after it.
inline constexpr std::size_t MOST_EVENTS_OF_A_SUCCESS = 4;
inline constexpr std::size_t MOST_EVENTS_OF_A_CONVERSION = 5;

// Records |e| (for the conversion set by set_event_conversion) and hands it
// to each reader at once, with the full |name| it was given, so a full
// table loses nothing that they print as it comes. When the table is full
// the event is not kept: the table keeps the first EVENT_TABLE_SIZE events
// and counts the rest by kind (events_lost); the last event that did not
// fit stays readable as latest_failure's. Only the leftovers of killed
// runs, one event each, can be any number: they are kept only while the
// places reserved for the conversions still to come (reserve_events) stay
// free, so that the events of the targets, which every printer reads, fit.
void record_event(const event& e, const char* name);

// A failure of |step| about |file| (the name as the drive shows it, in the
// spelling found), for the cause given: a fixed reason of
// platform/messages.h, the host's error code, a reason with a number in it
// (numbered), or a record too short (too_short). The one call by which the
// hosts, the procedure and the conversions say that a step failed; what is
// printed of it is the readers' (platform/diagnostic.h).
struct failure_cause {
  const char* reason;
  int error;
  std::uint64_t got;
  std::uint64_t wanted;
  constexpr failure_cause(const char* fixed)
      : reason(fixed), error(0), got(0), wanted(0) {}
  constexpr failure_cause(int host_error)
      : reason(nullptr), error(host_error), got(0), wanted(0) {}
  constexpr failure_cause(const char* fixed, std::uint64_t number,
                          std::uint64_t came)
      : reason(fixed), error(0), got(came), wanted(number) {}
};
// A reason with a "%s" in it, for |number| (a file's owner, say).
constexpr failure_cause numbered(const char* reason, std::uint64_t number) {
  return failure_cause(reason, number, 0);
}
// steps::TOO_SHORT's cause: |got| of the |wanted| bytes of a record came.
constexpr failure_cause too_short(std::uint64_t got, std::uint64_t wanted) {
  return failure_cause(nullptr, wanted, got);
}
void record_failure(const char* file, const char* step,
                    const failure_cause& cause);
// The same for the two common causes, a fixed reason and the host's error
// code, in calls of their own, which cost each caller less.
void record_failure(const char* file, const char* step, const char* reason);
void record_failure(const char* file, const char* step, int error);

// A reader: called with every event as it is recorded, and the full name.
// -v (platform/diagnostic.h) and --json (probe/outcome.h) each add theirs,
// once; at most EVENT_READERS of them.
using event_reader = void (*)(const event& e, const char* name);
inline constexpr std::size_t EVENT_READERS = 2;
void add_event_reader(event_reader each);

// The events recorded so far, in order, and how many did not fit: all of
// them, or the leftovers among them (the plan's "N more leftovers").
std::size_t event_count();
const event& event_at(std::size_t index);
std::size_t events_lost();
std::size_t leftovers_lost();
void forget_events();

// The conversion that the next events belong to (NO_CONVERSION between
// conversions), and how many of the table's places the events still to
// come need, which leftovers leave free.
void set_event_conversion(std::uint8_t conversion);
void reserve_events(std::size_t places);

// Whether an event is a failure: failed, leftover_left or kept (the new
// content kept under the temporary name), each with its step.
bool is_failure(const event& e);

// The failure recorded last, kept in the table or not; nullptr when none
// was recorded since forget_events.
const event* latest_failure();

// The failure recorded for the version file whose version_read event is
// |e|, which its reader records just before it; nullptr for none.
const event* failure_before(const event& e);

// What one conversion came to, read from the table: the last event of each
// part, nullptr for none. The plan and --json read a conversion here.
struct conversion_record {
  enum : std::uint8_t {
    CHECKED,  // its target, as the check found it
    DONE,     // created, replaced, would create or replace, unchanged
    BACKUP,   // backup_kept, backup_would_keep or left_as_is
    KEPT,     // kept: the only copy of the new content
    DROPPED,  // a trailing piece of the source dropped
    FAILURE,  // its last failure
    PARTS,
    NONE = PARTS
  };
  const event* part[PARTS];
  const event* checked() const { return part[CHECKED]; }
  const event* done() const { return part[DONE]; }
  const event* backup() const { return part[BACKUP]; }
  const event* kept() const { return part[KEPT]; }
  const event* dropped() const { return part[DROPPED]; }
  const event* failure() const { return part[FAILURE]; }
};
conversion_record conversion_events_of(std::uint8_t conversion);

// What an event says in a word, as every printer says it: "created",
// "would replace", "kept", "would keep", "left as it is", "removed",
// "would remove", "left", "unchanged", "dropped"; "" for the others.
const char* event_word(event_kind kind);

// An event of |kind| about the built-in path |dos_path| (or nullptr), with
// nothing else set; record_event gives it its name.
event file_event(event_kind kind, const char* dos_path);

}  // namespace tessaron
