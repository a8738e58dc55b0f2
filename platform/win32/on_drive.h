// Whether an opened file lies on the drive: below the directory that stands
// for the drive's root, once every link and junction on its way is
// followed. A source or temporary file that someone's link has put
// elsewhere is not used.
#pragma once

#include <windows.h>

#include "platform/host.h"

namespace tessaron {

// The final path of the file or directory |name|, with every link, junction
// and mapped drive on its way followed, without a trailing backslash; false
// when the system cannot tell.
bool final_path_of(const wchar_t* name, wchar_t (&path)[host::PATH_SIZE]);

// ERROR_SUCCESS with |on| set, or the error that kept the system from
// telling where |file| or the drive's root lies.
DWORD lies_on_drive(HANDLE file, bool& on);

}  // namespace tessaron
