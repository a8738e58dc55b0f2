// Standard output that says whether every byte went out, on POSIX.
#include "platform/output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/os.h"

namespace tessaron::host {

bool write_output(const void* bytes, std::size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    ssize_t put = os().write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

}  // namespace tessaron::host
