// The temporary files that stand in for targets until they take the
// target's place: names of the shared pattern (platform/temporary_name.h)
// in the target's held directory (platform/win32/root.h), created
// exclusively relative to it and held open unshared while they are written,
// so that no other probe removes one that is live. A file of the pattern
// that nobody holds was left by a killed run; the shared procedure
// (platform/replace.h) decides which names are such. Every removal is made
// on the file's own handle, never by a path.
#pragma once

#include <windows.h>

#include "platform/host.h"
#include "platform/replace_host.h"

namespace tessaron {

// Calls |each| with every name of the temporary names' pattern in the held
// directory of the built-in DOS directory |directory|, in ASCII, whatever
// it names (remove_leftover looks, and the rules judge); at most 64 of
// them, once the search is done.
void list_leftovers(const char* directory, host::candidate_visitor each,
                    void* context);

// Removes the leftover |name| (ASCII) of the held directory of |directory|
// on its own handle: opened as itself and unshared, so that a live probe's
// file (held unshared) and a link or junction put in its place are never
// removed, and only when |judge| says so of what it found. What became of
// it; |error| for leftover::failed.
host::leftover remove_leftover(const char* directory, const char* name,
                               host::candidate_judge judge, int& error);

// Creates the temporary file names.temporary relative to its held
// directory, with |security| (nullptr: what a new file there gets), and
// gives its handle, open for writing and removal; or INVALID_HANDLE_VALUE
// with |error| ERROR_FILE_EXISTS when the name is taken, or after reporting
// why. A file that a link or junction puts outside the directory is removed
// again, on its handle, and refused.
HANDLE create_unshared_temporary(const host::target_names& names,
                                 SECURITY_ATTRIBUTES* security, int& error);

// Marks the open |file| (opened with DELETE) for removal: its name goes
// now where the system can (FileDispositionInfoEx, POSIX semantics), else
// when the last handle closes. ERROR_SUCCESS or the error.
DWORD remove_open_file(HANDLE file);

// Removes the closed names.temporary from its held directory on its own
// handle, if it is still there: ERROR_SUCCESS (also when it is gone, or a
// link or directory has taken its name) or the error (ERROR_SHARING_VIOLATION
// when someone holds it).
DWORD remove_closed_temporary(const host::target_names& names);

}  // namespace tessaron
