// Built-in DOS paths as the wide-character calls take them: below the
// directory chosen to stand for the drive's root, if any. The built-in paths
// are ASCII, so widening them is exact.
#pragma once

#include <cstddef>

#include "platform/host.h"
#include "platform/win32/root.h"

namespace tessaron {

struct wide_path {
  explicit wide_path(const char* path) {
    root_path(path, text, host::PATH_SIZE);
  }
  wchar_t text[host::PATH_SIZE];
};

}  // namespace tessaron
