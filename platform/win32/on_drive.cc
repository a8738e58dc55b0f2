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

// final_path_of, with the length of the path or 0.
DWORD final_path_length(const wchar_t* name,
                        wchar_t (&path)[host::PATH_SIZE]) {
  HANDLE file = win_os().create_file(
      name, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD length = final_path(file, path);
  DWORD error = GetLastError();
  win_os().close_handle(file);
  SetLastError(error);
  return length;
}

}  // namespace

bool final_path_of(const wchar_t* name, wchar_t (&path)[host::PATH_SIZE]) {
  return final_path_length(name, path) > 0;
}

DWORD lies_on_drive(HANDLE file, bool& on) {
  wchar_t file_path[host::PATH_SIZE], root_path[host::PATH_SIZE];
  DWORD file_length = final_path(file, file_path);
  if (file_length == 0) return GetLastError();
  DWORD root_length = final_path_length(wide_path("\\").text, root_path);
  if (root_length == 0) return GetLastError();
  on = file_length > root_length && file_path[root_length] == L'\\';
  for (DWORD i = 0; on && i < root_length; ++i)
    on = upper(file_path[i]) == upper(root_path[i]);
  return ERROR_SUCCESS;
}

}  // namespace tessaron
