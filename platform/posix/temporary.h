// The temporary files that stand in for targets until they are renamed over
// them: 8.3 names "TPhhhhhh.$$$" in the target's directory, created
// exclusively relative to that directory's descriptor and held under an
// exclusive flock from their creation to their rename. A caught signal
// removes the probe's own (as the procedure's record names it,
// platform/replace.h) before it ends the probe; a later run removes those
// that a run killed outright left, and only those (which names count is
// the shared procedure's rule, platform/rules.h). The caught signals are
// held back by host::hold_interrupts, defined here: noted while it holds,
// acted on when it ends.
#pragma once

#include <sys/types.h>

#include "platform/host.h"
#include "platform/replace_host.h"

namespace tessaron {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT (each unless the caller ignores it)
// remove the temporary file being written and then end the probe by the same
// signal.
void catch_ending_signals();

// Calls |each| with the name of every entry of the open directory |dir_fd|
// that could be a temporary file's, up to DOS_DIRECTORY_ENTRIES of them:
// from the run's listing of the directory (platform/posix/names.h) where it
// keeps one.
void list_temporaries(int dir_fd, host::candidate_visitor each,
                      void* context);

// Whether the directory |dir_fd| folds case: |name| in upper case names the
// same file as |name| does.
bool directory_folds_case(int dir_fd, const char* name);

// Looks at the temporary file |name| of the open directory |dir_fd| (shown
// as |directory|) as it opens it, never through a link: whether it is a
// regular file, read-only in either form, or locked by a live probe; asks
// |judge| of that, and removes it, under its lock, if the answer is remove
// (host::leftover says what became of it). |on_fat|: the directory lies on
// FAT, where only a sync of the whole drive holds the removal.
host::leftover remove_if_stale(int dir_fd, const char* name,
                               const char* directory, bool on_fat,
                               host::candidate_judge judge, int& error);

// Creates and locks the temporary file |name| with |mode| in the open
// directory |dir_fd|, as |out|; reports other failures than a name that is
// taken for |shown|, and a file it made but could not lock and then could
// not remove for |temporary_shown|.
host::creation create_locked_temporary(int dir_fd, const char* name,
                                       mode_t mode, const char* shown,
                                       const char* temporary_shown, int& out,
                                       int& error);

// Renames the probe's temporary file |name| of the directory |dir_fd| over
// |target| there: 0, or the error. The lock must still be held (by some
// descriptor of the file) while it is renamed.
int rename_temporary(int dir_fd, const char* name, const char* target);

// Gives the probe's temporary file |name| of |dir_fd| the new name
// |new_name| there, never over an existing file: 0, or the error (EEXIST
// when the name is taken). As rename_temporary, the lock must still be
// held.
int rename_temporary_to_new(int dir_fd, const char* name,
                            const char* new_name);

// Removes the probe's temporary file |name| of |dir_fd|: 0 (also when it
// is gone), or the error. Async-signal-safe: errno is kept.
int remove_temporary_file(int dir_fd, const char* name);

}  // namespace tessaron
