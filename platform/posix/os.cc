#include "platform/posix/os.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessaron {

namespace {

int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

constexpr os_calls REAL = {
    .open = open_file,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .close = ::close,
    .dup = ::dup,
    .fstat = ::fstat,
    .lstat = ::lstat,
    .rename = ::rename,
    .unlink = ::unlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .flock = ::flock,
    .fchown = ::fchown,
    .faccessat = ::faccessat,
    .llistxattr = ::llistxattr,
    .lgetxattr = ::lgetxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
};

os_calls current = REAL;

}  // namespace

os_calls& os() { return current; }
const os_calls& real_os() { return REAL; }

}  // namespace tessaron
