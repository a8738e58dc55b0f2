// The directory that stands for the drive's root on Windows, when -C named
// one: the built-in paths ("\QVR\LBL5.LD4") are then taken below it instead
// of below the current drive's root.
#pragma once

#include <cstddef>

namespace tessaron {

// |dos_path| as the host's wide path: behind the chosen root directory when
// there is one, else as it is. Cut to fit |size| characters.
void root_path(const char* dos_path, wchar_t* out, std::size_t size);

}  // namespace tessaron
