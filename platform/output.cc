// The checked standard output, buffered above the host's write_output.
#include "platform/output.h"

#include "platform/directory.h"

namespace tessaron {

namespace {

struct checked_output {
  bool failed;
  int error;
  std::size_t length;
  unsigned char buffer[4096];
} out;

void write_buffer() {
  if (out.length > 0 && !out.failed &&
      !host::write_output(out.buffer, out.length)) {
    out.failed = true;
    out.error = last_system_error();
  }
  out.length = 0;
}

void put_byte(unsigned char byte) {
  if (out.length == sizeof out.buffer) write_buffer();
  out.buffer[out.length++] = byte;
}

}  // namespace

void put_output(const char* text) {
  if (out.failed) return;
  for (const char* p = text; *p != 0; ++p) {
#ifdef _WIN32
    if (*p == '\n') put_byte('\r');
#endif
    put_byte(static_cast<unsigned char>(*p));
  }
}

bool flush_checked_output(int& error) {
  write_buffer();
  error = out.error;
  return !out.failed;
}

}  // namespace tessaron
