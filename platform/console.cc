// Standard output in DOS text mode, buffered until it is full or the
// process ends.
#include "platform/console.h"

#include "platform/host.h"

namespace tessaron {

namespace {

struct console {
  std::size_t length;
  unsigned char buffer[4096];
} out;

void flush_console() {
  host::write_console(out.buffer, out.length);
  out.length = 0;
}

void put_byte(unsigned char byte) {
  if (out.length == sizeof out.buffer) flush_console();
  out.buffer[out.length++] = byte;
}

}  // namespace

void print_text(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '\n') put_byte('\r');
    put_byte(static_cast<unsigned char>(*p));
  }
}

void print_host_text(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (host::LINES_END_IN_CR_LF && *p == '\n') put_byte('\r');
    put_byte(static_cast<unsigned char>(*p));
  }
}

void flush_output() { flush_console(); }

void exit_process(int status) {
  flush_console();
  host::exit(status);
}

}  // namespace tessaron
