// How the drive's files are shown (platform/directory.h, shown_path), the
// same rule for every host: a DOS-like host shows a built-in path as it is,
// POSIX relative to the root, with slashes.
#include "platform/directory.h"

#include <cstring>

namespace tessaron {

void shown_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  const char* from =
      !host::DOS_LIKE && dos_path[0] == '\\' ? dos_path + 1 : dos_path;
  std::size_t i = 0;
  if constexpr (host::PATH_SEPARATOR == '\\') {
    // The path as it is: one scan and one move, not a byte at a time.
    i = std::strlen(from);
    if (i + 1 > sizeof out) i = sizeof out - 1;
    std::memcpy(out, from, i);
    out[i] = 0;
    return;
  }
  for (; from[i] != 0 && i + 1 < sizeof out; ++i)
    out[i] = from[i] == '\\' ? host::PATH_SEPARATOR : from[i];
  out[i] = 0;
}

}  // namespace tessaron
