// Any 366 bytes as the plain edition's user options, on any drive: the
// record always carries the picked fields, the fixed values and zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/user_options.h"
#include "fuzz/fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tessaron;
  using fuzzing::require;
  if (size < 1 + user_options_source::size) return 0;
  int drive = data[0] % 26;
  unsigned char source[user_options_source::size];
  std::memcpy(source, data + 1, sizeof source);
  unsigned char target[user_options_record::size];
  std::memset(target, 0xAA, sizeof target);
  build_user_options(source, target, drive);

  auto same = [&](std::size_t to, std::size_t from, std::size_t n) {
    return std::memcmp(target + to, source + from, n) == 0;
  };
  require(same(0, 169, 39) && same(39, 208, 2) && same(41, 212, 2) &&
              same(43, 274, 1) && same(44, 352, 14) && same(144, 275, 8),
          "picked fields");
  require(std::memcmp(target + 58, "Unnamed", 8) == 0, "name text");
  require(target[79] == 'A' + drive &&
              std::memcmp(target + 80, ":\\QVR\\MACROS\\", 14) == 0,
          "macro directory");
  require(target[217] == 1 && target[218] == 0 && target[219] == 0 &&
              target[220] == 0,
          "trailer words");
  // The path text: the source's, terminated inside its 65 bytes, then zeros.
  std::size_t length = 0;
  while (length < 64 && source[283 + length] != 0) ++length;
  require(same(152, 283, length), "path text");
  for (std::size_t i = 152 + length; i < 217; ++i)
    require(target[i] == 0, "zero behind the path text");
  for (std::size_t i = 66; i < 79; ++i) require(target[i] == 0, "zero fill");
  for (std::size_t i = 94; i < 144; ++i) require(target[i] == 0, "zero fill");
  return 0;
}
