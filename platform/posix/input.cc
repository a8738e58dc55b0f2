// Files named on a command line, standard input among them, on POSIX.
#include "platform/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/events.h"
#include "platform/messages.h"
#include "platform/posix/os.h"

namespace tessaron::host {

namespace {

bool refuse(const char* path, int fd, int error) {
  record_failure(path, steps::CANNOT_OPEN, error);
  if (fd >= 0) os().close(fd);
  return false;
}

}  // namespace

bool open_input(const char* path, handle& out, std::uint64_t& size,
                bool& sized) {
  struct stat status;
  if (!(path[0] == '-' && path[1] == 0)) {
    // Non-blocking, so that a FIFO cannot hold the reader.
    int fd = os().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return refuse(path, -1, errno);
    if (os().fstat(fd, &status) != 0) return refuse(path, fd, errno);
    if (S_ISREG(status.st_mode)) {
      out = fd;
      size = std::uint64_t(status.st_size);
      sized = true;
      return true;
    }
    // Standard input by another name is read as standard input, from where
    // it stands; any other file that is not a regular one is refused.
    struct stat input;
    bool is_input = os().fstat(STDIN_FILENO, &input) == 0 &&
                    input.st_dev == status.st_dev &&
                    input.st_ino == status.st_ino && !S_ISDIR(input.st_mode);
    os().close(fd);
    if (!is_input) {
      record_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
      return false;
    }
  }
  int fd = os().dup(STDIN_FILENO);
  if (fd < 0) return refuse(path, -1, errno);
  if (os().fstat(fd, &status) != 0) return refuse(path, fd, errno);
  if (S_ISDIR(status.st_mode)) {
    record_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    os().close(fd);
    return false;
  }
  sized = false;
  if (S_ISREG(status.st_mode)) {
    off_t here = os().lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && here <= status.st_size) {
      size = std::uint64_t(status.st_size - here);
      sized = true;
    }
  }
  out = fd;
  return true;
}

long read_input(handle file, void* buffer, std::size_t size) {
  return read(file, buffer, size);
}

}  // namespace tessaron::host
