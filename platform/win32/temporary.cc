#include "platform/win32/temporary.h"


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

// |name| in ASCII, as the shared rule reads names; false when it is not
// ASCII or too long to be a temporary file's.
bool narrow(const wchar_t* name, char (&out)[TEMPORARY_NAME_SIZE]) {
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i + 1 >= sizeof out || name[i] >= 0x80) return false;
    out[i] = char(name[i]);
  }
  out[i] = 0;
  return true;
}

}  // namespace

void list_leftovers(const char* directory, host::candidate_visitor each,
                    void* context) {
  wchar_t pattern[host::PATH_SIZE];
  wchar_t wildcard[TEMPORARY_NAME_SIZE];
  for (std::size_t i = 0; i < TEMPORARY_NAME_SIZE; ++i)
    wildcard[i] = wchar_t(TEMPORARY_PATTERN[i]);
  if (!join(directory, wildcard, pattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE search = win_os().find_first_file(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    char name[TEMPORARY_NAME_SIZE];
    if ((found.dwFileAttributes & (NOT_A_FILE | FILE_ATTRIBUTE_READONLY)) ==
            0 &&
        narrow(found.cFileName, name))
      each(name, context);
  } while (win_os().find_next_file(search, &found));
  win_os().find_close(search);
}

HANDLE create_temporary(const host::target_names& names,
                        SECURITY_ATTRIBUTES* security, int& error) {
  wide_path path(names.temporary);
  HANDLE file = win_os().create_file(path.text, GENERIC_WRITE, 0, security,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = int(GetLastError());
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      report_system_failure(names.target, steps::CANNOT_CREATE, error);
    return INVALID_HANDLE_VALUE;
  }
  bool on = false;
  DWORD checked = lies_on_drive(file, on);
  if (checked == ERROR_SUCCESS && on) return file;
  win_os().close_handle(file);
  win_os().delete_file(path.text);
  if (checked == ERROR_SUCCESS)
    report_failure(names.target, steps::CANNOT_CREATE, reasons::OFF_THE_DRIVE);
  else
    report_system_failure(names.target, steps::CANNOT_CREATE, int(checked));
  error = 0;
  return INVALID_HANDLE_VALUE;
}

}  // namespace tessaron
