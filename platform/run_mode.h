// The run's mode, the dry run's flag: in a dry run sources are read as
// usual, but a target is only checked, as the real run checks it
// (platform/replace.h), and its bytes counted; nothing is created,
// written, renamed or removed. What each target would have become is
// recorded as events (platform/events.h): checked, then would_create or
// would_replace with the bytes, or the failure. The flag is the replace
// procedure's (platform/replace.cc).
#pragma once

namespace tessaron {

void set_dry_run(bool on);
bool dry_run();

}  // namespace tessaron
