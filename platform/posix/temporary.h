// The temporary files that stand in for targets until they are renamed over
// them: 8.3 names "TPhhhhhh.$$$" in the target's directory, created
// exclusively and held under an exclusive flock from their creation to their
// rename. A caught signal removes the probe's own before it ends the probe; a
// later run removes those that a run killed outright left, and only those.
#pragma once

#include "platform/host.h"

namespace tessaron {

// Before the probe runs: SIGINT, SIGTERM, SIGHUP and SIGQUIT (each unless the
// caller ignores it) remove the temporary file being written and then end
// the probe by the same signal.
void catch_ending_signals();

// Removes every temporary file in |directory| that no live probe holds;
// what cannot be removed stays.
void remove_stale_temporaries(const char* directory);

// Creates and locks a temporary file in names.directory and names it in
// names.temporary. Its descriptor, or -1 after reporting why for |shown|.
int create_temporary(host::target_names& names, const char* shown);

// Renames the temporary file over names.target: 0, or the error. The lock
// must still be held (by some descriptor of the file) while it is renamed.
int rename_temporary(const host::target_names& names);

// Removes the probe's own temporary file, once it is closed.
void remove_temporary(const host::target_names& names);

}  // namespace tessaron
