// Standard output that says whether every byte went out, on Windows: the
// bytes as they are, to a console as well as to a file or a pipe.
#include <windows.h>

#include "platform/output.h"
#include "platform/win32/os.h"

namespace tessaron::host {

bool write_output(const void* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
    DWORD put = 0;
    if (!win_os().write_file(out, data, chunk, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

}  // namespace tessaron::host
