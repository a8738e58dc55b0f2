/*
 * Builds a constant table of the real host calls and a mutable copy that callers go through.
 * Replacing a member of the copy redirects that call until it is put back.
 */
#include "platform/posix/os.h"

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessaron {

namespace {

// The C library's open is variadic, so the table's fixed pointer type needs this adapter.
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

// Offset 0 with length 0 covers the file through its end.
int sync_data(int fd) {
  return ::sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER);
}

constexpr os_calls REAL = {
#define TESSARON_POSIX_REAL(name, real, type) .name = real,
    TESSARON_POSIX_CALLS(TESSARON_POSIX_REAL)
#undef TESSARON_POSIX_REAL
};

os_calls current = REAL;

}  // namespace

os_calls& os() { return current; }
const os_calls& real_os() { return REAL; }

}  // namespace tessaron
