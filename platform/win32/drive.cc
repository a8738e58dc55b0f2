#include "platform/drive.h"

#include <direct.h>
#include <windows.h>

#include "platform/host.h"
#include "platform/win32/root.h"

namespace tessaron {

int default_drive() { return _getdrive() - 1; }  // _getdrive counts A as 1

bool file_exists(const char* dos_path) {
  wchar_t path[host::PATH_SIZE];
  root_path(dos_path, path, host::PATH_SIZE);
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace tessaron
