// Whether an opened file lies where it was opened: directly in the held
// directory of the drive it was opened relative to, once every link and
// junction is followed. A source or temporary file that someone's link has
// put elsewhere is not used.
#pragma once

#include <windows.h>

#include "platform/host.h"
#include "platform/win32/root.h"

namespace tessaron {

// The final path of the open file or directory |file|, with every link,
// junction and mapped drive followed, without a trailing backslash; its
// length, or 0 with the error in GetLastError.
DWORD final_path(HANDLE file, wchar_t (&path)[host::PATH_SIZE]);

// ERROR_SUCCESS with |in| set to whether |file| is an entry of |directory|
// itself (not of a directory below it, nor anywhere else), or the error
// that kept the system from telling where |file| lies.
DWORD lies_in(const held_directory& directory, HANDLE file, bool& in);

}  // namespace tessaron
