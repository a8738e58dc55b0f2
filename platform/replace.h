// The replace procedure, the same on every host: a target's new content is
// written to a temporary file beside it, which takes the target's place
// only when it is complete and on disk. The host gives the primitives
// (platform/replace_host.h); this owns their order, the temporary file's
// state, the names tried, which names are the probe's leftovers, and what a
// kept copy tells the user.
//
// The temporary file's states:
//
//            start_replace                 finish_replace
//   none ──────────────────> open ──commit, close──> closed ──put in place──> none
//    ^                        │                        │  │
//    │ discard_temporary,     │    a failed close,     │  │ the old target gone,
//    └──── a failed commit ───┘<── a failed placing ───┘  │ its name not taken
//          (removed)                 (removed)             v
//                                                        kept
//
// - none: no temporary file is the probe's.
// - open: created (exclusively, under a name of platform/temporary_name.h),
//   being written; an ending signal (POSIX) or Ctrl-C (DOS, Windows)
//   removes it.
// - closed: complete and committed (or being closed), not yet in place;
//   still removed when anything fails, or an interrupt comes.
// - kept: the old target is gone and the new content could not take its
//   name; the file is the only copy of that content. It stays, and is named
//   (reasons::NEW_CONTENT_KEPT, an event_kind::kept). Only a later run's
//   cleaning removes it, once the sources are converted again. A host
//   whose placing is two steps (DOS: delete, then rename) says when the
//   old target is gone (host::temporary_is_only_copy): from then until the
//   placing ends the file is kept too, and an interrupt leaves it.
//
// Steps, in order: look at the target (host::look_at_target) and judge it
// by the rules (platform/rules.h); with the directory locked, remove the
// leftovers of killed runs; compare the new content with an existing
// target as it comes, and stop there when it is the same; at the first
// byte that differs, keep the backup (-b), take what the new file must
// have from its creation, try names until one is created, copy what the
// drive attaches and write the bytes that were the same; write the rest;
// commit; with the directory locked again, close and put in place. A dry
// run takes the same steps, with the same checks and events, up to the
// first that would write: it removes nothing, plans the backup and counts
// the bytes.
//
// The streams (platform/file.h) stand above this and hand it the bytes
// (begin_replacement, write_replacement, end_replacement); nothing here
// calls them.
//
// A backup that the host cannot make a second name of the old target goes
// through the same states, under a name of its own: created, written from
// the old target, committed, closed and only then given the backup's name,
// never over a file of that name; a killed run leaves at most a leftover.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace tessaron {

enum class temporary_state : unsigned char { none, open, closed, kept };

// The state, the handle and the names are one record, the procedure's
// (platform/replace.cc), which no host keeps a copy of. Every change of it
// is made with the host's interrupt held back (host::hold_interrupts), the
// handle and names before the state (a sig_atomic_t), so that an interrupt
// finds the file in one state or the next: POSIX defers its ending
// signals to the hold's end, Windows' Ctrl-C thread waits, and DOS raises
// Ctrl-C only within its own calls, never between a primitive and the
// change that follows it.

// For a host's interrupt handler (POSIX's ending signals, DOS's and
// Windows' Ctrl-C), with the interrupts held or the procedure stopped
// between its changes: removes the temporary file while the record says it
// is the probe's to remove (open or closed, not kept), through
// host::close_for_removal and host::remove_temporary, and says nothing.
// It reads only the record, and allocates and locks nothing, so that a
// signal handler may call it (the two primitives must then be
// async-signal-safe, as POSIX's are).
void remove_temporary_on_interrupt();

// A target being replaced, as the streams (platform/file.h) hand over its
// new content: the procedure's record of it, which only the functions
// below read or change.
struct replacement {
  const char* dos_path;
  const char* backup_path;  // nullptr: no backup is kept
  bool exists;   // it replaces a file of its name
  bool planned;  // a dry run's: the bytes are only counted
  // Every byte so far is the same as the old target's: nothing is written
  // yet, and |old| reads the old target on.
  bool comparing;
  bool started;            // the temporary file is made
  bool backup_at_placing;  // the host keeps the backup as it replaces
  host::handle old;
  host::handle file;
  std::uint32_t digest;  // of the |total| bytes compared, while comparing
  std::uint64_t total;   // bytes compared, written or counted
  host::target_names names;  // last: of each name only the start is used
};

// Starts replacing |dos_path| (with -b, keeping the old target under
// |backup_path|): checks it and, with its directory locked, removes the
// leftovers of killed runs (a dry run records those it would remove); an
// existing target that can be read is then compared with the new content
// as it comes, and any other started at once. False, reported, with
// nothing left behind.
bool begin_replacement(replacement& r, const char* dos_path,
                       const char* backup_path);

// Takes the next |size| bytes of the new content. While they are the old
// target's they are only compared; at the first that differs, the backup
// is kept, the temporary file made and given the bytes that were the same,
// and from then on they are written to it (a dry run plans the backup and
// counts the bytes, and writes nothing). False, reported: the replacement
// can then only be ended as incomplete.
bool write_replacement(replacement& r, const unsigned char* data,
                       std::size_t size);

// Ends the replacement. A |complete| one is committed, closed and put in
// place; any other is removed. An existing target that already holds
// exactly the new bytes, and all that its replacement would have, is left
// alone: no temporary file is made for it, nothing is renamed, and it
// counts as done (event_kind::unchanged). True when the complete content
// stands under the target's name and on disk (in a dry run: would); false,
// reported, otherwise (platform/host.h says in which states the drive may
// then be).
bool end_replacement(replacement& r, bool complete);

}  // namespace tessaron
