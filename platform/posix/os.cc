#include "platform/posix/os.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tessaron {

namespace {

int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

constexpr os_calls REAL = {
    open_file, ::read,   ::write,   ::fsync,   ::fchmod,  ::close,   ::fstat,
    ::lstat,   ::rename, ::unlink,  ::opendir, ::readdir, ::closedir,
    ::chdir,
};

os_calls current = REAL;

}  // namespace

os_calls& os() { return current; }
const os_calls& real_os() { return REAL; }

}  // namespace tessaron
