// The drive's root on Windows: the current drive's root, or a directory
// named by use_as_root, whose drive letter the conversions then write.
#include <windows.h>

#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"

namespace tessaron {

namespace {

wchar_t root[host::PATH_SIZE];  // without a trailing backslash; empty: none
std::size_t root_length = 0;

}  // namespace

int use_as_root(const char* path) {
  wchar_t wide[host::PATH_SIZE];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, host::PATH_SIZE) == 0)
    return int(GetLastError());
  DWORD length =
      win_os().get_full_path_name(wide, host::PATH_SIZE, root, nullptr);
  if (length == 0 || length >= host::PATH_SIZE) return int(GetLastError());
  DWORD attributes = win_os().get_file_attributes(root);
  if (attributes == INVALID_FILE_ATTRIBUTES) return int(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  if (!SetCurrentDirectoryW(root)) return int(GetLastError());
  while (length > 0 && (root[length - 1] == L'\\' || root[length - 1] == L'/'))
    --length;
  root[length] = 0;
  root_length = length;
  // "D:\games\dosc" lies on drive D; a share (\\server\...) has no letter.
  wchar_t first = root[0];
  if (length >= 2 && root[1] == L':') {
    if (first >= L'a' && first <= L'z') first = wchar_t(first - L'a' + L'A');
    if (first >= L'A' && first <= L'Z') {
      // A letter given by --letter is set after this and wins.
      set_drive_letter(int(first - L'A'));
    }
  }
  return 0;
}

void root_path(const char* dos_path, wchar_t* out, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < root_length && n + 1 < size; ++i)
    out[n++] = root[i];
  for (std::size_t i = 0; dos_path[i] != 0 && n + 1 < size; ++i)
    out[n++] = wchar_t(static_cast<unsigned char>(dos_path[i]));
  out[n] = 0;
}

int last_system_error() { return int(GetLastError()); }

}  // namespace tessaron
