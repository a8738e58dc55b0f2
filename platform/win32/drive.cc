#include "platform/drive.h"

#include "platform/win32/os.h"
#include "platform/win32/wide.h"

namespace tessaron {

namespace {

constexpr DWORD DIRECTORY_SIZE = 1024;

bool is_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

// The letter that begins the current directory ("D:\..."). A network path
// ("\\server\share\...") has none, and neither has a directory that cannot
// be read.
int default_drive() {
  wchar_t directory[DIRECTORY_SIZE];
  DWORD length = win_os().get_current_directory(DIRECTORY_SIZE, directory);
  if (length < 2 || length >= DIRECTORY_SIZE || !is_letter(directory[0]) ||
      directory[1] != L':')
    return NO_DRIVE_LETTER;
  wchar_t letter = directory[0] >= L'a' ? wchar_t(directory[0] - 0x20)
                                        : directory[0];
  return int(letter - L'A');
}

bool file_exists(const char* dos_path) {
  if (win_os().get_file_attributes(wide_path(dos_path).text) !=
      INVALID_FILE_ATTRIBUTES)
    return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace tessaron
