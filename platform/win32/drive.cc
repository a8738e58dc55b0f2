#include "platform/drive.h"

#include "platform/directory.h"
#include "platform/error_codes.h"
#include "platform/win32/names.h"
#include "platform/win32/nt.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"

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
  // Looked up in its held directory; a directory refused counts as there,
  // so that the open that follows says why.
  char directory[host::PATH_SIZE];
  if (!directory_of(dos_path, directory)) return true;
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(directory, error, refused);
  if (held == nullptr)
    return refused != nullptr || !means_absent(int(error));
  wchar_t name[MAX_PATH];
  name_of(dos_path, name);
  HANDLE file;
  NTSTATUS status = open_relative(
      held->handle, name, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
      FILE_OPEN_REPARSE_POINT, nullptr, file);
  if (status == nt::SUCCESS) {
    win_os().close_handle(file);
    return true;
  }
  return !means_absent(int(error_of(status)));
}

// The drive's own lookups find a name in any case, and its names are
// shown as the built-in paths give them.
void found_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  shown_path(dos_path, out);
}

}  // namespace tessaron
