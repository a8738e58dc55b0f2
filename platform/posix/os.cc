#include "platform/posix/os.h"

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessaron {

namespace {

int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int open_file_at(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}

int rename_no_replace(int from_dir, const char* from, int to_dir,
                      const char* to) {
  return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

int sync_data(int fd) {
  return ::sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER);
}

constexpr os_calls REAL = {
    .open = open_file,
    .openat = open_file_at,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .sync_data = sync_data,
    .fchmod = ::fchmod,
    .close = ::close,
    .dup = ::dup,
    .fstat = ::fstat,
    .fstatfs = ::fstatfs,
    .fstatat = ::fstatat,
    .readlinkat = ::readlinkat,
    .renameat = ::renameat,
    .renameat_noreplace = rename_no_replace,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .flock = ::flock,
    .fchown = ::fchown,
    .faccessat = ::faccessat,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
    .chdir = ::chdir,
    .fchdir = ::fchdir,
    .setgroups = ::setgroups,
    .setgid = ::setgid,
    .setuid = ::setuid,
    .lseek = ::lseek,
};

os_calls current = REAL;

}  // namespace

os_calls& os() { return current; }
const os_calls& real_os() { return REAL; }

}  // namespace tessaron
