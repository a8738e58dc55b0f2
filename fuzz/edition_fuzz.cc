// Any bytes as the primary version file: the code is always 0 to 99, and
// agrees with a plain reading of the format done here from scratch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_drive.h"
#include "probe/edition.h"

namespace {

// The third line as DOS text mode and a 511-character line read give it;
// false when the data ends before it.
bool third_read(const std::uint8_t* data, std::size_t size, std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1A) break;
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text += char(data[i]);
  }
  std::size_t at = 0;
  for (int read = 0; read < 3; ++read) {
    if (at >= text.size()) return false;
    std::size_t end = at;
    while (end < text.size() && end - at < 511 && text[end] != '\n') ++end;
    if (end < text.size() && end - at < 511) ++end;  // the line feed
    out = text.substr(at, end - at);
    at = end;
  }
  return true;
}

int expected_code(const std::uint8_t* data, std::size_t size) {
  std::string line;
  if (!third_read(data, size, line)) return 0;
  auto digit = [&](std::size_t i) {
    return i < line.size() && line[i] >= '0' && line[i] <= '9';
  };
  if (digit(0)) return digit(1) ? (line[0] - '0') * 10 + (line[1] - '0')
                                : line[0] - '0';
  return line[0] == '\x01' ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessaron::fuzzing::enter_scratch_drive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tessaron;
  fuzzing::put_file("QVR/asver.ld4", data, size);
  int code = read_edition_code(PRIMARY_VERSION_PATH);
  fuzzing::require(code >= 0 && code <= 99, "code out of range");
  fuzzing::require(code == expected_code(data, size), "code differs");
  return 0;
}
