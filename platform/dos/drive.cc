// The default drive on DOS: function 19h, and function 43h as the existence
// test.
#include "platform/drive.h"

#include "platform/directory.h"

#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#include "platform/error_codes.h"

namespace tessaron {

int default_drive() {
  unsigned drive = 0;
  if (dos::int21().default_drive(drive) != 0 || drive > 25)
    return NO_DRIVE_LETTER;
  return int(drive);
}

bool file_exists(const char* dos_path) {
  char room[host::PATH_SIZE];
  const char* path = dos::full_path(dos_path, room);
  if (path == nullptr) return true;  // the open fails
  unsigned attributes;
  int error = dos::attributes_of(path, attributes);
  if (error == 0)
    dos::last_found = {dos_path, attributes, dos::real::calls_made};
  return !means_absent(error);
}

// The drive's own lookups find a name in any case, and its names are
// shown as the built-in paths give them.
void found_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  shown_path(dos_path, out);
}

}  // namespace tessaron
