// Putting a target's new content in place on Windows: the temporary file is
// renamed over the target on its own handle, relative to the target's held
// directory (platform/win32/root.h), in one step, written through; it has
// the old target's DACL from its creation, and takes its named streams, its
// hidden, system and not-indexed attributes and creation time first. A
// target that someone holds for a moment (a virus scanner, an indexer) is
// waited for, about a second in all.
#pragma once

#include "platform/host.h"
#include "platform/replace_host.h"

namespace tessaron {

// Puts the flushed and closed temporary file names.temporary in the place
// of names.target (host::placed says what came of it). Since the rename is
// one step, the old target is never gone while the new content is not in
// its place: placed::only_copy_left is not met here.
host::placed replace_target_file(const host::target_names& names);

}  // namespace tessaron
