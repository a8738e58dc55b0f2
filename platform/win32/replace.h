// Putting a target's new content in place on Windows: the temporary file is
// renamed over the target on its own handle, relative to the target's held
// directory (platform/win32/root.h), in one step, written through; it has
// the old target's DACL from its creation, and takes its hidden, system and
// not-indexed attributes and creation time first. A target that someone
// holds for a moment (a virus scanner, an indexer) is waited for, about a
// second in all.
#pragma once

#include "platform/host.h"

namespace tessaron {

enum class placed {
  done,    // the new content stands under the target's name
  failed,  // reported; the target, if any, is as it was
  // Reported, with the temporary file named: the old target is gone and
  // the new content could not take its name, so the temporary file, which
  // holds it, must stay. (Not met where the rename is one step.)
  kept,
};

// Puts the flushed and closed temporary file names.temporary in the place
// of names.target.
placed put_in_place(const host::target_names& names);

}  // namespace tessaron
