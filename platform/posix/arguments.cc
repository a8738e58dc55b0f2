// The command line's host part on POSIX: the shell has expanded wildcards
// already, and the drive's root is the working directory.
#include "platform/arguments.h"

#include <unistd.h>

namespace tessaron {

void take_utf8_arguments(int&, char**&) {}
void expand_file_arguments(int&, char**&, int) {}

bool default_root_name(char* out, std::size_t size) {
  return getcwd(out, size) != nullptr;
}

}  // namespace tessaron
