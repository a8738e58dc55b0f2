// Putting a target's new content in place on Windows: over an existing
// target by ReplaceFileW, which keeps what the system attaches to the file
// (its ACL, creation time, streams), and as a new target by MoveFileExW with
// write-through. A target that someone holds for a moment (a virus scanner,
// an indexer) is waited for, about a second in all.
#pragma once

#include "platform/host.h"
#include "platform/replace_host.h"

namespace tessaron {

// Puts the flushed and closed temporary file names.temporary in the place
// of names.target (host::placed says what came of it).
host::placed put_in_place(const host::target_names& names);

}  // namespace tessaron
