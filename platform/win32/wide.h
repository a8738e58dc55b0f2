// Built-in DOS paths as the wide-character calls take them. The built-in
// paths are ASCII, so widening them is exact.
#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

struct wide_path {
  explicit wide_path(const char* path) {
    std::size_t i = 0;
    for (; path[i] != 0 && i + 1 < host::PATH_SIZE; ++i)
      text[i] = wchar_t(static_cast<unsigned char>(path[i]));
    text[i] = 0;
  }
  wchar_t text[host::PATH_SIZE];
};

}  // namespace tessaron
