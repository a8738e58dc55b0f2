// The command line's host part on DOS: COMMAND.COM leaves wildcards to the
// program, and the probe takes no file arguments; the drive's root is the
// default drive's.
#include "platform/arguments.h"

#include "platform/drive.h"

namespace tessaron {

void take_utf8_arguments(int&, char**&) {}
void expand_file_arguments(int&, char**&, int) {}

bool default_root_name(char* out, std::size_t size) {
  int drive = default_drive();
  if (drive < 0 || drive > 25 || size < 4) return false;
  out[0] = char('A' + drive);
  out[1] = ':';
  out[2] = '\\';
  out[3] = 0;
  return true;
}

}  // namespace tessaron
