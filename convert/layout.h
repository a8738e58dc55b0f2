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
  // The builtin, so that a field of a word or two is moved in place.
  __builtin_memcpy(target + to.offset, source + from.offset,
                   from.size < to.size ? from.size : to.size);
}

// Copies the bytes of |in| up to and including its first zero byte, or all
// |width| of them when it holds none, to |out|, whose bytes behind the copy
// must be zero already: they are left so, or overwritten with zeros.
#ifdef TESSARON_HOST_DOS
// In DOSBox an instruction costs about as much as a string instruction's
// pass over a dozen bytes: the terminator is looked for with repne scasb and
// the text moved with rep movsb, in 16-bit registers (no size prefixes).
inline void copy_until_zero(const unsigned char* in, unsigned char* out,
                            std::size_t width) {
  void* scanned;
  asm volatile(
      "mov %%si, %%di\n\t"
      "repne scasb\n\t"  // DI behind the zero byte, or behind the field
      "mov %%di, %%cx\n\t"
      "sub %%si, %%cx\n\t"
      "mov %%dx, %%di\n\t"
      "rep movsb"
      : "+S"(in), "+c"(width), "+d"(out), "=&D"(scanned)
      : "a"(0)
      : "memory", "cc");
}

// Whether a record whose texts lie where the source's do is built by
// moving the source's bytes whole and then clearing each text behind its
// terminator (clear_behind_zero), rather than text by text: on DOS that is
// fewer instructions, two moves and two string passes a text.
inline constexpr bool TEXTS_CLEARED_IN_PLACE = true;

// Moves |size| bytes by double words, then the one to three left, in place
// (no call).
inline void move_bytes(unsigned char* to, const unsigned char* from,
                       std::size_t size) {
  std::size_t bytes = size & 3;
  size >>= 2;
  asm volatile("rep movsl\n\t"
               "mov %w[bytes], %%cx\n\t"
               "rep movsb"
               : "+D"(to), "+S"(from), "+c"(size)
               : [bytes] "d"(bytes)
               : "memory");
}

// Zeroes the bytes of the |width| bytes at |text| behind its first zero
// byte (none when it has none): repne scasb leaves DI behind the zero and
// CX on the bytes left, which rep stosb clears with that same zero in AL.
inline void clear_behind_zero(unsigned char* text, std::size_t width) {
  asm volatile("repne scasb\n\t"
               "rep stosb"
               : "+D"(text), "+c"(width)
               : "a"(0)
               : "memory", "cc");
}
#else
inline constexpr bool TEXTS_CLEARED_IN_PLACE = false;

inline void move_bytes(unsigned char* to, const unsigned char* from,
                       std::size_t size) {
  __builtin_memcpy(to, from, size);
}

inline void clear_behind_zero(unsigned char* text, std::size_t width) {
  std::size_t i = 0;
  while (i < width && text[i] != 0) ++i;
  for (++i; i < width; ++i) text[i] = 0;
}

// The word that is moved at once: the widest that the machine adds in one
// instruction.
using text_word = std::size_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a word's first byte is taken as its lowest");

// A word at a time where the field holds a word: a word with no zero byte is
// stored as it is; in the first that has one, the bytes above the lowest zero
// byte are cleared, and the copy ends. The last word of a field whose width
// is no multiple of a word overlaps the one before it.
inline void copy_until_zero(const unsigned char* in, unsigned char* out,
                            std::size_t width) {
  constexpr std::size_t W = sizeof(text_word);
  constexpr text_word ONES = text_word(-1) / 0xFF;  // 0x0101...01
  constexpr text_word HIGHS = ONES << 7;            // 0x8080...80
  if (width < W) {
    for (std::size_t i = 0; i < width; ++i) {
      out[i] = in[i];
      if (in[i] == 0) return;
    }
    return;
  }
  for (std::size_t at = 0;; at += W) {
    if (at + W > width) at = width - W;
    text_word word;
    // The builtin, so that a freestanding build loads and stores the word
    // in place rather than calling memcpy.
    __builtin_memcpy(&word, in + at, W);
    // The high bit of each zero byte, and of bytes above the lowest one.
    text_word zeros = (word - ONES) & ~word & HIGHS;
    if (zeros != 0) word &= zeros ^ (zeros - 1);
    __builtin_memcpy(out + at, &word, W);
    if (zeros != 0 || at + W == width) return;
  }
}
#endif

// Copies a zero-terminated text from field |from| of |source| into field |to|
// of |target|, which must be zero beforehand, up to and including its
// terminator. A text that fills its field without a terminator is copied
// whole when |keep_unterminated|, and otherwise cut one byte short so that
// the last byte of the target field terminates it. Bytes of the target
// field behind the terminator stay zero.
inline void copy_text(const unsigned char* source, field from,
                      unsigned char* target, field to,
                      bool keep_unterminated) {
  std::size_t width = from.size < to.size ? from.size : to.size;
  copy_until_zero(source + from.offset, target + to.offset, width);
  // Zero already where the text ended sooner.
  if (!keep_unterminated && width > 0) target[to.offset + width - 1] = 0;
}

}  // namespace tessaron
