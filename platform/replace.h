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
//    │     abandon_replace,   │    a failed close,     │  │ the old target gone,
//    └──── a failed commit ───┘<── a failed placing ───┘  │ its name not taken
//          (removed)                 (removed)             v
//                                                        kept
//
// - none: no temporary file is the probe's.
// - open: created (exclusively, under a name of platform/temporary_name.h),
//   being written; an ending signal or Ctrl-C removes it.
// - closed: complete and committed, not yet in place; still removed when
//   anything fails.
// - kept: the old target is gone and the new content could not take its
//   name; the file is the only copy of that content. It stays, and is named
//   (reasons::NEW_CONTENT_KEPT, an event_kind::kept). Only a later run's
//   cleaning removes it, once the sources are converted again.
//
// Steps, in order: check the target (host::check_target); in the
// directory's turn, remove the leftovers of killed runs; compare the new
// content with an existing target (the streams), and stop there when it is
// the same; keep the backup (-b); take what the new file must have from its
// creation; try names until one is created; copy what the drive attaches;
// write (the streams); commit; in the turn again, close and put in place.
//
// A backup that the host cannot make a second name of the old target goes
// through the same states, under a name of its own: created, written from
// the old target, committed, closed and only then given the backup's name,
// never over a file of that name; a killed run leaves at most a leftover.
#pragma once

#include "platform/host.h"

namespace tessaron {

enum class temporary_state : unsigned char { none, open, closed, kept };

// (A host's interrupt handler keeps a copy of the state of its own, which
// it can read safely, and knows, inside host::put_in_place, when the
// temporary file becomes the only copy.)

// Checks the target |dos_path| and removes the leftovers beside it; nothing
// else is written. |exists| says whether it replaces a file. False,
// reported.
bool check_replace(const char* dos_path, host::target_names& names,
                   bool& exists);

// Creates the temporary file for the checked target, open for writing as
// |out|. False, reported, with no temporary file left.
bool start_replace(host::target_names& names, bool exists,
                   host::handle& out);

// What becomes of the backup of a target that is replaced (-b).
enum class backup_plan {
  none,    // an earlier backup is there and stays (event_kind::left_as_is)
  make,    // the old target is to be kept under names.backup
  failed,  // reported: no backup can be kept there, so nothing is replaced
};
// Looks at |backup_dos_path| for the checked, existing target.
backup_plan plan_backup(const char* backup_dos_path,
                        host::target_names& names);

// Keeps the old target under names.backup before its replacement is
// written: as the host keeps it (a hard link), or as a committed copy that
// takes the name only when complete. |at_placing|: the host keeps it in
// finish_replace instead. Records event_kind::backup_kept once it is there.
// False, reported, with the old target untouched.
bool make_backup(const char* dos_path, host::target_names& names,
                 bool& at_placing);

// Commits, closes and puts the written temporary file in the target's
// place; with |backup_at_placing| the host keeps the old target under
// names.backup as it does. True when the complete new content stands under
// the target's name and on disk; false, reported, otherwise (platform/host.h
// says in which states the drive may then be).
bool finish_replace(const char* dos_path, host::handle file,
                    const host::target_names& names, bool exists,
                    bool backup_at_placing);

// Closes and removes the temporary file.
void abandon_replace(host::handle file, const host::target_names& names);

// A dry run's look at the leftovers beside a checked target: each one that
// start_replace would try to remove is recorded as leftover_would_remove,
// once for a directory; nothing is opened or removed.
void plan_leftovers(const host::target_names& names);

// Whether |name| (a directory entry as the drive spells it) is a leftover
// temporary file's name: exactly the upper-case name a probe writes, or in
// another case where the directory folds case.
bool is_leftover_name(const host::target_names& names, const char* name);

}  // namespace tessaron
