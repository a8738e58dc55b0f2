// Fixed-layout byte records: a field is an offset and a size inside a record
// of known size. Each record's fields are listed once, and the compiler checks
// that every field lies inside its record and that no two fields overlap.
#pragma once

#include <cstddef>

namespace tessaron {

struct field {
  std::size_t offset;
  std::size_t size;
  constexpr std::size_t end() const { return offset + size; }
};

// True when every field is non-empty, lies inside a record of
// |record_size| bytes, and shares no byte with any other field.
template <std::size_t N>
constexpr bool layout_is_sound(const field (&fields)[N],
                               std::size_t record_size) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].size == 0 || fields[i].end() > record_size) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      bool apart = fields[i].end() <= fields[j].offset ||
                   fields[j].end() <= fields[i].offset;
      if (!apart) return false;
    }
  }
  return true;
}

// Writes a 16-bit little-endian word into |record| at |offset|.
inline void put_word(unsigned char* record, std::size_t offset,
                     unsigned value) {
  record[offset] = static_cast<unsigned char>(value & 0xFF);
  record[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Copies the bytes of field |from| of |source| to field |to| of |target|;
// both fields must have the same size.
inline void copy_field(const unsigned char* source, field from,
                       unsigned char* target, field to) {
  for (std::size_t i = 0; i < from.size && i < to.size; ++i)
    target[to.offset + i] = source[from.offset + i];
}

// Copies a zero-terminated text from field |from| of |source| into field |to|
// of |target|, up to and including its terminator. A text that fills its
// field without a terminator is copied whole when |keep_unterminated|, and
// otherwise cut one byte short so that the last byte of the target field
// terminates it. Bytes of the target field behind the copy are left alone.
inline void copy_text(const unsigned char* source, field from,
                      unsigned char* target, field to,
                      bool keep_unterminated) {
  std::size_t width = from.size < to.size ? from.size : to.size;
  for (std::size_t i = 0; i < width; ++i) {
    unsigned char byte = source[from.offset + i];
    target[to.offset + i] = byte;
    if (byte == 0) return;
  }
  if (!keep_unterminated && width > 0) target[to.offset + width - 1] = 0;
}

}  // namespace tessaron
