// The JSON string writer and its rule for bytes that are not UTF-8.
#include "platform/json.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/diagnostic.h"
#include "platform/host.h"

namespace tessaron {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Whether |c| goes out as it is inside a JSON string: no control (C0, DEL)
// reaches a terminal that shows the JSON.
bool plain(unsigned char c) {
  return c >= 0x20 && c != 0x7F && c != '"' && c != '\\';
}

// Whether the valid UTF-8 sequence at |bytes| is a C1 control (U+0080 to
// U+009F, "\xc2\x80" to "\xc2\x9f"), which a terminal would obey.
bool c1_control(const unsigned char* bytes, std::size_t length) {
  return length == 2 && bytes[0] == 0xC2 && bytes[1] <= 0x9F;
}

void put_escaped(const json_sink& out, unsigned char c) {
  char piece[6] = {'\\', 0, 0, 0, 0, 0};
  std::size_t length = 2;
  switch (c) {
    case '"': piece[1] = '"'; break;
    case '\\': piece[1] = '\\'; break;
    case '\b': piece[1] = 'b'; break;
    case '\t': piece[1] = 't'; break;
    case '\n': piece[1] = 'n'; break;
    case '\f': piece[1] = 'f'; break;
    case '\r': piece[1] = 'r'; break;
    default:
      piece[1] = 'u';
      piece[2] = '0';
      piece[3] = '0';
      piece[4] = HEX[c >> 4];
      piece[5] = HEX[c & 15];
      length = 6;
  }
  out.bytes(piece, length);
}

// The length of the valid UTF-8 sequence at |bytes| (of |left| bytes), or 0
// when the first byte starts none.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t left) {
  unsigned char c = bytes[0];
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // no overlong forms
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  return length;
}

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void json_sink::text(const char* zero_terminated) const {
  put(context, zero_terminated, std::strlen(zero_terminated));
}

bool is_utf8(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    std::size_t n = utf8_sequence(bytes + i, size - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool write_json_string(const json_sink& out, const unsigned char* bytes,
                       std::size_t size, text_encoding encoding) {
  // Where names are code page 437 (DOS), a name is DOS's bytes too.
  if (host::NAMES_IN_CP437) encoding = text_encoding::cp437;
  bool exact = true;
  out.bytes("\"", 1);
  std::size_t i = 0;
  while (i < size) {
    // A run of bytes that go out as they are: printable ASCII, and in UTF-8
    // whole valid sequences.
    std::size_t run = i;
    while (run < size) {
      unsigned char c = bytes[run];
      if (c < 0x80) {
        if (!plain(c)) break;
        ++run;
        continue;
      }
      if (encoding == text_encoding::cp437) break;
      std::size_t n = utf8_sequence(bytes + run, size - run);
      if (n == 0 || c1_control(bytes + run, n)) break;
      run += n;
    }
    if (run > i) {
      out.bytes(reinterpret_cast<const char*>(bytes + i), run - i);
      i = run;
      continue;
    }
    unsigned char c = bytes[i++];
    if (c < 0x80) {
      put_escaped(out, c);
    } else if (encoding != text_encoding::cp437 &&
               c1_control(bytes + i - 1, utf8_sequence(bytes + i - 1,
                                                       size - i + 1))) {
      put_escaped(out, bytes[i++]);  // the code point is the second byte
    } else if (encoding == text_encoding::cp437) {
      unsigned char utf8[4];
      std::size_t n = cp437_to_utf8(c, utf8);
      out.bytes(reinterpret_cast<const char*>(utf8), n);
    } else {
      out.bytes(REPLACEMENT, 3);
      exact = false;
    }
  }
  out.bytes("\"", 1);
  return exact;
}

bool write_json_string(const json_sink& out, const char* text,
                       text_encoding encoding) {
  return write_json_string(out, reinterpret_cast<const unsigned char*>(text),
                           std::strlen(text), encoding);
}

void write_json_hex(const json_sink& out, const unsigned char* bytes,
                    std::size_t size) {
  char piece[64];
  std::size_t length = 0;
  piece[length++] = '"';
  for (std::size_t i = 0; i < size; ++i) {
    if (length + 2 > sizeof piece) {
      out.bytes(piece, length);
      length = 0;
    }
    piece[length++] = HEX[bytes[i] >> 4];
    piece[length++] = HEX[bytes[i] & 15];
  }
  if (length + 1 > sizeof piece) {
    out.bytes(piece, length);
    length = 0;
  }
  piece[length++] = '"';
  out.bytes(piece, length);
}

void write_json_name(const json_sink& out, const char* key, const char* name) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  std::size_t size = std::strlen(name);
  out.bytes("\"", 1);
  out.text(key);
  out.bytes("\": ", 3);
  if (write_json_string(out, bytes, size, text_encoding::utf8)) return;
  out.bytes(", \"", 3);
  out.text(key);
  out.bytes("_raw\": ", 7);
  write_json_hex(out, bytes, size);
}

void write_json_number(const json_sink& out, std::uint64_t value) {
  char digits[24];
  const char* at = decimal(value, digits);
  out.bytes(at, std::size_t(digits + sizeof digits - 1 - at));
}

}  // namespace tessaron
