// Names on the drive as the Windows host spells them: a directory joined to
// a name, the full path that ReplaceFileW needs, and the spelling that a
// target keeps. Built-in paths are ASCII, and names match without regard to
// ASCII case, as the file system matches them.
#pragma once

#include "platform/host.h"

namespace tessaron {

wchar_t upper(wchar_t c);

// |directory| (a built-in DOS path) + "\" + |name|, below the chosen root;
// false when it does not fit.
bool join(const char* directory, const wchar_t* name,
          wchar_t (&path)[host::PATH_SIZE]);

// The full path of the built-in DOS path |dos_path|; false when the system
// cannot give one that fits (GetLastError says why).
bool full_path(const char* dos_path, wchar_t (&full)[host::PATH_SIZE]);

// The file name of |path| (after its last backslash) becomes |spelling|
// when that is the same ASCII name in another case: a replaced target keeps
// the spelling that it has on the drive.
void take_spelling(char* path, const wchar_t* spelling);

}  // namespace tessaron
