// The drive's root on POSIX: the working directory, changed by use_as_root.
#include "platform/directory.h"

#include <cerrno>
#include <cstddef>

#include "platform/posix/names.h"
#include "platform/posix/os.h"

namespace tessaron {

int use_as_root(const char* path) {
  if (os().chdir(path) != 0) return errno;
  forget_directories();  // opened again from the new root
  return 0;
}

void shown_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  const char* from = dos_path[0] == '\\' ? dos_path + 1 : dos_path;
  std::size_t i = 0;
  for (; from[i] != 0 && i + 1 < sizeof out; ++i)
    out[i] = from[i] == '\\' ? '/' : from[i];
  out[i] = 0;
}

int last_system_error() { return errno; }

}  // namespace tessaron
