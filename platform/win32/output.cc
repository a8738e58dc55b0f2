// Standard output that says whether every byte went out, on Windows: the
// bytes as they are, to a console as well as to a file or a pipe.
#include <windows.h>

#include "platform/output.h"
#include "platform/host.h"

namespace tessaron::host {

bool write_output(const void* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // All of it, as a target's bytes are written.
  return write(reinterpret_cast<handle>(out), bytes, size);
}

}  // namespace tessaron::host
