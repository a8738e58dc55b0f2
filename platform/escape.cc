#include "platform/escape.h"

#include "platform/host.h"

namespace tessaron {

namespace {

constexpr bool UTF_8_NAMES = !host::DOS_LIKE;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at |at| (1 to 4), or 0 when the
// byte there begins none.
std::size_t character_length(const unsigned char* at) {
  unsigned char lead = at[0];
  if (lead < 0x80) return 1;
  // The second byte's range, which rules out overlong forms, surrogates and
  // code points beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at[1] < low || at[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!continuation(at[i])) return 0;
  return length;
}

}  // namespace

void append_escaped(char* out, std::size_t& length, std::size_t size,
                    const char* text) {
  static const char HEX[] = "0123456789abcdef";
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at != 0) {
    unsigned char byte = *at;
    // What goes out for the next character or byte.
    char piece[4 * 4];
    std::size_t piece_length = 0;
    std::size_t taken = 1;
    auto escape = [&](unsigned char b) {
      piece[piece_length++] = '\\';
      piece[piece_length++] = 'x';
      piece[piece_length++] = HEX[b >> 4];
      piece[piece_length++] = HEX[b & 0xF];
    };
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == '\\' && UTF_8_NAMES) {
      piece[piece_length++] = '\\';
      piece[piece_length++] = '\\';
    } else if (byte < 0x80 || !UTF_8_NAMES) {
      piece[piece_length++] = char(byte);
    } else if (std::size_t n = character_length(at); n == 0) {
      escape(byte);
    } else if (n == 2 && byte == 0xC2 && at[1] <= 0x9F) {
      // A C1 control.
      escape(at[0]);
      escape(at[1]);
      taken = 2;
    } else {
      for (std::size_t i = 0; i < n; ++i) piece[piece_length++] = char(at[i]);
      taken = n;
    }
    if (length + piece_length + 1 > size) break;
    for (std::size_t i = 0; i < piece_length; ++i) out[length++] = piece[i];
    at += taken;
  }
  if (size > 0) out[length < size ? length : size - 1] = 0;
}

}  // namespace tessaron
