#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/names.h"
#include "platform/posix/os.h"

namespace tessaron {

// A binary stream moves data in blocks of this size, so that a long start
// list costs few system calls; a version file is read in small pieces, since
// only its first three lines matter.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 256 * 1024;
inline constexpr std::size_t TEXT_READ_SIZE = 4096;

struct in_file {
  bool in_use;
  bool text;
  bool at_end;  // end of the data seen (or, in text mode, a 0x1A byte)
  bool failed;  // a read error seen
  int fd;
  std::size_t position;
  std::size_t length;
  unsigned char buffer[STREAM_BUFFER_SIZE];
};

struct out_file {
  bool in_use;
  bool failed;
  int fd;
  std::size_t length;
  char temporary[HOST_PATH_SIZE];
  char target[HOST_PATH_SIZE];
  char directory[HOST_PATH_SIZE];
  unsigned char buffer[STREAM_BUFFER_SIZE];
};

namespace {

// A source and a version file are never open at once, nor two targets.
in_file input;
out_file output;

constexpr int TEMPORARY_TRIES = 100;

int close_fd(int fd) { return os().close(fd); }

// --- reading ---

// Refills an empty buffer; false at the end of the data or on an error.
bool refill(in_file* file) {
  if (file->at_end || file->failed) return false;
  std::size_t want = file->text ? TEXT_READ_SIZE : sizeof file->buffer;
  for (;;) {
    ssize_t got = os().read(file->fd, file->buffer, want);
    if (got > 0) {
      file->position = 0;
      file->length = std::size_t(got);
      return true;
    }
    if (got == 0) {
      file->at_end = true;
      return false;
    }
    if (errno != EINTR) {
      file->failed = true;
      return false;
    }
  }
}

// The next byte as the stream gives it, or -1.
int next_byte(in_file* file) {
  if (file->position == file->length && !refill(file)) return -1;
  return file->buffer[file->position++];
}

// The next character in text mode: CR LF reads as one line feed, a lone CR
// stays, and the byte 0x1A ends the data.
int next_char(in_file* file) {
  int c = next_byte(file);
  if (c == 0x1A) {
    file->at_end = true;
    file->position = file->length;
    return -1;
  }
  if (c != '\r') return c;
  int following = next_byte(file);
  if (following == '\n') return '\n';
  if (following != -1) --file->position;  // not consumed
  return '\r';
}

// --- writing ---

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = os().write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

bool flush(out_file* file) {
  if (file->failed) return false;
  if (!write_all(file->fd, file->buffer, file->length)) {
    file->failed = true;
    return false;
  }
  file->length = 0;
  return true;
}

bool sync_directory(const char* directory) {
  int fd = os().open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool synced = os().fsync(fd) == 0;
  bool closed = close_fd(fd) == 0;
  return synced && closed;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool build_temporary_name(out_file* file, const char* name, int attempt) {
  int length = std::snprintf(file->temporary, sizeof file->temporary,
                             "%s/.%s.%ld-%d.tmp", file->directory, name,
                             long(getpid()), attempt);
  return length > 0 && std::size_t(length) < sizeof file->temporary;
}

}  // namespace

in_file* open_in_file(const char* dos_path, read_mode mode) {
  if (input.in_use) return nullptr;
  host_path path;
  if (resolve_dos_path(dos_path, path, false) != lookup_result::found)
    return nullptr;
  // Non-blocking, so that a FIFO in place of the file cannot hold the probe.
  int fd = os().open(path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return nullptr;
  struct stat status;
  if (os().fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close_fd(fd);
    return nullptr;
  }
  input.in_use = true;
  input.text = mode == read_mode::text;
  input.at_end = false;
  input.failed = false;
  input.fd = fd;
  input.position = 0;
  input.length = 0;
  return &input;
}

bool read_line(in_file* file, char* buffer, std::size_t size) {
  std::size_t count = 0;
  while (count + 1 < size) {
    int c = file->text ? next_char(file) : next_byte(file);
    if (c < 0) break;
    buffer[count++] = char(c);
    if (c == '\n') break;
  }
  if (size > 0) buffer[count] = 0;
  return count > 0 && !file->failed;
}

std::size_t read_block(in_file* file, void* buffer, std::size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::size_t count = 0;
  while (count < size) {
    if (file->text) {
      int c = next_char(file);
      if (c < 0) break;
      out[count++] = static_cast<unsigned char>(c);
      continue;
    }
    if (file->position == file->length && !refill(file)) break;
    std::size_t take = file->length - file->position;
    if (take > size - count) take = size - count;
    std::memcpy(out + count, file->buffer + file->position, take);
    file->position += take;
    count += take;
  }
  return count;
}

bool read_failed(const in_file* file) { return file->failed; }

void close_in_file(in_file* file) {
  close_fd(file->fd);
  file->in_use = false;
}

out_file* create_out_file(const char* dos_path) {
  if (output.in_use) return nullptr;
  host_path path;
  if (resolve_dos_path(dos_path, path, true) != lookup_result::found)
    return nullptr;

  // An existing target must be a regular file that is not read-only, and
  // its replacement keeps its permission bits.
  mode_t mode;
  struct stat status;
  if (os().lstat(path.text, &status) == 0) {
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0)
      return nullptr;
    mode = status.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = new_file_mode();
  } else {
    return nullptr;
  }

  out_file* file = &output;
  std::strcpy(file->target, path.text);
  host_directory(path, file->directory);
  const char* name = path.text + (path.dir_length ? path.dir_length + 1 : 0);
  int fd = -1;
  for (int attempt = 0; attempt < TEMPORARY_TRIES && fd < 0; ++attempt) {
    if (!build_temporary_name(file, name, attempt)) return nullptr;
    fd = os().open(file->temporary,
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) return nullptr;
  if (os().fchmod(fd, mode) != 0) {
    close_fd(fd);
    os().unlink(file->temporary);
    return nullptr;
  }
  file->in_use = true;
  file->failed = false;
  file->fd = fd;
  file->length = 0;
  return file;
}

std::size_t write_block(out_file* file, const void* buffer, std::size_t size) {
  if (file->failed) return 0;
  const unsigned char* data = static_cast<const unsigned char*>(buffer);
  std::size_t count = 0;
  while (count < size) {
    if (file->length == sizeof file->buffer && !flush(file)) break;
    std::size_t take = sizeof file->buffer - file->length;
    if (take > size - count) take = size - count;
    std::memcpy(file->buffer + file->length, data + count, take);
    file->length += take;
    count += take;
  }
  return count;
}

bool commit_out_file(out_file* file) {
  bool written = flush(file) && os().fsync(file->fd) == 0;
  bool closed = close_fd(file->fd) == 0;
  file->fd = -1;
  if (!written || !closed || os().rename(file->temporary, file->target) != 0) {
    os().unlink(file->temporary);
    file->in_use = false;
    return false;
  }
  file->in_use = false;
  return sync_directory(file->directory);
}

void discard_out_file(out_file* file) {
  if (file->fd >= 0) close_fd(file->fd);
  os().unlink(file->temporary);
  file->in_use = false;
}

}  // namespace tessaron
