#include "platform/win32/on_drive.h"

#include "platform/host.h"
#include "platform/win32/names.h"
#include "platform/win32/os.h"
#include "platform/win32/wide.h"

namespace tessaron {

namespace {

// The final path of |file| without a trailing backslash, or 0 with the
// error in GetLastError.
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

}  // namespace

DWORD lies_on_drive(HANDLE file, bool& on) {
  wchar_t file_path[host::PATH_SIZE], root_path[host::PATH_SIZE];
  DWORD file_length = final_path(file, file_path);
  if (file_length == 0) return GetLastError();
  HANDLE root = win_os().create_file(
      wide_path("\\").text, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (root == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD root_length = final_path(root, root_path);
  DWORD error = GetLastError();
  win_os().close_handle(root);
  if (root_length == 0) return error;
  on = file_length > root_length && file_path[root_length] == L'\\';
  for (DWORD i = 0; on && i < root_length; ++i)
    on = upper(file_path[i]) == upper(root_path[i]);
  return ERROR_SUCCESS;
}

}  // namespace tessaron
