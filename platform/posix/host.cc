// The host beneath the streams and the console on POSIX systems: files
// named through the case-insensitive lookup, targets replaced by rename, and
// every call through the os() table.
//
// A target is written to a temporary file "TPhhhhhh.$$$" in its directory,
// which is given the old target's owner, group, permission bits and extended
// attributes before it is renamed over it. While it is written the probe holds
// an exclusive flock on it, and removes it if a signal ends the probe; a
// temporary file that no live probe holds is left from a run killed outright,
// and the next run removes it.
#include "platform/host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/diagnostic.h"
#include "platform/posix/dos_attributes.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"

namespace tessaron::host {

namespace {

constexpr int TEMPORARY_TRIES = 100;
// Linux's limits for a list of attribute names and for one value.
constexpr std::size_t ATTRIBUTE_LIST_SIZE = 64 * 1024;
constexpr std::size_t ATTRIBUTE_VALUE_SIZE = 64 * 1024;
constexpr std::size_t DOS_ATTRIBUTES_SIZE = 256;

constexpr char CANNOT_OPEN[] = "cannot open";
constexpr char CANNOT_READ[] = "cannot read";
constexpr char CANNOT_LOOK_UP[] = "cannot look up";
constexpr char CANNOT_CREATE[] = "cannot create";
constexpr char CANNOT_REPLACE[] = "cannot replace";
constexpr char CANNOT_WRITE[] = "cannot write";
constexpr char CANNOT_SYNC[] = "cannot sync";

// The files as reports name them: the source being read, the target being
// written (one of each at a time).
char source_shown[PATH_SIZE];
char target_shown[PATH_SIZE];

// The temporary file being written, for the signal handler: set only while
// the caught signals are blocked, and only while the file is the probe's own.
char pending_temporary[PATH_SIZE];
volatile std::sig_atomic_t pending = 0;

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void caught_signals(sigset_t& set) {
  sigemptyset(&set);
  for (int caught : CAUGHT_SIGNALS) sigaddset(&set, caught);
}

// Holds the caught signals back while a temporary file changes hands.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    caught_signals(set);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t saved_;
};

// Removes the temporary file, then ends the process by the same signal,
// so that the caller sees it. Only async-signal-safe calls.
extern "C" void end_by_signal(int number) {
  if (pending != 0) os().unlink(pending_temporary);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}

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

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// "TPhhhhhh.$$$" in any case.
bool is_temporary_name(const char* name) {
  if (std::strlen(name) != 12 || (name[0] != 'T' && name[0] != 't') ||
      (name[1] != 'P' && name[1] != 'p'))
    return false;
  for (int i = 2; i < 8; ++i)
    if (!is_hex_digit(name[i])) return false;
  return std::strcmp(name + 8, ".$$$") == 0;
}

// The temporary file's name, an 8.3 name that every DOS file system takes:
// "TP", six upper-case hex digits and ".$$$", in the target's directory. No
// source or target is ever named so. The digits come from the process id and
// a count of the names tried, so that two probes try different names.
bool temporary_name(target_names& names) {
  static unsigned tried = 0;
  std::uint32_t mix = std::uint32_t(getpid()) * 0x9E3779B1u +
                      ++tried * 0x85EBCA77u;
  mix ^= mix >> 15;
  mix *= 0x2C1B3C6Du;
  mix ^= mix >> 12;
  int length = std::snprintf(names.temporary, sizeof names.temporary,
                             "%s/TP%06X.$$$", names.directory,
                             unsigned(mix & 0xFFFFFFu));
  return length > 0 && std::size_t(length) < sizeof names.temporary;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file system without flock: no probe can lock there, so none removes
// another's temporary file either.
bool locks_unsupported(int error) {
  return error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOSYS || error == EINVAL;
}

// Removes the temporary file |path| if it is left from a run that was killed
// outright: a regular file that no live probe holds locked.
void remove_if_stale(const char* path) {
  int fd = os().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                               O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat held, named;
  if (os().fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      os().flock(fd, LOCK_EX | LOCK_NB) == 0 && os().lstat(path, &named) == 0 &&
      same_file(held, named))
    os().unlink(path);  // under the lock, so no writer holds it
  os().close(fd);
}

// Removes every stale temporary file in |directory|; what cannot be removed
// stays, and the conversion goes on.
void remove_stale_temporaries(const char* directory) {
  DIR* dir = os().opendir(directory);
  if (dir == nullptr) return;
  while (struct dirent* entry = os().readdir(dir)) {
    if (!is_temporary_name(entry->d_name)) continue;
    char path[PATH_SIZE];
    int length = std::snprintf(path, sizeof path, "%s/%s", directory,
                               entry->d_name);
    if (length > 0 && std::size_t(length) < sizeof path) remove_if_stale(path);
  }
  os().closedir(dir);
}

// Removes the probe's own temporary file.
void remove_temporary(const target_names& names) {
  signals_held held;
  os().unlink(names.temporary);
  pending = 0;
}

// Locks the new temporary file |fd|: 1 when it is locked and still stands
// under its name, 0 when a cleaner took the name away first, -1 (reported) on
// an error.
int lock_temporary(int fd, const char* path) {
  int locked;
  while ((locked = os().flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && !locks_unsupported(errno)) {
    report_system_failure(target_shown, CANNOT_CREATE, errno);
    return -1;
  }
  struct stat mine, named;
  if (os().fstat(fd, &mine) != 0) {
    report_system_failure(target_shown, CANNOT_CREATE, errno);
    return -1;
  }
  if (os().lstat(path, &named) != 0) {
    if (errno == ENOENT) return 0;
    report_system_failure(target_shown, CANNOT_CREATE, errno);
    return -1;
  }
  return same_file(mine, named) ? 1 : 0;
}

// Creates and locks a temporary file under a name that no file has; -1,
// reported, when none can be made.
int make_temporary(target_names& names) {
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    if (!temporary_name(names)) {
      report_system_failure(target_shown, CANNOT_CREATE, ENAMETOOLONG);
      return -1;
    }
    int fd;
    int error;
    {
      signals_held held;
      fd = os().open(names.temporary,
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
      error = errno;
      if (fd >= 0) {
        std::memcpy(pending_temporary, names.temporary, PATH_SIZE);
        pending = 1;
      }
    }
    if (fd < 0) {
      if (error == EEXIST) continue;
      report_system_failure(target_shown, CANNOT_CREATE, error);
      return -1;
    }
    int locked = lock_temporary(fd, names.temporary);
    if (locked == 1) return fd;
    if (locked < 0) {
      abandon_target(fd, names);
      return -1;
    }
    // A cleaner removed the file before it was locked: the name is no longer
    // the probe's, so take another.
    signals_held held;
    os().close(fd);
    pending = 0;
  }
  report_system_failure(target_shown, CANNOT_CREATE, EEXIST);
  return -1;
}

// Whether |fd| already holds the attribute |name| with this value.
bool holds_attribute(int fd, const char* name, const unsigned char* value,
                     std::size_t size) {
  static unsigned char held[ATTRIBUTE_VALUE_SIZE];
  ssize_t length = os().fgetxattr(fd, name, held, sizeof held);
  return length >= 0 && std::size_t(length) == size &&
         std::memcmp(held, value, size) == 0;
}

// Copies every extended attribute of the target onto the temporary file:
// user attributes, POSIX ACLs, Samba's DOS attributes, security labels.
bool copy_attributes(int fd, const char* target) {
  static char list[ATTRIBUTE_LIST_SIZE];
  static unsigned char value[ATTRIBUTE_VALUE_SIZE];
  ssize_t length = os().llistxattr(target, list, sizeof list);
  if (length < 0) {
    if (errno == ENOTSUP) return true;  // the file system keeps none
    report_system_failure(target_shown, CANNOT_REPLACE, errno);
    return false;
  }
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(list + at)) + 1) {
    const char* name = list + at;
    ssize_t size = os().lgetxattr(target, name, value, sizeof value);
    if (size < 0) {
      if (errno == ENODATA) continue;  // gone since the list was made
      report_system_failure(target_shown, CANNOT_REPLACE, errno);
      return false;
    }
    if (os().fsetxattr(fd, name, value, std::size_t(size), 0) == 0) continue;
    int error = errno;
    // An attribute that the probe may not set may be there already (a
    // security label given to every new file).
    if (holds_attribute(fd, name, value, std::size_t(size))) continue;
    report_system_failure(target_shown, CANNOT_REPLACE, error);
    return false;
  }
  return true;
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
  return old == nullptr || copy_attributes(fd, target);
}

// Whether the process belongs to group |group|.
bool in_group(gid_t group) {
  if (group == getegid()) return true;
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

// The DOS read-only attribute as a Samba server keeps it; a value that is
// not Samba's record is ignored. False, reported, when it cannot be read.
bool read_only_for_samba(const char* target, bool& read_only) {
  unsigned char value[DOS_ATTRIBUTES_SIZE];
  ssize_t size = os().lgetxattr(target, DOS_ATTRIBUTES_NAME, value,
                                sizeof value);
  read_only = false;
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) return true;
    report_system_failure(target_shown, CANNOT_REPLACE, errno);
    return false;
  }
  unsigned attributes = 0;
  read_only = parse_dos_attributes(value, std::size_t(size), attributes) &&
              (attributes & DOS_READ_ONLY) != 0;
  return true;
}

// Checks that an existing target |status| may be replaced; reports why not.
bool may_replace(const char* target, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) {
    report_failure(target_shown, CANNOT_REPLACE, "not a regular file");
    return false;
  }
  // The DOS read-only attribute: the owner's write bit, honoured even for
  // root, or Samba's record of it.
  bool samba_read_only = false;
  if ((status.st_mode & S_IWUSR) == 0) {
    report_failure(target_shown, CANNOT_REPLACE, "read-only attribute set");
    return false;
  }
  if (!read_only_for_samba(target, samba_read_only)) return false;
  if (samba_read_only) {
    report_failure(target_shown, CANNOT_REPLACE, "read-only attribute set");
    return false;
  }
  // Never broader than writing in place: a rename needs only the directory,
  // so the user must be one who could open the target for writing.
  if (os().faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES || errno == EPERM) {
      report_failure(target_shown, CANNOT_REPLACE, "not writable by this user");
    } else {
      report_system_failure(target_shown, CANNOT_REPLACE, errno);
    }
    return false;
  }
  // A replacement that would pass to this user, or to another group, is not
  // made: only root may give a file away.
  if (geteuid() != 0 &&
      (status.st_uid != geteuid() || !in_group(status.st_gid))) {
    report_failure(target_shown, CANNOT_REPLACE, "owner cannot be kept");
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
    report_failure(source_shown, CANNOT_OPEN, "not a regular file");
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
    if (errno != EINTR) {
      report_system_failure(source_shown, CANNOT_READ, errno);
      return -1;
    }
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
  int fd = make_temporary(names);
  if (fd < 0) return false;
  if (!dress_temporary(fd, names.target, exists ? &old : nullptr)) {
    abandon_target(fd, names);
    return false;
  }
  out = fd;
  return true;
}

bool write(handle file, const void* data, std::size_t size) {
  if (write_all(int(file), static_cast<const unsigned char*>(data), size))
    return true;
  report_system_failure(target_shown, CANNOT_WRITE, errno);
  return false;
}

bool finish_target(handle file, const target_names& names) {
  if (os().fsync(int(file)) != 0) {
    report_system_failure(target_shown, CANNOT_SYNC, errno);
    abandon_target(file, names);
    return false;
  }
  // A file system may report a failed write-back only when the file closes.
  if (os().close(int(file)) != 0) {
    report_system_failure(target_shown, CANNOT_WRITE, errno);
    remove_temporary(names);
    return false;
  }
  int error = 0;
  {
    signals_held held;
    if (os().rename(names.temporary, names.target) == 0) {
      pending = 0;
    } else {
      error = errno;
    }
  }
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
    // The signals that end a run remove its temporary file first; one that
    // the caller had ignored (nohup) stays ignored.
    struct sigaction action = {};
    action.sa_handler = end_by_signal;
    caught_signals(action.sa_mask);
    for (int caught : CAUGHT_SIGNALS) {
      struct sigaction before;
      if (sigaction(caught, nullptr, &before) == 0 &&
          before.sa_handler != SIG_IGN)
        sigaction(caught, &action, nullptr);
    }
  }
} at_start;

}  // namespace

}  // namespace tessaron::host
