#include "platform/posix/dos_attributes.h"

#include <cstdint>

namespace tessaron {

namespace {

constexpr unsigned FIRST_VERSION = 1;
constexpr unsigned LAST_VERSION = 5;
constexpr unsigned FLAGS_SINCE = 2;    // versions 2 to 5 have a flags word
constexpr unsigned CHECKED_SINCE = 3;  // from 3 on, only valid attributes count
constexpr std::uint32_t ATTRIBUTES_VALID = 0x1;

std::size_t align(std::size_t offset, std::size_t to) {
  return (offset + to - 1) / to * to;
}

unsigned word16(const unsigned char* at) { return at[0] | unsigned(at[1]) << 8; }

std::uint32_t word32(const unsigned char* at) {
  return at[0] | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
         std::uint32_t(at[3]) << 24;
}

}  // namespace

bool parse_dos_attributes(const unsigned char* value, std::size_t size,
                          unsigned& attributes) {
  // The hex string, zero-terminated: present, but never trusted alone.
  std::size_t offset = 0;
  while (offset < size && value[offset] != 0) ++offset;
  if (offset == size) return false;
  offset = align(offset + 1, 2);

  // The version, as the union's level and again as its switch value.
  if (offset + 4 > size) return false;
  unsigned version = word16(value + offset);
  if (version < FIRST_VERSION || version > LAST_VERSION ||
      word16(value + offset + 2) != version)
    return false;
  offset = align(offset + 4, 4);

  std::uint32_t flags = ATTRIBUTES_VALID;
  if (version >= FLAGS_SINCE) {
    if (offset + 4 > size) return false;
    flags = word32(value + offset);
    offset += 4;
  }
  if (offset + 4 > size) return false;
  if (version >= CHECKED_SINCE && (flags & ATTRIBUTES_VALID) == 0) return false;
  attributes = word32(value + offset);
  return true;
}

}  // namespace tessaron
