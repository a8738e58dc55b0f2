// The temporary files that stand in for targets until they are renamed over
// them: 8.3 names "TPhhhhhh.$$$" in the target's directory, created
// exclusively relative to that directory's descriptor and held under an
// exclusive flock from their creation to their rename. A caught signal
// removes the probe's own before it ends the probe; a later run removes
// those that a run killed outright left, and only those.
#pragma once

#include <sys/types.h>

#include "platform/host.h"

namespace tessaron {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT (each unless the caller ignores it)
// remove the temporary file being written and then end the probe by the same
// signal.
void catch_ending_signals();

// How many names of leftovers one run examines in all, and so how long its
// cleaning can take whatever someone adds meanwhile.
inline constexpr int CLEANING_CANDIDATES = 32;

// Removes every temporary file in the open directory |dir_fd| (shown as
// |shown|) that a probe left: a regular file under the exact name this host
// writes (in any case only where the file system folds case), not read-only
// in either form, and held by no live probe. One that should go but cannot
// is reported. Reads at most DOS_DIRECTORY_ENTRIES entries, and stops once
// the run has examined CLEANING_CANDIDATES names.
void remove_stale_temporaries(int dir_fd, const char* shown);

// Creates and locks a temporary file with |mode| in the open directory
// |dir_fd|, and names it, as the drive shows it, in names.temporary (the
// directory shown as names.directory). Its descriptor, or -1 after
// reporting why for |shown|.
int create_temporary(int dir_fd, mode_t mode, host::target_names& names,
                     const char* shown);

// Renames the probe's temporary file over |target| in its directory: 0, or
// the error. The lock must still be held (by some descriptor of the file)
// while it is renamed.
int rename_temporary(const char* target);

// Removes the probe's own temporary file, once it is closed; reports, as
// names.temporary, when it cannot.
void remove_temporary(const host::target_names& names);

}  // namespace tessaron
