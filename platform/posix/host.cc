// The host beneath the streams and the console on POSIX systems: files
// named through the case-insensitive lookup, targets replaced by rename, and
// every call through the os() table.
#include "platform/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"

namespace tessaron::host {

namespace {

constexpr int TEMPORARY_TRIES = 100;

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = os().write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

bool sync_directory(const char* directory) {
  int fd = os().open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool synced = os().fsync(fd) == 0;
  bool closed = os().close(fd) == 0;
  return synced && closed;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  host_path path;
  if (resolve_dos_path(dos_path, path, false) != lookup_result::found)
    return false;
  // Non-blocking, so that a FIFO in place of the file cannot hold the probe.
  int fd = os().open(path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  struct stat status;
  if (os().fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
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
    if (errno != EINTR) return -1;
  }
}

void close_source(handle file) { os().close(int(file)); }

bool check_target(const char* dos_path, target_names& names, bool& exists) {
  host_path path;
  if (resolve_dos_path(dos_path, path, true) != lookup_result::found)
    return false;
  std::strcpy(names.target, path.text);
  host_directory(path, names.directory);

  // An existing target must be a regular file that is not read-only (the
  // DOS attribute is the owner's write bit, honoured even for root).
  struct stat status;
  if (os().lstat(path.text, &status) == 0) {
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0)
      return false;
    exists = true;
  } else if (errno == ENOENT) {
    exists = false;
  } else {
    return false;
  }
  return true;
}

bool create_target(const char* dos_path, target_names& names, handle& out) {
  bool exists = false;
  if (!check_target(dos_path, names, exists)) return false;

  // A replacement keeps the permission bits of the file it replaces.
  mode_t mode = new_file_mode();
  if (exists) {
    struct stat status;
    if (os().lstat(names.target, &status) != 0) return false;
    mode = status.st_mode & 07777;
  }

  int fd = -1;
  for (int attempt = 0; attempt < TEMPORARY_TRIES && fd < 0; ++attempt) {
    if (!temporary_name(names)) return false;
    fd = os().open(names.temporary,
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (os().fchmod(fd, mode) != 0) {
    abandon_target(fd, names);
    return false;
  }
  out = fd;
  return true;
}

bool write(handle file, const void* data, std::size_t size) {
  return write_all(int(file), static_cast<const unsigned char*>(data), size);
}

bool finish_target(handle file, const target_names& names) {
  bool synced = os().fsync(int(file)) == 0;
  bool closed = os().close(int(file)) == 0;
  if (!synced || !closed || os().rename(names.temporary, names.target) != 0) {
    os().unlink(names.temporary);
    return false;
  }
  return sync_directory(names.directory);
}

void abandon_target(handle file, const target_names& names) {
  os().close(int(file));
  os().unlink(names.temporary);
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
// and receive the report; and a reader that goes away early only loses the
// report, instead of ending the probe in the middle of a conversion.
struct process_start {
  process_start() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) continue;
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
  }
} at_start;

}  // namespace

}  // namespace tessaron::host
