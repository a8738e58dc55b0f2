// Any bytes as the plain edition's start list: the conversion succeeds
// exactly when there is a header, and the target holds the header and one
// well-formed entry for each whole source entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/start_list.h"
#include "fuzz/fuzz_drive.h"

namespace {

std::string read_file(const char* name) {
  std::string bytes;
  std::FILE* in = std::fopen(name, "rb");
  if (in == nullptr) return "<missing>";
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    bytes.append(buffer, got);
  std::fclose(in);
  return bytes;
}

// A text field as the target must hold it: the source's bytes up to and
// including the first zero, and zeros behind it.
bool text_copied(const unsigned char* source, const unsigned char* target,
                 std::size_t offset, std::size_t width) {
  std::size_t i = 0;
  for (; i < width; ++i) {
    if (target[offset + i] != source[offset + i]) return false;
    if (source[offset + i] == 0) break;
  }
  for (; i < width; ++i)
    if (target[offset + i] != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessaron::fuzzing::enter_scratch_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tessaron;
  using fuzzing::require;
  std::remove("QVR/EZSTRTLT.LD4");
  fuzzing::put_file("QVR/STRTLIST.LD4", data, size);
  int result = convert_start_list();
  std::string target = read_file("QVR/EZSTRTLT.LD4");
  if (size < 5) {
    require(result == 0 && target == "<missing>", "no header, no target");
    return 0;
  }
  require(result == 1, "a header converts");
  std::size_t entries = (size - 5) / 107;
  require(target.size() == 5 + entries * 245, "target size");
  require(std::memcmp(target.data(), data, 5) == 0, "header");
  static const unsigned char ADDED[10] = {1, 0, 0, 0, 0, 0, 23, 0, 79, 0};
  for (std::size_t e = 0; e < entries; ++e) {
    const unsigned char* s = data + 5 + e * 107;
    const unsigned char* t =
        reinterpret_cast<const unsigned char*>(target.data()) + 5 + e * 245;
    require(text_copied(s, t, 0, 31) && text_copied(s, t, 31, 3) &&
                text_copied(s, t, 34, 3) && t[37] == s[37] &&
                text_copied(s, t, 38, 65) && text_copied(s, t, 103, 4),
            "copied fields");
    for (std::size_t i = 107; i < 235; ++i) require(t[i] == 0, "extra text");
    require(std::memcmp(t + 235, ADDED, sizeof ADDED) == 0, "added words");
  }
  return 0;
}
