// The drive's root on DOS: the default drive's root, or a directory named
// by use_as_root, whose drive letter the conversions then write.
#include "platform/directory.h"

#include <cstring>

#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#include "platform/drive.h"
#include "platform/text.h"

namespace tessaron {

namespace {

char root[host::PATH_SIZE];  // without a trailing backslash; empty: none

}  // namespace

int use_as_root(const char* path) {
  std::size_t length = std::strlen(path);
  // Room for the longest built-in path behind it.
  if (length + 32 >= sizeof root) return dos::ERROR_FILENAME_TOO_LONG;
  char given[host::PATH_SIZE];
  std::memcpy(given, path, length + 1);
  while (length > 0 && (given[length - 1] == '\\' || given[length - 1] == '/'))
    given[--length] = 0;
  bool drive_root = length == 2 && given[1] == ':';
  if (length > 0 && !drive_root) {
    unsigned attributes = 0;
    int error = dos::int21().get_attributes(given, attributes);
    if (error != 0) return error;
    if ((attributes & dos::ATTRIBUTE_DIRECTORY) == 0)
      return dos::ERROR_PATH_NOT_FOUND;
  }
  std::memcpy(root, given, length + 1);
  // "D:\GAMES\DOSC" lies on drive D; a letter given by --letter is set
  // after this and wins.
  char letter = ascii_upper(root[0]);
  if (length >= 2 && root[1] == ':' && letter >= 'A' && letter <= 'Z')
    set_drive_letter(letter - 'A');
  return 0;
}

int last_system_error() { return dos::last_error; }

namespace dos {

bool full_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  std::size_t root_length = std::strlen(root);
  std::size_t length = std::strlen(dos_path);
  if (root_length + length + 1 > sizeof out) {
    last_error = ERROR_FILENAME_TOO_LONG;
    return false;
  }
  std::memcpy(out, root, root_length);
  std::memcpy(out + root_length, dos_path, length + 1);
  return true;
}

}  // namespace dos

}  // namespace tessaron
