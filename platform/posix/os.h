// The host's file system calls, in one table. Every lookup, open, transfer,
// sync, close, rename, removal, lock, ownership, access and extended
// attribute call that platform/posix makes goes through os(), so a test can
// make any single call fail on demand; the table starts out holding the real
// calls.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessaron {

struct os_calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*dup)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*flock)(int fd, int operation);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*faccessat)(int dir_fd, const char* path, int mode, int flags);
  ssize_t (*llistxattr)(const char* path, char* list, size_t size);
  ssize_t (*lgetxattr)(const char* path, const char* name, void* value,
                       size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size,
                   int flags);
};

os_calls& os();

// The real calls, for a test that wraps them.
const os_calls& real_os();

}  // namespace tessaron
