// The host beneath the streams and the console on Windows, where DOS's own
// rules are the system's: built-in paths are used as they are, on the
// current drive; names match without regard to case because the file system
// does; the read-only attribute is the file's own; a target is replaced by
// MoveFileEx with write-through after its data is flushed.
#include "platform/host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/win32/root.h"

namespace tessaron::host {

namespace {

constexpr int TEMPORARY_TRIES = 100;

HANDLE as_handle(handle file) { return reinterpret_cast<HANDLE>(file); }

// The built-in paths are ASCII, so widening them is exact; they lie below
// the directory chosen with -C, if any.
struct wide_path {
  explicit wide_path(const char* path) { root_path(path, text, PATH_SIZE); }
  wchar_t text[PATH_SIZE];
};

bool write_all(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
    DWORD put = 0;
    if (!WriteFile(file, data, chunk, &put, nullptr) || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  // A directory cannot be opened this way; a device or pipe is refused.
  HANDLE file = CreateFileW(wide_path(dos_path).text, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return false;
  }
  out = reinterpret_cast<handle>(file);
  return true;
}

long read(handle file, void* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(as_handle(file), buffer, DWORD(size), &got, nullptr))
    return -1;
  return long(got);
}

void close_source(handle file) { CloseHandle(as_handle(file)); }

bool check_target(const char* dos_path, target_names& names, bool& exists) {
  std::size_t length = std::strlen(dos_path);
  const char* slash = std::strrchr(dos_path, '\\');
  if (length >= sizeof names.target || slash == nullptr) return false;
  std::memcpy(names.target, dos_path, length + 1);
  std::size_t dir_length = std::size_t(slash - dos_path);
  std::memcpy(names.directory, dos_path, dir_length);
  names.directory[dir_length] = 0;

  // An existing target must be a plain file without the read-only
  // attribute; a missing one needs its directory.
  DWORD attributes = GetFileAttributesW(wide_path(dos_path).text);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      return false;
    exists = true;
    return true;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  exists = false;
  return true;
}

bool create_target(const char* dos_path, target_names& names, handle& out) {
  bool exists = false;
  if (!check_target(dos_path, names, exists)) return false;
  const char* slash = std::strrchr(names.target, '\\');
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    int written = std::snprintf(names.temporary, sizeof names.temporary,
                                "%s\\.%s.%lu-%d.tmp", names.directory,
                                slash + 1, GetCurrentProcessId(), attempt);
    if (written <= 0 || std::size_t(written) >= sizeof names.temporary)
      return false;
    HANDLE file = CreateFileW(wide_path(names.temporary).text, GENERIC_WRITE,
                              0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      out = reinterpret_cast<handle>(file);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

bool write(handle file, const void* data, std::size_t size) {
  return write_all(as_handle(file), static_cast<const unsigned char*>(data),
                   size);
}

bool finish_target(handle file, const target_names& names) {
  bool flushed = FlushFileBuffers(as_handle(file)) != 0;
  bool closed = CloseHandle(as_handle(file)) != 0;
  if (!flushed || !closed ||
      !MoveFileExW(wide_path(names.temporary).text,
                   wide_path(names.target).text,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(wide_path(names.temporary).text);
    return false;
  }
  return true;
}

void abandon_target(handle file, const target_names& names) {
  CloseHandle(as_handle(file));
  DeleteFileW(wide_path(names.temporary).text);
}

void write_console(const unsigned char* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(out, &mode)) {  // a pipe or a file: the bytes as they are
    write_all(out, bytes, size);
    return;
  }
  // A console shows the code page 437 characters, whatever its code page.
  wchar_t shown[512];
  while (size > 0) {
    DWORD length = 0;
    for (; size > 0 && length < 512; ++bytes, --size)
      shown[length++] = wchar_t(cp437_code_point(*bytes));
    DWORD put;
    WriteConsoleW(out, shown, length, &put, nullptr);
  }
}

void write_error(const char* bytes, std::size_t size) {
  write_all(GetStdHandle(STD_ERROR_HANDLE),
            reinterpret_cast<const unsigned char*>(bytes), size);
}

void describe_error(int error, char (&text)[256]) {
  wchar_t wide[256];
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(error), 0, wide, 256, nullptr);
  // The system's text without its line end, as ASCII (others become '?').
  while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
                        wide[length - 1] == L' ' || wide[length - 1] == L'.'))
    --length;
  if (length == 0) {
    std::snprintf(text, sizeof text, "system error %d", error);
    return;
  }
  std::size_t i = 0;
  for (; i < length && i + 1 < sizeof text; ++i)
    text[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
  text[i] = 0;
}

void exit(int status) { ExitProcess(UINT(status)); }

}  // namespace tessaron::host
