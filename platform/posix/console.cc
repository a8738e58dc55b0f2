#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/cp437.h"
#include "platform/posix/os.h"

namespace tessaron {

namespace {

constexpr std::size_t CONSOLE_BUFFER_SIZE = 4096;

struct console {
  bool started;
  bool terminal;  // show code page 437 as UTF-8
  std::size_t length;
  unsigned char buffer[CONSOLE_BUFFER_SIZE];
} out;

void flush_console() {
  const unsigned char* data = out.buffer;
  std::size_t size = out.length;
  while (size > 0) {
    ssize_t put = os().write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // not detected, as on DOS
    data += put;
    size -= std::size_t(put);
  }
  out.length = 0;
}

void put_byte(unsigned char byte) {
  if (out.length == sizeof out.buffer) flush_console();
  out.buffer[out.length++] = byte;
}

void start_console() {
  out.started = true;
  out.terminal = isatty(STDOUT_FILENO) == 1;
}

}  // namespace

void print_text(const char* text) {
  if (!out.started) start_console();
  for (const char* p = text; *p != 0; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '\n') {
      put_byte('\r');
      put_byte('\n');
    } else if (byte >= 0x80 && out.terminal) {
      unsigned char utf8[4];
      std::size_t length = cp437_to_utf8(byte, utf8);
      for (std::size_t i = 0; i < length; ++i) put_byte(utf8[i]);
    } else {
      put_byte(byte);
    }
  }
}

void exit_process(int status) {
  flush_console();
  _exit(status);
}

namespace {

// Before the probe runs: a standard stream that the caller left closed is
// opened on /dev/null, so that no file the probe opens can take its number
// and receive the report; and a reader that goes away early only loses the
// report, instead of killing the probe in the middle of a conversion.
struct process_start {
  process_start() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl_ok(fd)) continue;
      int opened = os().open("/dev/null", O_RDWR, 0);
      if (opened >= 0 && opened != fd) os().close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
  }
  static bool fcntl_ok(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
} at_start;

}  // namespace

}  // namespace tessaron
