// Files named on a command line, standard input among them, on Windows.
#include <windows.h>

#include "platform/events.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/win32/os.h"

namespace tessaron::host {

namespace {

bool refuse(const char* path, HANDLE file, DWORD error) {
  record_failure(path, steps::CANNOT_OPEN, int(error));
  if (file != INVALID_HANDLE_VALUE) win_os().close_handle(file);
  return false;
}

// A disk file's bytes from where it stands to its end.
bool bytes_left(HANDLE file, std::uint64_t& size) {
  LARGE_INTEGER length, here, zero;
  zero.QuadPart = 0;
  // Redirected input may already be partly read, so the size is what remains: 100 bytes with the
  // position at 40 leave 60. A position past the end is refused, since the unsigned difference
  // would wrap to a huge size.
  if (!GetFileSizeEx(file, &length) ||
      !SetFilePointerEx(file, zero, &here, FILE_CURRENT) ||
      here.QuadPart > length.QuadPart)
    return false;
  size = std::uint64_t(length.QuadPart - here.QuadPart);
  return true;
}

}  // namespace

bool open_input(const char* path, handle& out, std::uint64_t& size,
                bool& sized) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (path[0] == '-' && path[1] == 0) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
      return refuse(path, file, ERROR_INVALID_HANDLE);
    if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(),
                         &file, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return refuse(path, INVALID_HANDLE_VALUE, GetLastError());
    sized = win_os().get_file_type(file) == FILE_TYPE_DISK &&
            bytes_left(file, size);
    out = reinterpret_cast<handle>(file);
    return true;
  }
  wchar_t wide[PATH_SIZE];
  // A person's path comes in UTF-8 (take_utf8_arguments).
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                          PATH_SIZE) == 0)
    return refuse(path, file, GetLastError());
  DWORD attributes = win_os().get_file_attributes(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    record_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  file = win_os().create_file(wide, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return refuse(path, file, GetLastError());
  if (win_os().get_file_type(file) != FILE_TYPE_DISK ||
      !bytes_left(file, size)) {
    record_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    win_os().close_handle(file);
    return false;
  }
  sized = true;
  out = reinterpret_cast<handle>(file);
  return true;
}

long read_input(handle file, void* buffer, std::size_t size) {
  DWORD got = 0;
  // A pipe whose writer has closed its end fails with ERROR_BROKEN_PIPE; that is the ordinary end
  // of input, so it gives 0, as the end of a disk file does.
  if (!win_os().read_file(reinterpret_cast<HANDLE>(file), buffer,
                          DWORD(size), &got, nullptr))
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return long(got);
}

}  // namespace tessaron::host
