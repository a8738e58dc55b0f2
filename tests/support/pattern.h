// Test bytes whose every byte is non-zero and unlike its neighbours, so that
// a byte out of place shows.
#pragma once

#include <cstddef>
#include <string>

namespace tessaron::testing {

// |count| bytes, byte i being (seed + i * 7) mod 251 + 1.
inline std::string pattern(std::size_t count, unsigned seed = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = char((seed + i * 7) % 251 + 1);
  return bytes;
}

}  // namespace tessaron::testing
