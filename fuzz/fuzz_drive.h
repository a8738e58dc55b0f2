// A scratch drive for the fuzz targets: made once, as the working directory,
// with an empty QVR directory in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaron::fuzzing {

inline void enter_scratch_drive() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/fuzz-drive-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr || chdir(templ.c_str()) != 0 ||
      mkdir("QVR", 0755) != 0)
    std::abort();
}

// Replaces |name| with |size| bytes of |data|.
inline void put_file(const char* name, const unsigned char* data,
                     std::size_t size) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

// Stops the run with a message when |condition| does not hold.
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace tessaron::fuzzing
