// Standard output in DOS text mode, buffered until it is full or the
// process ends.
#include "platform/console.h"

#include "platform/host.h"

namespace tessaron {

namespace {

struct console {
  std::size_t length;
  // On DOS, whose program has one 64 KB segment, 512 bytes: the longest
  // report, with both conversions' failure lines, is under 450 bytes, and
  // is held whole for the outcome object.
#ifdef TESSARON_HOST_DOS
  unsigned char buffer[512];
#else
  unsigned char buffer[4096];
#endif
} out;

// Standard output held for the outcome object (hold_output).
bool held = false;

void flush_console() {
  if (held) return;
  host::write_console(out.buffer, out.length);
  out.length = 0;
}

void put_byte(unsigned char byte) {
  if (out.length == sizeof out.buffer) {
    if (held) return;
    flush_console();
  }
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

void hold_output() { held = true; }

const unsigned char* held_output(std::size_t& size) {
  size = out.length;
  return out.buffer;
}

void exit_process(int status) {
  flush_console();
  host::exit(status);
}

}  // namespace tessaron
