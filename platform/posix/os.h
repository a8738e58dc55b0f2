// The host's file system calls, in one table. Every lookup, open, transfer,
// sync, close, rename, removal, lock, ownership, access, extended attribute,
// file system status, change of directory and change of user call that
// platform/posix makes goes through os(), so a test can make any single call
// fail on demand; the table starts out holding the real calls.
//
// Beneath the drive's root every call is made relative to a directory's
// descriptor (the *at calls) or on a file's own descriptor: a name is
// resolved once, by the call that opens it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace tessaron {

struct os_calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir_fd, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*fsync)(int fd);
  // The file's data alone, not its directory entry (Linux's sync_file_range
  // with every flag: wait, write, wait).
  int (*sync_data)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*dup)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatfs)(int fd, struct statfs* status);
  int (*fstatat)(int dir_fd, const char* path, struct stat* status, int flags);
  ssize_t (*readlinkat)(int dir_fd, const char* path, char* text, size_t size);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  // renameat2 with RENAME_NOREPLACE: never over an existing name.
  int (*renameat_noreplace)(int from_dir, const char* from, int to_dir,
                            const char* to);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to,
                int flags);
  int (*unlinkat)(int dir_fd, const char* path, int flags);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*flock)(int fd, int operation);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*faccessat)(int dir_fd, const char* path, int mode, int flags);
  ssize_t (*flistxattr)(int fd, char* list, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size,
                   int flags);
  int (*fremovexattr)(int fd, const char* name);
  int (*chdir)(const char* path);
  int (*fchdir)(int fd);
  int (*setgroups)(size_t count, const gid_t* groups);
  int (*setgid)(gid_t group);
  int (*setuid)(uid_t user);
  off_t (*lseek)(int fd, off_t offset, int whence);
};

os_calls& os();

// The real calls, for a test that wraps them.
const os_calls& real_os();

}  // namespace tessaron
