// Standard output that says whether every byte went out, on POSIX.
#include "platform/output.h"

#include <unistd.h>

#include "platform/host.h"

namespace tessaron::host {

// All of it, as a target's bytes are written.
bool write_output(const void* bytes, std::size_t size) {
  return write(STDOUT_FILENO, bytes, size);
}

}  // namespace tessaron::host
