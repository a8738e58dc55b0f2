// RTCHECK.EXE: the DOS run time's moves and scans (platform/dos/runtime.cc)
// against byte loops, for every length up to 40, every alignment of both
// ends and every overlap of a move in either direction; and .bss as the
// start-up leaves it. Its .bss must be zero when it starts: it leaves it filled with
// 0xAA when it ends, so that a second run in the same DOSBox, loaded where
// the first was, finds it zeroed only if the start-up zeroes it. Prints "ok"
// and ends with status 0, or names the first case that failed and ends with 1.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "platform/dos/calls.h"

using tessaron::dos::real_int21;

extern "C" char* dos_argv[];
char* dos_argv[1];
extern "C" int dos_start() { return 1; }
extern "C" [[noreturn]] void dos_exit(int status) {
  real_int21().terminate(status);
  __builtin_unreachable();
}
extern "C" [[noreturn]] void dos_on_break() { dos_exit(1); }

namespace {

constexpr std::size_t SPAN = 72;  // the farthest source ends at 24 + 3 + 40
unsigned char buffer[SPAN];
unsigned char wanted[SPAN];
unsigned char untouched[4000];  // .bss, which the start-up zeroes

void say(const char* text) {
  unsigned put;
  real_int21().write(1, text, unsigned(std::strlen(text)), put);
}

// Names the case that failed and ends.
[[noreturn]] void fail(const char* what, std::size_t a, std::size_t b,
                       std::size_t c) {
  char line[64];
  std::size_t n = 0;
  for (const char* p = what; *p != 0; ++p) line[n++] = *p;
  for (std::size_t value : {a, b, c}) {
    line[n++] = ' ';
    char digits[8];
    int d = 0;
    do {
      digits[d++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (d > 0) line[n++] = digits[--d];
  }
  line[n++] = '\r';
  line[n++] = '\n';
  line[n] = 0;
  say(line);
  dos_exit(1);
}

void fill() {
  for (std::size_t i = 0; i < SPAN; ++i)
    buffer[i] = wanted[i] = static_cast<unsigned char>(i * 7 + 1);
}

bool same() {
  for (std::size_t i = 0; i < SPAN; ++i)
    if (buffer[i] != wanted[i]) return false;
  return true;
}

}  // namespace

int main(int, char**) {
  for (std::size_t i = 0; i < sizeof untouched; ++i)
    if (untouched[i] != 0) fail(".bss not zero at", i, 0, 0);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t to = 0; to < 4; ++to) {
      for (std::size_t from = 0; from < 4; ++from) {
        // Apart: a copy.
        fill();
        std::memcpy(buffer + to, buffer + 24 + from, size);
        for (std::size_t i = 0; i < size; ++i) wanted[to + i] = wanted[24 + from + i];
        if (!same()) fail("memcpy", size, to, from);
      }
      fill();
      std::memset(buffer + to, 0xA5, size);
      for (std::size_t i = 0; i < size; ++i) wanted[to + i] = 0xA5;
      if (!same()) fail("memset", size, to, 0);
    }
    // Overlapping, the target below and above the source.
    for (std::size_t apart = 0; apart <= 9; ++apart) {
      for (bool up : {false, true}) {
        std::size_t from = up ? 4 : 4 + apart;
        std::size_t to = up ? 4 + apart : 4;
        fill();
        std::memmove(buffer + to, buffer + from, size);
        unsigned char old[SPAN];
        for (std::size_t i = 0; i < SPAN; ++i) old[i] = wanted[i];
        for (std::size_t i = 0; i < size; ++i) wanted[to + i] = old[from + i];
        if (!same()) fail(up ? "memmove up" : "memmove down", size, apart, 0);
      }
    }
  }
  // The scans: a text of every length, a byte at every place or nowhere.
  for (std::size_t size = 0; size <= 40; ++size) {
    fill();
    buffer[8 + size] = 0;
    if (std::strlen(reinterpret_cast<const char*>(buffer) + 8) != size)
      fail("strlen", size, 0, 0);
    for (std::size_t at = 0; at <= size; ++at) {
      fill();
      buffer[8 + at] = 0xEE;  // not in the pattern
      const void* found = std::memchr(buffer + 8, 0xEE, size);
      if (found != (at < size ? buffer + 8 + at : nullptr))
        fail("memchr", size, at, 0);
    }
  }
  // strchr and strrchr: the first and the last of two, none, and the
  // terminator itself; memcmp: equal, or the first difference's sign.
  for (std::size_t size = 0; size <= 40; ++size) {
    const char* text = reinterpret_cast<const char*>(buffer) + 8;
    for (std::size_t at = 0; at <= size; ++at) {
      fill();
      buffer[8 + size] = 0;
      if (at < size) {
        buffer[8 + at] = 0xEE;
        buffer[8 + size - 1] = 0xEE;
        buffer[8 + (at + size - 1) / 2] = 0xEE;
      }
      const char* first = at < size ? text + at : nullptr;
      const char* last = at < size ? text + size - 1 : nullptr;
      if (std::strchr(text, 0xEE) != first) fail("strchr", size, at, 0);
      if (std::strrchr(text, 0xEE) != last) fail("strrchr", size, at, 0);
      if (std::strchr(text, 0) != text + size) fail("strchr 0", size, at, 0);
      if (std::strrchr(text, 0) != text + size) fail("strrchr 0", size, at, 0);
      fill();
      std::memcpy(buffer + 48, buffer + 8, size);
      if (std::memcmp(buffer + 8, buffer + 48, size) != 0)
        fail("memcmp same", size, 0, 0);
      if (at < size) {
        buffer[48 + at] = static_cast<unsigned char>(buffer[8 + at] + 1);
        buffer[48 + size - 1] = static_cast<unsigned char>(buffer[8 + size - 1] - 1);
        int below = std::memcmp(buffer + 8, buffer + 48, size);
        int above = std::memcmp(buffer + 48, buffer + 8, size);
        // The first difference: one more at |at|, or one less at the end.
        bool less = at < size - 1;
        if (less ? (below >= 0 || above <= 0) : (below <= 0 || above >= 0))
          fail("memcmp", size, at, 0);
      }
    }
  }
  // strcmp: a text of every length against its copy, against one above it
  // at each place (as unsigned bytes: 0xEE is above the pattern's bytes)
  // and against one that ends there, below it.
  for (std::size_t size = 0; size <= 20; ++size) {
    const char* a = reinterpret_cast<const char*>(buffer) + 8;
    const char* b = reinterpret_cast<const char*>(buffer) + 48;
    fill();
    std::memcpy(buffer + 48, buffer + 8, size);
    buffer[8 + size] = 0;
    buffer[48 + size] = 0;
    if (std::strcmp(a, b) != 0) fail("strcmp same", size, 0, 0);
    for (std::size_t at = 0; at < size; ++at) {
      unsigned char old = buffer[48 + at];
      buffer[48 + at] = 0xEE;
      if (std::strcmp(a, b) >= 0 || std::strcmp(b, a) <= 0)
        fail("strcmp above", size, at, 0);
      buffer[48 + at] = 0;
      if (std::strcmp(a, b) <= 0 || std::strcmp(b, a) >= 0)
        fail("strcmp shorter", size, at, 0);
      buffer[48 + at] = old;
    }
  }
  // The direction flag is clear again: a forward copy still works.
  fill();
  std::memcpy(buffer, buffer + 32, 8);
  for (std::size_t i = 0; i < 8; ++i) wanted[i] = wanted[32 + i];
  if (!same()) fail("memcpy after memmove", 8, 0, 32);
  std::memset(untouched, 0xAA, sizeof untouched);
  say("ok\r\n");
  return 0;
}
