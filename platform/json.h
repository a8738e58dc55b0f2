// JSON for scripts, shared by tessaron-inspect and the probe's outcome: the
// string writer, and the one rule for bytes that are not UTF-8.
//
// The rule. A JSON string is always valid UTF-8, and says where its bytes
// came from:
// - Bytes that DOS wrote (record texts, the report, names on DOS) are code
//   page 437: each byte is the one character the code page gives it, 0x00 to
//   0x7F as ASCII and 0x80 to 0xFF as the Unicode character of the table in
//   platform/cp437.cc (0xFE is U+25A0 "■", 0x81 is "ü"). Every byte is a
//   character, so the string is exact and the table gives the bytes back.
// - A host's names (file names on POSIX; on Windows, names taken as UTF-16
//   and written as UTF-8) are UTF-8: a valid name is that string as it is.
//   A byte that is no part of a valid UTF-8 sequence (an overlong form, a
//   surrogate, a code point above U+10FFFF, a cut sequence) stands in the
//   string as U+FFFD, and beside the key KEY stands "KEY_raw", every byte of
//   the name as lower-case hex, so that a script gets the name back
//   exactly (xxd -r -p). "KEY_raw" is there only then.
// - In both, a control character is escaped: \b \t \n \f \r by letter (so
//   the report's CR LF is "\r\n"), the others as \u00XX; the quote and the
//   backslash are escaped with a backslash; nothing else is.
//
// Freestanding: no allocation, no formatted output, so that it serves the
// DOS program too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaron {

// Where JSON text goes: |put| takes the next |size| bytes.
struct json_sink {
  void (*put)(void* context, const char* bytes, std::size_t size);
  void* context;
  void text(const char* zero_terminated) const;
  void bytes(const char* data, std::size_t size) const {
    put(context, data, size);
  }
};

enum class text_encoding { cp437, utf8 };

// Whether |size| bytes are valid UTF-8 (shortest forms, no surrogates, no
// code point above U+10FFFF).
bool is_utf8(const unsigned char* bytes, std::size_t size);

// Writes the bytes as one JSON string, quotes included, by the rule above.
// True when the string is exact: always for code page 437; for UTF-8 when
// the bytes are valid.
bool write_json_string(const json_sink& out, const unsigned char* bytes,
                       std::size_t size, text_encoding encoding);
bool write_json_string(const json_sink& out, const char* text,
                       text_encoding encoding);

// Writes the bytes as a JSON string of lower-case hex, two digits a byte.
void write_json_hex(const json_sink& out, const unsigned char* bytes,
                    std::size_t size);

// Writes the member "KEY": NAME for a host's name (UTF-8), followed by
// , "KEY_raw": HEX when NAME is not valid UTF-8.
void write_json_name(const json_sink& out, const char* key, const char* name);

// Writes |value| in decimal.
void write_json_number(const json_sink& out, std::uint64_t value);

}  // namespace tessaron
