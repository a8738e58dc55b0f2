// The host's file system calls, in one table. Every lookup, open, transfer,
// sync, close, rename, removal, lock, ownership, access, extended attribute,
// file system status, change of directory and change of user call that
// platform/posix makes on the drive goes through os(), so a test can make
// any single call fail on demand; the table starts out holding the real
// calls. The one open outside it is start_process's of /dev/null, for a
// standard stream that the caller left closed.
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

// Every call, once: the table's member, the real function behind it (the
// host's own, or a small adapter of platform/posix/os.cc) and its type. The
// table (os_calls), the real table, the calls' names and a test's fault
// table are all made from this list.
#define TESSARON_POSIX_CALLS(X)                                               \
  X(open, open_file, int(const char* path, int flags, mode_t mode))           \
  X(openat, open_file_at,                                                     \
    int(int dir_fd, const char* path, int flags, mode_t mode))                \
  X(read, ::read, ssize_t(int fd, void* buffer, size_t size))                 \
  X(write, ::write, ssize_t(int fd, const void* buffer, size_t size))         \
  X(fsync, ::fsync, int(int fd))                                              \
  /* The file's data alone, not its directory entry (Linux's */               \
  /* sync_file_range with every flag: wait, write, wait). */                  \
  X(sync_data, sync_data, int(int fd))                                        \
  /* Every change on the descriptor's file system (syncfs). */               \
  X(syncfs, ::syncfs, int(int fd))                                            \
  X(fchmod, ::fchmod, int(int fd, mode_t mode))                               \
  X(close, ::close, int(int fd))                                              \
  X(dup, ::dup, int(int fd))                                                  \
  X(fstat, ::fstat, int(int fd, struct stat* status))                         \
  X(fstatfs, ::fstatfs, int(int fd, struct statfs* status))                   \
  X(fstatat, ::fstatat,                                                       \
    int(int dir_fd, const char* path, struct stat* status, int flags))        \
  X(readlinkat, ::readlinkat,                                                 \
    ssize_t(int dir_fd, const char* path, char* text, size_t size))           \
  X(renameat, ::renameat,                                                     \
    int(int from_dir, const char* from, int to_dir, const char* to))          \
  /* renameat2 with RENAME_NOREPLACE: never over an existing name. */        \
  X(renameat_noreplace, rename_no_replace,                                    \
    int(int from_dir, const char* from, int to_dir, const char* to))          \
  X(linkat, ::linkat,                                                         \
    int(int from_dir, const char* from, int to_dir, const char* to,           \
        int flags))                                                           \
  X(unlinkat, ::unlinkat, int(int dir_fd, const char* path, int flags))       \
  X(fdopendir, ::fdopendir, DIR*(int fd))                                     \
  /* A directory's entries, read on its own descriptor (struct dirent64). */  \
  X(getdents64, ::getdents64, ssize_t(int fd, void* buffer, size_t size))     \
  X(readdir, ::readdir, struct dirent*(DIR* dir))                             \
  X(closedir, ::closedir, int(DIR* dir))                                      \
  X(flock, ::flock, int(int fd, int operation))                               \
  X(fchown, ::fchown, int(int fd, uid_t owner, gid_t group))                  \
  X(faccessat, ::faccessat,                                                   \
    int(int dir_fd, const char* path, int mode, int flags))                   \
  X(flistxattr, ::flistxattr, ssize_t(int fd, char* list, size_t size))       \
  X(fgetxattr, ::fgetxattr,                                                   \
    ssize_t(int fd, const char* name, void* value, size_t size))              \
  X(fsetxattr, ::fsetxattr,                                                   \
    int(int fd, const char* name, const void* value, size_t size, int flags)) \
  X(fremovexattr, ::fremovexattr, int(int fd, const char* name))              \
  X(chdir, ::chdir, int(const char* path))                                    \
  X(fchdir, ::fchdir, int(int fd))                                            \
  X(setgroups, ::setgroups, int(size_t count, const gid_t* groups))           \
  X(setgid, ::setgid, int(gid_t group))                                       \
  X(setuid, ::setuid, int(uid_t user))                                        \
  X(lseek, ::lseek, off_t(int fd, off_t offset, int whence))

template <typename Function>
using os_call = Function*;

struct os_calls {
#define TESSARON_POSIX_MEMBER(name, real, type) os_call<type> name;
  TESSARON_POSIX_CALLS(TESSARON_POSIX_MEMBER)
#undef TESSARON_POSIX_MEMBER
};

// The members' names, in the table's order.
inline constexpr const char* POSIX_CALL_NAMES[] = {
#define TESSARON_POSIX_NAME(name, real, type) #name,
    TESSARON_POSIX_CALLS(TESSARON_POSIX_NAME)
#undef TESSARON_POSIX_NAME
};

os_calls& os();

// The real calls, for a test that wraps them.
const os_calls& real_os();

}  // namespace tessaron
