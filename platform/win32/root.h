// The directories of the drive that the Windows host holds open for the
// whole run: the one that stands for the drive's root (the current drive's
// root, or the directory named with -C, every directory on the way to it
// held too) and each directory of the built-in paths below it ("\QVR").
// Each is opened once, as itself and never through a link or junction,
// without letting anyone rename or remove it while it is held; every file
// below it is then found, opened, created, renamed and removed relative to
// its handle, so a junction swapped in on its path later leads nowhere.
#pragma once

#include <windows.h>

#include "platform/host.h"

namespace tessaron {

// What use_as_root gives for a link or junction on the way to the -C
// directory that neither this user, the administrators nor the system
// made (an error code of the application's own, with the customer bit).
inline constexpr DWORD FOREIGN_LINK_ERROR = 0x20000001;

struct held_directory {
  HANDLE handle;
  // Its final path (\\?\D:\...), without a trailing backslash, as the system
  // gave it when it was opened.
  wchar_t final[host::PATH_SIZE];
  DWORD final_length;
};

// The held directory of the built-in DOS directory |dos_directory| ("\QVR",
// in any case; "" for the root), opened on first use. nullptr when it
// cannot be used: |refused| then gives a fixed reason, or is nullptr and
// |error| gives the system's.
const held_directory* hold_directory(const char* dos_directory, DWORD& error,
                                     const char*& refused);

// The last component of the built-in DOS path |dos_path|, widened.
void name_of(const char* dos_path, wchar_t (&name)[MAX_PATH]);

// The directory part of |dos_path| ("\QVR" of "\QVR\LBL5.LD4"); false when
// it has none or it does not fit.
bool directory_of(const char* dos_path, char (&directory)[host::PATH_SIZE]);

}  // namespace tessaron
