#include "platform/win32/temporary.h"

#include <cstdint>
#include <cstdio>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/temporary_name.h"
#include "platform/win32/names.h"
#include "platform/win32/nt.h"
#include "platform/win32/on_drive.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"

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

// The names found by a search for leftovers, removed once it is done.
struct leftovers {
  static constexpr int MOST = 64;
  wchar_t names[MOST][TEMPORARY_NAME_SIZE];
  int count;
};

// Removes the leftover |name| of |directory| on its own handle: opened as
// itself and unshared, so that a live probe's file (held unshared) and a
// link or junction put in its place are never removed.
void remove_leftover(HANDLE directory, const wchar_t* name) {
  HANDLE file;
  if (open_relative(directory, name, DELETE | FILE_READ_ATTRIBUTES, 0,
                    FILE_OPEN,
                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr,
                    file) != nt::SUCCESS)
    return;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (win_os().get_file_information_by_handle_ex(file, FileAttributeTagInfo,
                                                  &tag, sizeof tag) &&
      (tag.FileAttributes & (NOT_A_FILE | FILE_ATTRIBUTE_READONLY)) == 0)
    remove_open_file(file);
  win_os().close_handle(file);
}

}  // namespace

DWORD remove_open_file(HANDLE file) {
  IO_STATUS_BLOCK io;
  FILE_DISPOSITION_INFO_EX now = {FILE_DISPOSITION_FLAG_DELETE |
                                  FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  NTSTATUS status = win_os().nt_set_information_file(
      file, &io, &now, sizeof now, nt::FILE_DISPOSITION_INFORMATION_EX);
  // Older systems and Wine know only the plain disposition.
  if (status == nt::NOT_IMPLEMENTED || status == nt::INVALID_INFO_CLASS ||
      status == nt::INVALID_PARAMETER) {
    FILE_DISPOSITION_INFO on_close = {TRUE};
    status = win_os().nt_set_information_file(
        file, &io, &on_close, sizeof on_close, FileDispositionInformation);
  }
  return status == nt::SUCCESS ? ERROR_SUCCESS : error_of(status);
}

void remove_leftovers(const char* directory) {
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(directory, error, refused);
  if (held == nullptr) return;
  leftovers found;
  found.count = 0;
  list_matching(
      held->handle, L"TP??????.$$$",
      [](const found_entry& entry, void* context) {
        auto* found = static_cast<leftovers*>(context);
        if ((entry.attributes & (NOT_A_FILE | FILE_ATTRIBUTE_READONLY)) == 0 &&
            is_temporary(entry.name)) {
          for (std::size_t i = 0;; ++i) {
            found->names[found->count][i] = entry.name[i];
            if (entry.name[i] == 0) break;
          }
          ++found->count;
        }
        return found->count < leftovers::MOST;
      },
      &found);
  // The one that a live probe is writing is held open unshared, so it
  // cannot be opened for its removal, and it stays.
  for (int i = 0; i < found.count; ++i)
    remove_leftover(held->handle, found.names[i]);
}

void remove_temporary(const host::target_names& names) {
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(names.directory, error, refused);
  if (held == nullptr) return;
  wchar_t name[MAX_PATH];
  name_of(names.temporary, name);
  remove_leftover(held->handle, name);
}

HANDLE create_temporary(host::target_names& names,
                        SECURITY_ATTRIBUTES* security) {
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(names.directory, error, refused);
  if (held == nullptr) {
    if (refused != nullptr)
      report_failure(names.target, steps::CANNOT_CREATE, refused);
    else
      report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
    return INVALID_HANDLE_VALUE;
  }
  // The digits start from the process and the time, so that two probes on
  // one drive seldom try the same name; a clash takes the next.
  std::uint32_t seed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
  error = ERROR_FILE_EXISTS;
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
    wchar_t wide[MAX_PATH];
    name_of(names.temporary, wide);
    HANDLE file;
    NTSTATUS status = open_relative(
        held->handle, wide, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
        FILE_NON_DIRECTORY_FILE,
        security != nullptr ? security->lpSecurityDescriptor : nullptr, file);
    if (status == nt::SUCCESS) {
      bool in = false;
      error = lies_in(*held, file, in);
      if (error == ERROR_SUCCESS && in) return file;
      // Removed where it is, wherever that is, on its own handle.
      remove_open_file(file);
      win_os().close_handle(file);
      if (error == ERROR_SUCCESS)
        report_failure(names.target, steps::CANNOT_CREATE,
                       reasons::OFF_THE_DRIVE);
      else
        report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
      return INVALID_HANDLE_VALUE;
    }
    error = error_of(status);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
  return INVALID_HANDLE_VALUE;
}

}  // namespace tessaron
