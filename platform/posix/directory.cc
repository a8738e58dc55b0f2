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

int last_system_error() { return errno; }

}  // namespace tessaron
