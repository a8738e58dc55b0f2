// Standard output in DOS text mode, buffered until it is full or the
// process ends.
#include "platform/console.h"

#include <cstring>

#include "platform/diagnostic.h"
#include "platform/escape.h"
#include "platform/host.h"

namespace tessaron {

namespace {

// Standard output, out[0, out_length). The count lies apart from the
// buffer, among the small variables, so that the buffer's page is first
// written, not read and then written (one page fault, not two).
TESSARON_NOT_ZEROED unsigned char out[host::CONSOLE_BUFFER_SIZE];
std::size_t out_length = 0;

// Standard output held for the outcome object (hold_output).
bool held = false;

void flush_console() {
  if (held) return;
  host::write_console(out, out_length);
  out_length = 0;
}

// Bytes that do not fit: the buffer filled, written and filled again.
[[gnu::noinline]] void put_bytes_in_pieces(const char* bytes,
                                           std::size_t size) {
  while (size > 0) {
    if (out_length == sizeof out) {
      if (held) return;  // the report is far shorter than the buffer
      flush_console();
    }
    std::size_t take = sizeof out - out_length;
    if (take > size) take = size;
    std::memcpy(out + out_length, bytes, take);
    out_length += take;
    bytes += take;
    size -= take;
  }
}

// Where the bytes fit, as the report's lines always do: one move, in place.
inline void put_bytes(const char* bytes, std::size_t size) {
  if (size > sizeof out - out_length) {
    put_bytes_in_pieces(bytes, size);
    return;
  }
  std::memcpy(out + out_length, bytes, size);
  out_length += size;
}

// |text|, each line feed going out as CR LF when |crlf|: a line at a time.
void put_text(const char* text, bool crlf) {
  std::size_t left = std::strlen(text);
  for (;;) {
    const char* feed = static_cast<const char*>(std::memchr(text, '\n', left));
    std::size_t line = feed != nullptr ? std::size_t(feed - text) : left;
    put_bytes(text, line);
    if (feed == nullptr) return;
    put_bytes(crlf ? "\r\n" : "\n", crlf ? 2 : 1);
    text += line + 1;
    left -= line + 1;
  }
}

}  // namespace

void print_text(const char* text) { put_text(text, true); }

void print_bytes(const char* bytes, std::size_t size) {
  put_bytes(bytes, size);
}

void print_host_text(const char* text) {
  put_text(text, host::LINES_END_IN_CR_LF);
}

void print_code_text(const char* text, std::size_t size) {
  if constexpr (host::TEXTS_IN_CODE) {
    if (size > TEXT_SCRATCH_SIZE) size = TEXT_SCRATCH_SIZE;
    host::copy_from_code(text_scratch, text, size);
    text_scratch[size - 1] = 0;
    text = text_scratch;
  }
  print_host_text(text);
}

void print_host_name(const char* text) {
  // In the scratch area that the lines on standard error use between
  // their calls (platform/diagnostic.h).
  static_assert(ESCAPED_HOST_NAME_SIZE == ESCAPED_ROOM * 2 * host::PATH_SIZE);
  char* escaped = text_scratch;
  std::size_t length = 0;
  append_escaped(escaped, length, ESCAPED_HOST_NAME_SIZE, text);
  print_host_text(escaped);
}
void flush_output() {
  // Nothing to write is no call of the host's: a DOS run's calls stay as
  // they were when a line on standard error follows another.
  if (out_length != 0) flush_console();
}

void hold_output() { held = true; }

const unsigned char* held_output(std::size_t& size) {
  size = out_length;
  return out;
}

void exit_process(int status) {
  flush_console();
  host::exit(status);
}

}  // namespace tessaron
