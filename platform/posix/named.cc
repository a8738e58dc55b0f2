// Files named by host paths on POSIX, through the os() table.
#include "platform/named.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/posix/os.h"

namespace tessaron::host {

bool open_named(const char* path, handle& out, std::uint64_t& size) {
  // Non-blocking, so that a FIFO cannot hold the reader.
  int fd = os().open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) {
    report_system_failure(path, steps::CANNOT_OPEN, errno);
    return false;
  }
  struct stat status;
  if (os().fstat(fd, &status) != 0) {
    report_system_failure(path, steps::CANNOT_OPEN, errno);
    os().close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    report_failure(path, steps::CANNOT_OPEN,
                   S_ISDIR(status.st_mode) ? reasons::A_DIRECTORY
                                           : reasons::NOT_A_REGULAR_FILE);
    os().close(fd);
    return false;
  }
  out = fd;
  size = std::uint64_t(status.st_size);
  return true;
}

}  // namespace tessaron::host
