/*
 * Names are written and recognised by one fixed layout: two letters, six digits hashed from seed
 * and attempt, then the suffix with its zero. Both functions use the same offsets, so a change to
 * the layout must be made in both.
 */
#include "platform/temporary_name.h"

#include "platform/text.h"

namespace tessaron {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";
constexpr char SUFFIX[] = ".$$$";

bool is_upper_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

void make_temporary_name(std::uint32_t seed, unsigned attempt,
                         char (&name)[TEMPORARY_NAME_SIZE]) {
  std::uint32_t mix = seed * 0x9E3779B1u + (attempt + 1u) * 0x85EBCA77u;
  mix ^= mix >> 15;
  mix *= 0x2C1B3C6Du;
  mix ^= mix >> 12;
  name[0] = 'T';
  name[1] = 'P';
  // Only the low 24 bits are used, highest digit first: low bits 0x00AB12 give "00AB12".
  for (int i = 0; i < 6; ++i) name[2 + i] = HEX[(mix >> (20 - 4 * i)) & 0xF];
  for (int i = 0; i < 5; ++i) name[8 + i] = SUFFIX[i];
}

bool is_temporary_name(const char* name, bool any_case) {
  auto as_written = [any_case](char c) { return any_case ? ascii_upper(c) : c; };
  if (as_written(name[0]) != 'T' || as_written(name[1]) != 'P') return false;
  for (int i = 2; i < 8; ++i)
    if (!is_upper_hex_digit(as_written(name[i]))) return false;
  for (int i = 0; i < 5; ++i)
    if (name[8 + i] != SUFFIX[i]) return false;
  return true;
}

}  // namespace tessaron
