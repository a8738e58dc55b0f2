#include "platform/drive.h"

#include <cstring>

#include "platform/directory.h"
#include "platform/posix/names.h"

namespace tessaron {

// The working directory is the root of drive C.
int default_drive() { return 2; }

bool file_exists(const char* dos_path) {
  host_path path;
  return resolve_dos_path(dos_path, path, false) != lookup_result::missing;
}

void found_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  host_path path;
  // The lookup gives the directory as found and a missing leaf in its
  // built-in spelling; a missing directory, or a lookup that failed, gives
  // nothing found to go by.
  lookup_result found = resolve_dos_path(dos_path, path, false);
  if (found == lookup_result::failed ||
      (found == lookup_result::missing && path.dir_fd < 0) ||
      path.text[0] == 0 || std::strlen(path.text) >= sizeof out) {
    shown_path(dos_path, out);
    return;
  }
  std::memcpy(out, path.text, std::strlen(path.text) + 1);
}

}  // namespace tessaron
