#include "platform/win32/temporary.h"

#include <cstdint>
#include <cstdio>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/temporary_name.h"
#include "platform/win32/names.h"
#include "platform/win32/on_drive.h"
#include "platform/win32/os.h"
#include "platform/win32/wide.h"

namespace tessaron {

namespace {

constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_REPARSE_POINT |
                             FILE_ATTRIBUTE_DEVICE;

// A temporary file's name in any case, as the file system gives it.
bool is_temporary(const wchar_t* name) {
  char narrow[TEMPORARY_NAME_SIZE];
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i + 1 >= sizeof narrow || name[i] >= 0x80) return false;
    narrow[i] = char(name[i]);
  }
  narrow[i] = 0;
  return is_temporary_name(narrow, true);
}

}  // namespace

void remove_leftovers(const char* directory) {
  wchar_t pattern[host::PATH_SIZE];
  if (!join(directory, L"TP??????.$$$", pattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE search = win_os().find_first_file(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The one that a live probe is writing is held open unshared, so its
    // removal fails with a sharing violation and it stays.
    wchar_t path[host::PATH_SIZE];
    if ((found.dwFileAttributes & (NOT_A_FILE | FILE_ATTRIBUTE_READONLY)) ==
            0 &&
        is_temporary(found.cFileName) &&
        join(directory, found.cFileName, path))
      win_os().delete_file(path);
  } while (win_os().find_next_file(search, &found));
  win_os().find_close(search);
}

HANDLE create_temporary(host::target_names& names,
                        SECURITY_ATTRIBUTES* security) {
  // The digits start from the process and the time, so that two probes on
  // one drive seldom try the same name; a clash takes the next.
  std::uint32_t seed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    char name[TEMPORARY_NAME_SIZE];
    make_temporary_name(seed, unsigned(attempt), name);
    int written = std::snprintf(names.temporary, sizeof names.temporary,
                                "%s\\%s", names.directory, name);
    if (written <= 0 || std::size_t(written) >= sizeof names.temporary) {
      report_failure(names.target, steps::CANNOT_CREATE,
                     reasons::NAME_TOO_LONG);
      return INVALID_HANDLE_VALUE;
    }
    wide_path path(names.temporary);
    HANDLE file = win_os().create_file(path.text, GENERIC_WRITE, 0, security,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      bool on = false;
      error = lies_on_drive(file, on);
      if (error == ERROR_SUCCESS && on) return file;
      win_os().close_handle(file);
      win_os().delete_file(path.text);
      if (error == ERROR_SUCCESS)
        report_failure(names.target, steps::CANNOT_CREATE,
                       reasons::OFF_THE_DRIVE);
      else
        report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
      return INVALID_HANDLE_VALUE;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
  return INVALID_HANDLE_VALUE;
}

}  // namespace tessaron
