// Putting a target's new content in place on Windows: over an existing
// target by ReplaceFileW, which keeps what the system attaches to the file
// (its ACL, creation time, streams), and as a new target by MoveFileExW with
// write-through. A target that someone holds for a moment (a virus scanner,
// an indexer) is waited for, about a second in all.
#pragma once

#include "platform/host.h"

namespace tessaron {

enum class placed {
  done,    // the new content stands under the target's name
  failed,  // reported; the target, if any, is as it was
  // Reported, with the temporary file named: the old target is gone and
  // the new content could not take its name, so the temporary file, which
  // holds it, must stay.
  kept,
};

// Puts the flushed and closed temporary file names.temporary in the place
// of names.target.
placed put_in_place(const host::target_names& names);

}  // namespace tessaron
