// Fixed-layout byte records: a field is an offset and a size inside a record
// of known size. Each record's fields are declared once, with a table of
// their names and kinds beside them, and the compiler checks that every field
// lies inside its record, that no two fields overlap, and that the table
// names each field once.
#pragma once

#include <cstddef>

namespace tessaron {

struct field {
  std::size_t offset;
  std::size_t size;
  constexpr std::size_t end() const { return offset + size; }
};

// How a field's bytes are read: a zero-terminated text, 16-bit
// little-endian words, one byte, or bytes taken as they are.
enum class field_kind { text, words, byte, bytes };

// A field with its name in the layout and its kind: the table that a
// record's reader (tessaron-inspect) walks.
struct named_field {
  const char* name;
  field at;
  field_kind kind;
};

// A record's layout: its size and its table of fields.
struct layout {
  std::size_t size;
  const named_field* fields;
  std::size_t count;
};

template <std::size_t N>
constexpr layout layout_of(std::size_t size, const named_field (&fields)[N]) {
  return {size, fields, N};
}

// The table entry of the field |f| declared just above it, named as in
// the code: TESSARON_FIELD(path_text, text).
#define TESSARON_FIELD(f, kind) \
  ::tessaron::named_field { #f, f, ::tessaron::field_kind::kind }

constexpr bool same_text(const char* a, const char* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// True when every field is non-empty, lies inside a record of
// |record_size| bytes, shares no byte with any other field, has a name of
// its own, and fits its kind (a word field of whole words, a byte field of
// one byte); and the fields stand in the order of their offsets.
template <std::size_t N>
constexpr bool layout_is_sound(const named_field (&fields)[N],
                               std::size_t record_size) {
  for (std::size_t i = 0; i < N; ++i) {
    field f = fields[i].at;
    if (f.size == 0 || f.end() > record_size) return false;
    if (fields[i].name == nullptr || fields[i].name[0] == 0) return false;
    if (fields[i].kind == field_kind::words && f.size % 2 != 0) return false;
    if (fields[i].kind == field_kind::byte && f.size != 1) return false;
    if (i > 0 && fields[i - 1].at.offset >= f.offset) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      field g = fields[j].at;
      bool apart = f.end() <= g.offset || g.end() <= f.offset;
      if (!apart || same_text(fields[i].name, fields[j].name)) return false;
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
