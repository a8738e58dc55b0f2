// The temporary files that stand in for targets until they take the
// target's place: names of the shared pattern (platform/temporary_name.h)
// in the target's held directory (platform/win32/root.h), created
// exclusively relative to it and held open unshared while they are written,
// so that no other probe removes one that is live. A file of the pattern
// that nobody holds was left by a killed run. Every removal is made on the
// file's own handle, never by a path.
#pragma once

#include <windows.h>

#include "platform/host.h"

namespace tessaron {

// Removes what runs killed outright left in the built-in DOS directory
// |directory|; what cannot be removed stays.
void remove_leftovers(const char* directory);

// Creates the temporary file for names.target in names.directory, with
// |security| (nullptr: what a new file there gets), names it in
// names.temporary and gives its handle, open for writing and removal; or
// INVALID_HANDLE_VALUE after reporting why. A file that a link or junction
// puts outside the directory is removed again and refused.
HANDLE create_temporary(host::target_names& names,
                        SECURITY_ATTRIBUTES* security);

// Marks the open |file| (opened with DELETE) for removal: its name goes
// now where the system can (FileDispositionInfoEx, POSIX semantics), else
// when the last handle closes. ERROR_SUCCESS or the error.
DWORD remove_open_file(HANDLE file);

// Removes names.temporary from its held directory, if it is still there and
// nobody holds it.
void remove_temporary(const host::target_names& names);

}  // namespace tessaron
