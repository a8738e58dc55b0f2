// Any bytes through the JSON string writer, in both encodings: the string
// is always valid UTF-8 with every control character (C0, DEL, C1) escaped; in code page
// 437 it gives the bytes back exactly, through the table; in UTF-8 it is
// exact precisely when the bytes are valid UTF-8, and then it is the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/json.h"

namespace {

void append(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
}

void check(bool condition) {
  if (!condition) std::abort();
}

// The code points of a JSON string (quotes included) that must be valid
// UTF-8 with its control characters escaped: none reaches a terminal raw.
std::u32string decode(const std::string& json) {
  check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(json.data());
  std::size_t i = 1, end = json.size() - 1;
  while (i < end) {
    unsigned char c = s[i];
    check(c >= 0x20 && c != 0x7F && c != '"');
    if (c == '\\') {
      check(i + 1 < end);
      char e = char(s[i + 1]);
      i += 2;
      switch (e) {
        case '"': out += U'"'; break;
        case '\\': out += U'\\'; break;
        case 'b': out += U'\b'; break;
        case 't': out += U'\t'; break;
        case 'n': out += U'\n'; break;
        case 'f': out += U'\f'; break;
        case 'r': out += U'\r'; break;
        case 'u': {
          check(i + 4 <= end);
          char32_t code = char32_t(std::strtoul(json.substr(i, 4).c_str(), nullptr, 16));
          // Only control characters are escaped so.
          check(code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F));
          out += code;
          i += 4;
          break;
        }
        default: check(false);
      }
      continue;
    }
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    check(i + n <= end);
    check(tessaron::is_utf8(s + i, n));
    char32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) code = code << 6 | (s[i + k] & 0x3F);
    check(code < 0x80 || code > 0x9F);  // no C1 control as it is
    out += code;
    i += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaron;
  std::string out;
  json_sink sink{append, &out};
  check(write_json_string(sink, data, size, text_encoding::cp437));
  std::u32string points = decode(out);
  check(points.size() == size);
  for (std::size_t i = 0; i < size; ++i)
    check(points[i] == cp437_code_point(data[i]));

  out.clear();
  bool exact = write_json_string(sink, data, size, text_encoding::utf8);
  check(exact == is_utf8(data, size));
  points = decode(out);
  if (exact) {
    std::string again;
    for (char32_t c : points) {
      unsigned char utf8[4];
      std::size_t n = 0;
      if (c < 0x80) {
        utf8[n++] = static_cast<unsigned char>(c);
      } else if (c < 0x800) {
        utf8[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
        utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      } else {
        utf8[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
        utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      }
      again.append(reinterpret_cast<const char*>(utf8), n);
    }
    check(again == std::string(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
