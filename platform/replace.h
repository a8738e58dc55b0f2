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
// directory's turn, remove the leftovers of killed runs; take what the new
// file must have from its creation; try names until one is created; copy
// what the drive attaches; write (the streams); commit; in the turn again,
// close and put in place.
#pragma once

#include "platform/host.h"

namespace tessaron {

enum class temporary_state : unsigned char { none, open, closed, kept };

// (A host's interrupt handler keeps a copy of the state of its own, which
// it can read safely, and knows, inside host::put_in_place, when the
// temporary file becomes the only copy.)

// Checks the target |dos_path|, removes the leftovers beside it and creates
// the temporary file, open for writing as |out|. |exists| says whether it
// replaces a file. False, reported, with no temporary file left.
bool start_replace(const char* dos_path, host::target_names& names,
                   bool& exists, host::handle& out);

// Commits, closes and puts the written temporary file in the target's
// place. True when the complete new content stands under the target's name
// and on disk; false, reported, otherwise (platform/host.h says in
// which states the drive may then be).
bool finish_replace(const char* dos_path, host::handle file,
                    const host::target_names& names, bool exists);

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
