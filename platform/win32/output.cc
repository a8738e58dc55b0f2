// Standard output that says whether every byte went out, on Windows: the
// bytes as they are to a file or a pipe; to a console, whose code page may
// be any, the UTF-8 text as the characters it stands for.
#include <windows.h>

#include "platform/output.h"
#include "platform/host.h"

namespace tessaron::host {

namespace {

// The bytes of a UTF-8 sequence that its lead byte announces; 1 for a byte
// that leads none, which the conversion below shows as U+FFFD.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The start of a sequence that |size| bytes end in the middle of, or |size|
// when they end with a whole character.
std::size_t whole_part(const unsigned char* bytes, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char c = bytes[size - back];
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    return sequence_length(c) > back ? size - back : size;
  }
  return size;
}

// A character's bytes that the last write cut off, for the next one.
struct {
  unsigned char bytes[4];
  std::size_t length;
} pending;

bool write_wide(HANDLE out, const unsigned char* bytes, std::size_t size) {
  wchar_t wide[4096];
  int length = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                   int(size), wide, 4096);
  if (length <= 0 && size > 0) return false;
  for (const wchar_t* at = wide; length > 0;) {
    DWORD put = 0;
    if (!WriteConsoleW(out, at, DWORD(length), &put, nullptr) || put == 0)
      return false;
    at += put;
    length -= int(put);
  }
  return true;
}

bool write_console_text(HANDLE out, const unsigned char* bytes,
                        std::size_t size) {
  // The character that the last write cut off, made whole first.
  while (pending.length > 0 && size > 0) {
    pending.bytes[pending.length++] = *bytes++;
    --size;
    if (pending.length == sequence_length(pending.bytes[0]) ||
        pending.length == sizeof pending.bytes) {
      std::size_t length = pending.length;
      pending.length = 0;
      if (!write_wide(out, pending.bytes, length)) return false;
    }
  }
  std::size_t whole = whole_part(bytes, size);
  // Pieces that fit the wide buffer, each cut between characters.
  while (whole > 0) {
    std::size_t piece = whole < 2048 ? whole : whole_part(bytes, 2048);
    if (piece == 0) piece = 2048;  // no character ends there: U+FFFD
    if (!write_wide(out, bytes, piece)) return false;
    bytes += piece;
    whole -= piece;
    size -= piece;
  }
  for (std::size_t i = 0; i < size; ++i) pending.bytes[pending.length++] = bytes[i];
  return true;
}

}  // namespace

bool write_output(const void* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD mode;
  if (GetConsoleMode(out, &mode))
    return write_console_text(out, static_cast<const unsigned char*>(bytes),
                              size);
  // All of it, as a target's bytes are written.
  return write(reinterpret_cast<handle>(out), bytes, size);
}

}  // namespace tessaron::host
