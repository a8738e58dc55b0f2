// The drive's root on DOS: the default drive's root, or a directory named
// by use_as_root, whose drive letter the conversions then write.
#include "platform/directory.h"

#include <cstdint>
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
  if (path == nullptr) return 0;  // the working directory, as it is
  std::size_t length = std::strlen(path);
  // Room for the longest built-in path behind it.
  if (length + 32 >= sizeof root) return dos::ERROR_FILENAME_TOO_LONG;
  char given[host::PATH_SIZE];
  std::memcpy(given, path, length + 1);
  while (length > 0 && (given[length - 1] == '\\' || given[length - 1] == '/'))
    given[--length] = 0;
  bool drive_root = length == 2 && given[1] == ':';
  if (drive_root) {
    // A drive's root has no attributes to look at: the drive must be there.
    char letter = ascii_upper(given[0]);
    if (letter < 'A' || letter > 'Z') return dos::ERROR_INVALID_DRIVE;
    dos::drive_space space;
    int error = dos::int21().free_space(unsigned(letter - 'A') + 1, space);
    if (error != 0) return error;
  } else if (length > 0) {
    unsigned attributes = 0;
    int error = dos::attributes_of(given, attributes);
    if (error != 0) return error;
    if ((attributes & dos::ATTRIBUTE_DIRECTORY) == 0)
      return dos::ERROR_PATH_NOT_FOUND;
  }
  std::memcpy(root, given, length + 1);
  dos::root_length = length;
  // "D:\GAMES\DOSC" lies on drive D; a letter given by --letter is set
  // after this and wins.
  char letter = ascii_upper(root[0]);
  if (length >= 2 && root[1] == ':' && letter >= 'A' && letter <= 'Z')
    set_drive_letter(letter - 'A');
  return 0;
}

int last_system_error() { return dos::last_error; }

namespace dos {

find_record& transfer_area() {
  static find_record record;
  static bool set = false;
  if (!set) set = int21().set_transfer_area(&record) == 0;
  return record;
}

int attributes_of(const char* path, unsigned& attributes) {
  int error = int21().get_attributes(path, attributes);
  // MS-DOS never gives a label here; for DOSBox, search for the name among
  // files and directories (hidden and system ones too), which leaves labels
  // out.
  if (error != 0 || (attributes & ATTRIBUTE_VOLUME) == 0) return error;
  find_record& record = transfer_area();
  error = int21().find_first(
      path, ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY);
  while (error == 0 && (record.attributes & ATTRIBUTE_VOLUME) != 0)
    error = int21().find_next();
  if (error == ERROR_NO_MORE_FILES) error = ERROR_FILE_NOT_FOUND;
  if (error == 0) attributes = record.attributes;
  return error;
}

std::size_t root_length = 0;

// The root, then the path and its terminator, by one scan and string moves
// in place.
const char* rooted_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  std::size_t length = std::strlen(dos_path);
  if (root_length + length + 1 > sizeof out) {
    last_error = ERROR_FILENAME_TOO_LONG;
    return nullptr;
  }
  char* to = out;
  const char* from = root;
  std::size_t count = root_length;
  asm volatile("rep movsb\n\t"
               "mov %[more], %%cx\n\t"
               "mov %[path], %%si\n\t"
               "rep movsb"
               : "+D"(to), "+S"(from), "+c"(count)
               : [more] "rm"(std::uint16_t(length + 1)),
                 [path] "rm"(std::uint16_t(reinterpret_cast<std::uintptr_t>(dos_path)))
               : "memory");
  return out;
}

}  // namespace dos

}  // namespace tessaron
