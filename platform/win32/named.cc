// Files named by host paths on Windows.
#include <windows.h>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/named.h"
#include "platform/win32/os.h"

namespace tessaron::host {

bool open_named(const char* path, handle& out, std::uint64_t& size) {
  wchar_t wide[PATH_SIZE];
  // The path is taken in the ANSI code page, not in UTF-8 as open_input takes it. The length -1
  // counts the terminating null in, so a path that does not fit |wide| with it gives 0 and is
  // refused.
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_SIZE) == 0) {
    report_system_failure(path, steps::CANNOT_OPEN, int(GetLastError()));
    return false;
  }
  DWORD attributes = win_os().get_file_attributes(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    report_failure(path, steps::CANNOT_OPEN, reasons::A_DIRECTORY);
    return false;
  }
  HANDLE file = win_os().create_file(wide, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    report_system_failure(path, steps::CANNOT_OPEN, int(GetLastError()));
    return false;
  }
  // A fresh handle stands at 0, so the whole length is still to be read. |out| and |size| are set
  // only once both the type and the length are known; otherwise the handle is closed here.
  LARGE_INTEGER length;
  if (win_os().get_file_type(file) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file, &length)) {
    report_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    win_os().close_handle(file);
    return false;
  }
  out = reinterpret_cast<handle>(file);
  size = std::uint64_t(length.QuadPart);
  return true;
}

}  // namespace tessaron::host
