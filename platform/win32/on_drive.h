// Whether an opened file lies on the drive: below the directory that stands
// for the drive's root, once every link and junction on its way is
// followed. A source or temporary file that someone's link has put
// elsewhere is not used.
#pragma once

#include <windows.h>

namespace tessaron {

// ERROR_SUCCESS with |on| set, or the error that kept the system from
// telling where |file| or the drive's root lies.
DWORD lies_on_drive(HANDLE file, bool& on);

}  // namespace tessaron
