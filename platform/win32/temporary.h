// The temporary files that stand in for targets until they take the
// target's place: names of the shared pattern (platform/temporary_name.h)
// in the target's directory, created exclusively and held open unshared
// while they are written, so that no other probe removes one that is live.
// A file of the pattern that nobody holds was left by a killed run.
#pragma once

#include <windows.h>

#include "platform/host.h"

namespace tessaron {

// Removes what runs killed outright left in the built-in DOS directory
// |directory|; what cannot be removed stays.
void remove_leftovers(const char* directory);

// Creates the temporary file for names.target in names.directory, with
// |security| (nullptr: what a new file there gets), names it in
// names.temporary and gives its handle, open for writing; or
// INVALID_HANDLE_VALUE after reporting why. A file that a link or junction
// puts off the drive is removed again and refused.
HANDLE create_temporary(host::target_names& names,
                        SECURITY_ATTRIBUTES* security);

}  // namespace tessaron
