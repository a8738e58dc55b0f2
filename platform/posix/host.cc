// The host beneath the streams and the console on POSIX systems: files
// named through the case-insensitive lookup, targets replaced by rename, and
// every call through the os() table.
//
// A target is written to a temporary file (platform/posix/temporary.h) in
// its directory, which is given the old target's owner, group, permission
// bits and extended attributes before it is renamed over it.
#include "platform/host.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/diagnostic.h"
#include "platform/posix/attributes.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"
#include "platform/messages.h"
#include "platform/posix/temporary.h"

namespace tessaron::host {

namespace {

using namespace steps;

// The files as reports name them: the source being read, the target being
// written (one of each at a time).
char source_shown[PATH_SIZE];
char target_shown[PATH_SIZE];

void show(char (&shown)[PATH_SIZE], const host_path& path,
          const char* dos_path) {
  std::snprintf(shown, sizeof shown, "%s",
                path.text[0] != 0 ? path.text : dos_path);
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = os().write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

// A file system that cannot sync a directory says so with one of these; the
// rename is then as durable as that file system makes it.
bool sync_unsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

bool sync_directory(const char* directory) {
  int fd = os().open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    report_system_failure(target_shown, CANNOT_SYNC, errno);
    return false;
  }
  bool synced = os().fsync(fd) == 0 || sync_unsupported(errno);
  if (!synced) report_system_failure(target_shown, CANNOT_SYNC, errno);
  os().close(fd);  // only read: its close has nothing to report
  return synced;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the temporary file what the target's system attaches to the old
// target |old| (or, for a new target, the permission bits of a new file).
bool dress_temporary(int fd, const char* target, const struct stat* old) {
  if (old != nullptr && os().fchown(fd, old->st_uid, old->st_gid) != 0) {
    report_system_failure(target_shown, CANNOT_REPLACE, errno);
    return false;
  }
  // After the owner, which clears the set-id bits.
  mode_t mode = old != nullptr ? old->st_mode & 07777 : new_file_mode();
  if (os().fchmod(fd, mode) != 0) {
    report_system_failure(target_shown,
                          old != nullptr ? CANNOT_REPLACE : CANNOT_CREATE,
                          errno);
    return false;
  }
  return old == nullptr || copy_attributes(fd, target, target_shown);
}

// Whether the process belongs to group |group|.
bool in_group(gid_t group) {
  if (group == getegid()) return true;
  static gid_t groups[NGROUPS_MAX];
  int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

// Checks that an existing target |status| may be replaced; reports why not.
bool may_replace(const char* target, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) {
    report_failure(target_shown, CANNOT_REPLACE, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  // The DOS read-only attribute: the owner's write bit, honoured even for
  // root, or Samba's record of it.
  bool read_only = (status.st_mode & S_IWUSR) == 0;
  if (!read_only && !samba_read_only(target, target_shown, read_only))
    return false;
  if (read_only) {
    report_failure(target_shown, CANNOT_REPLACE, reasons::READ_ONLY);
    return false;
  }
  // Never broader than writing in place: a rename needs only the directory,
  // so the user must be one who could open the target for writing.
  if (os().faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES || errno == EPERM) {
      report_failure(target_shown, CANNOT_REPLACE, reasons::NOT_WRITABLE);
    } else {
      report_system_failure(target_shown, CANNOT_REPLACE, errno);
    }
    return false;
  }
  // A replacement that would pass to this user, or to another group, is not
  // made: only root may give a file away.
  if (geteuid() != 0 &&
      (status.st_uid != geteuid() || !in_group(status.st_gid))) {
    report_failure(target_shown, CANNOT_REPLACE, reasons::OWNER_NOT_KEPT);
    return false;
  }
  return true;
}

// check_target, with the old target's status when it |exists|.
bool check(const char* dos_path, target_names& names, bool& exists,
           struct stat& status) {
  host_path path;
  lookup_result found = resolve_dos_path(dos_path, path, true);
  show(target_shown, path, dos_path);
  if (found == lookup_result::missing) {
    report_system_failure(target_shown, CANNOT_CREATE, ENOENT);
    return false;
  }
  if (found == lookup_result::failed) {
    report_system_failure(target_shown, CANNOT_LOOK_UP, errno);
    return false;
  }
  std::strcpy(names.target, path.text);
  host_directory(path, names.directory);

  if (os().lstat(path.text, &status) == 0) {
    exists = true;
    return may_replace(path.text, status);
  }
  if (errno != ENOENT) {
    report_system_failure(target_shown, CANNOT_LOOK_UP, errno);
    return false;
  }
  exists = false;
  return true;
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  host_path path;
  lookup_result found = resolve_dos_path(dos_path, path, false);
  show(source_shown, path, dos_path);
  if (found != lookup_result::found) {
    if (found == lookup_result::missing) {
      report_system_failure(source_shown, CANNOT_OPEN, ENOENT);
    } else {
      report_system_failure(source_shown, CANNOT_LOOK_UP, errno);
    }
    return false;
  }
  // Non-blocking, so that a FIFO in place of the file cannot hold the probe.
  int fd = os().open(path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) {
    report_system_failure(source_shown, CANNOT_OPEN, errno);
    return false;
  }
  struct stat status;
  if (os().fstat(fd, &status) != 0) {
    report_system_failure(source_shown, CANNOT_OPEN, errno);
    os().close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    report_failure(source_shown, CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    os().close(fd);
    return false;
  }
  out = fd;
  return true;
}

long read(handle file, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = os().read(int(file), buffer, size);
    if (got >= 0) return long(got);
    if (errno != EINTR) return -1;  // the stream reports it
  }
}

void close_source(handle file) { os().close(int(file)); }

bool check_target(const char* dos_path, target_names& names, bool& exists) {
  struct stat status;
  return check(dos_path, names, exists, status);
}

bool create_target(const char* dos_path, target_names& names, handle& out) {
  bool exists = false;
  struct stat old;
  if (!check(dos_path, names, exists, old)) return false;
  remove_stale_temporaries(names.directory);
  int fd = create_temporary(names, target_shown);
  if (fd < 0) return false;
  if (!dress_temporary(fd, names.target, exists ? &old : nullptr)) {
    abandon_target(fd, names);
    return false;
  }
  out = fd;
  return true;
}

// A failed write is reported by the stream, which knows the file.
bool write(handle file, const void* data, std::size_t size) {
  return write_all(int(file), static_cast<const unsigned char*>(data), size);
}

bool finish_target(handle file, const target_names& names) {
  if (os().fsync(int(file)) != 0) {
    report_system_failure(target_shown, CANNOT_SYNC, errno);
    abandon_target(file, names);
    return false;
  }
  // The lock must outlive the close until the rename, or another probe
  // could take the file for stale in between: a second descriptor of the
  // same open file keeps it.
  int keeper = os().dup(int(file));
  if (keeper < 0) {
    report_system_failure(target_shown, CANNOT_REPLACE, errno);
    abandon_target(file, names);
    return false;
  }
  // A file system may report a failed write-back only when the file closes.
  if (os().close(int(file)) != 0) {
    report_system_failure(target_shown, CANNOT_WRITE, errno);
    abandon_target(keeper, names);
    return false;
  }
  int error = rename_temporary(names);
  // Synced and closed once already: this close has nothing left to report.
  os().close(keeper);
  if (error != 0) {
    report_system_failure(target_shown, CANNOT_REPLACE, error);
    remove_temporary(names);
    return false;
  }
  // From here the target holds its complete new content; a failure to sync
  // the directory means only that the rename may not yet be on disk.
  return sync_directory(names.directory);
}

void abandon_target(handle file, const target_names& names) {
  os().close(int(file));
  remove_temporary(names);
}

void write_console(const unsigned char* bytes, std::size_t size) {
  // On a terminal the code page 437 bytes are shown as UTF-8; anywhere
  // else they go out as they are.
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  if (!terminal) {
    write_all(STDOUT_FILENO, bytes, size);
    return;
  }
  unsigned char shown[4 * 256];
  while (size > 0) {
    std::size_t length = 0;
    for (; size > 0 && length + 4 <= sizeof shown; ++bytes, --size) {
      unsigned char utf8[4];
      std::size_t n = cp437_to_utf8(*bytes, utf8);
      std::memcpy(shown + length, utf8, n);
      length += n;
    }
    write_all(STDOUT_FILENO, shown, length);
  }
}

void write_error(const char* bytes, std::size_t size) {
  write_all(STDERR_FILENO, reinterpret_cast<const unsigned char*>(bytes), size);
}

void describe_error(int error, char (&text)[256]) {
  std::snprintf(text, sizeof text, "%s", std::strerror(error));
}

void exit(int status) { _exit(status); }

namespace {

// Before the probe runs: a standard stream that the caller left closed is
// opened on /dev/null, so that no file the probe opens can take its number
// and receive the report; a reader that goes away early only loses the
// report, instead of ending the probe in the middle of a conversion; and the
// signals are set up.
struct process_start {
  process_start() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) continue;
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit fails the write (EFBIG) instead of ending the probe.
    std::signal(SIGXFSZ, SIG_IGN);
    catch_ending_signals();
  }
} at_start;

}  // namespace

}  // namespace tessaron::host
