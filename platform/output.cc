// The checked standard output, buffered above the host's write_output.
#include "platform/output.h"

#include <cstring>

#include "platform/directory.h"
#include "platform/host.h"

namespace tessaron {

namespace {

struct checked_output {
  bool failed;
  int error;
  std::size_t length;
  // Large enough that a long listing costs few writes.
  unsigned char buffer[64 * 1024];
} out;

void write_buffer() {
  if (out.length > 0 && !out.failed &&
      !host::write_output(out.buffer, out.length)) {
    out.failed = true;
    out.error = last_system_error();
  }
  out.length = 0;
}

// Copies |size| bytes as they are.
void put_run(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (out.length == sizeof out.buffer) write_buffer();
    std::size_t take = sizeof out.buffer - out.length;
    if (take > size) take = size;
    std::memcpy(out.buffer + out.length, bytes, take);
    out.length += take;
    bytes += take;
    size -= take;
  }
}

}  // namespace

void put_output_bytes(const char* bytes, std::size_t size) {
  if (out.failed) return;
  if (!host::LINES_END_IN_CR_LF) {
    put_run(bytes, size);
    return;
  }
  // Each line feed goes out as CR LF.
  while (size > 0) {
    const void* found = std::memchr(bytes, '\n', size);
    std::size_t run = found == nullptr
                          ? size
                          : std::size_t(static_cast<const char*>(found) - bytes);
    put_run(bytes, run);
    if (found == nullptr) return;
    put_run("\r\n", 2);
    bytes += run + 1;
    size -= run + 1;
  }
}

void put_output(const char* text) { put_output_bytes(text, std::strlen(text)); }

bool flush_checked_output(int& error) {
  write_buffer();
  error = out.error;
  return !out.failed;
}

}  // namespace tessaron
