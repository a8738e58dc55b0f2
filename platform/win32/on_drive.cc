/*
 * Resolves an open handle to its final path and compares that text with the held directory's, so
 * the answer depends on where the file really is.
 */
#include "platform/win32/on_drive.h"

#include "platform/win32/names.h"
#include "platform/win32/os.h"

namespace tessaron {

DWORD final_path(HANDLE file, wchar_t (&path)[host::PATH_SIZE]) {
  DWORD length = win_os().get_final_path_name_by_handle(
      file, path, host::PATH_SIZE, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= host::PATH_SIZE) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  while (length > 0 && path[length - 1] == L'\\') path[--length] = 0;
  return length;
}

DWORD lies_in(const held_directory& directory, HANDLE file, bool& in) {
  wchar_t path[host::PATH_SIZE];
  DWORD length = final_path(file, path);
  if (length == 0) return GetLastError();
  DWORD base = directory.final_length;
  in = length > base + 1 && path[base] == L'\\';
  for (DWORD i = 0; in && i < base; ++i)
    in = upper(path[i]) == upper(directory.final[i]);
  // For `\\?\D:\QVR`, `\\?\D:\QVR\A.TXT` passes, but `\\?\D:\QVR\SUB\A.TXT` fails at the backslash
  // after SUB.
  for (DWORD i = base + 1; in && i < length; ++i) in = path[i] != L'\\';
  return ERROR_SUCCESS;
}

}  // namespace tessaron
