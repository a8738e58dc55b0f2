#include "platform/drive.h"

#include "platform/posix/names.h"

namespace tessaron {

// The working directory is the root of drive C.
int default_drive() { return 2; }

bool file_exists(const char* dos_path) {
  host_path path;
  return resolve_dos_path(dos_path, path, false) != lookup_result::missing;
}

}  // namespace tessaron
