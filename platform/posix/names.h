// Maps a built-in DOS path ("\QVR\LBL5.LD4") onto a host path below the
// working directory, which stands for the root of the default drive. Each
// component is looked up in its directory without regard to ASCII case: the
// exact spelling wins, and among other case variants the first in byte order.
#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

inline constexpr std::size_t HOST_PATH_SIZE = host::PATH_SIZE;

struct host_path {
  char text[HOST_PATH_SIZE];  // e.g. "QVR/LBL5.LD4"
  std::size_t dir_length;     // length of the directory part, e.g. 3
};

enum class lookup_result {
  found,    // every component exists, spelled as |text| has it
  missing,  // a component, or a directory on the way, does not exist
  failed,   // the host could not tell (errno says why, when it was the host)
};

// With |new_leaf|, a last component that does not exist resolves to its
// built-in spelling inside the directory that was found, and counts as found.
lookup_result resolve_dos_path(const char* dos_path, host_path& out,
                               bool new_leaf);

// The directory part of a resolved path, "." for the root.
void host_directory(const host_path& path, char (&out)[HOST_PATH_SIZE]);

}  // namespace tessaron
