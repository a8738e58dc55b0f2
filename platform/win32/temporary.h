// The temporary files that stand in for targets until they take the
// target's place: names of the shared pattern (platform/temporary_name.h)
// in the target's directory, created exclusively and held open unshared
// while they are written, so that no other probe removes one that is live.
// A file of the pattern that nobody holds was left by a killed run; the
// shared procedure (platform/replace.h) decides which names are such.
#pragma once

#include <windows.h>

#include "platform/host.h"
#include "platform/replace_host.h"

namespace tessaron {

// Calls |each| with the name of every file of the temporary names' pattern
// in the built-in DOS directory |directory|, in ASCII, but for directories,
// reparse points and read-only files, which no probe leaves.
void list_leftovers(const char* directory, host::candidate_visitor each,
                    void* context);

// Creates the temporary file names.temporary, with |security| (nullptr: what
// a new file there gets), and gives its handle, open for writing; or
// INVALID_HANDLE_VALUE with |error| ERROR_FILE_EXISTS when the name is
// taken, or after reporting why. A file that a link or junction puts off
// the drive is removed again and refused.
HANDLE create_temporary(const host::target_names& names,
                        SECURITY_ATTRIBUTES* security, int& error);

}  // namespace tessaron
