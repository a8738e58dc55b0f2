#include "platform/win32/temporary.h"

#include "platform/events.h"
#include "platform/messages.h"
#include "platform/rules.h"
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

// The names found by a search for leftovers, handed on once it is done.
struct leftovers {
  static constexpr int MOST = 64;
  char names[MOST][TEMPORARY_NAME_SIZE];
  int count;
};

// The held directory of the built-in DOS directory |directory|, or nullptr
// with the system's error in |error| (ERROR_ACCESS_DENIED for one that is
// refused).
const held_directory* held(const char* directory, DWORD& error) {
  const char* refused;
  const held_directory* found = hold_directory(directory, error, refused);
  if (found == nullptr && refused != nullptr) error = ERROR_ACCESS_DENIED;
  return found;
}

// Removes |name| of |directory| on its own handle, as remove_leftover does,
// when |judge| says so of what it found.
host::leftover remove_unheld(HANDLE directory, const wchar_t* name,
                             host::candidate_judge judge, DWORD& error) {
  HANDLE file;
  host::name_facts facts;
  NTSTATUS status = open_relative(
      directory, name, DELETE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN,
      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, file);
  if (status != nt::SUCCESS) {
    error = error_of(status);
    // The one that a live probe is writing is held open unshared, so it
    // cannot be opened for its removal.
    if (error == ERROR_SHARING_VIOLATION) {
      facts.kind = host::file_kind::regular;
      facts.held = true;
    } else if (error == IS_A_DIRECTORY_ERROR) {
      facts.kind = host::file_kind::directory;
    } else if (error != ERROR_FILE_NOT_FOUND) {
      return host::leftover::failed;
    }
    return judge(facts) == host::candidate_verdict::in_use
               ? host::leftover::in_use
               : host::leftover::not_ours;
  }
  host::leftover result = host::leftover::not_ours;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!win_os().get_file_information_by_handle_ex(file, FileAttributeTagInfo,
                                                   &tag, sizeof tag)) {
    error = GetLastError();
    result = host::leftover::failed;
  } else {
    facts.kind = (tag.FileAttributes & NOT_A_FILE) != 0
                     ? host::file_kind::other
                     : host::file_kind::regular;
    facts.read_only = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (judge(facts) == host::candidate_verdict::remove)
      result = (error = remove_open_file(file)) == ERROR_SUCCESS
                   ? host::leftover::removed
                   : host::leftover::failed;
  }
  win_os().close_handle(file);
  return result;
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

void list_leftovers(const char* directory, host::candidate_visitor each,
                    void* context) {
  DWORD error;
  const held_directory* found = held(directory, error);
  if (found == nullptr) return;
  wchar_t pattern[TEMPORARY_NAME_SIZE];
  for (std::size_t i = 0; i < TEMPORARY_NAME_SIZE; ++i)
    pattern[i] = wchar_t(TEMPORARY_PATTERN[i]);
  leftovers names;
  names.count = 0;
  list_matching(
      found->handle, pattern,
      [](const found_entry& entry, void* context) {
        // Every name of the pattern: what each is, remove_leftover finds
        // out, and the rules judge.
        auto* names = static_cast<leftovers*>(context);
        if (narrow(entry.name, names->names[names->count])) ++names->count;
        return names->count < leftovers::MOST;
      },
      &names);
  // Each is handed on after the search, which its removal would disturb.
  for (int i = 0; i < names.count; ++i) each(names.names[i], context);
}

host::leftover remove_leftover(const char* directory, const char* name,
                               host::candidate_judge judge, int& error) {
  DWORD failure = ERROR_SUCCESS;
  const held_directory* found = held(directory, failure);
  if (found == nullptr) {
    error = int(failure);
    return host::leftover::failed;
  }
  wchar_t wide[TEMPORARY_NAME_SIZE];
  std::size_t i = 0;
  for (; name[i] != 0 && i + 1 < TEMPORARY_NAME_SIZE; ++i)
    wide[i] = wchar_t(static_cast<unsigned char>(name[i]));
  if (name[i] != 0) return host::leftover::not_ours;
  wide[i] = 0;
  host::leftover result = remove_unheld(found->handle, wide, judge, failure);
  error = int(failure);
  return result;
}

DWORD remove_closed_temporary(const host::target_names& names) {
  DWORD error;
  const held_directory* found = held(names.directory, error);
  if (found == nullptr) return error;
  wchar_t name[MAX_PATH];
  name_of(names.temporary, name);
  switch (remove_unheld(found->handle, name, judge_candidate, error)) {
    case host::leftover::removed:
    case host::leftover::not_ours:
      return ERROR_SUCCESS;
    case host::leftover::in_use:
    case host::leftover::failed:
      break;
  }
  return error;
}

HANDLE create_unshared_temporary(const host::target_names& names,
                                 SECURITY_ATTRIBUTES* security, int& error) {
  DWORD failure;
  const char* refused;
  const held_directory* found =
      hold_directory(names.directory, failure, refused);
  if (found == nullptr) {
    if (refused != nullptr)
      record_failure(names.target, steps::CANNOT_CREATE, refused);
    else
      record_failure(names.target, steps::CANNOT_CREATE, int(failure));
    error = 0;
    return INVALID_HANDLE_VALUE;
  }
  wchar_t wide[MAX_PATH];
  name_of(names.temporary, wide);
  HANDLE file;
  NTSTATUS status = open_relative(
      found->handle, wide, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
      FILE_NON_DIRECTORY_FILE,
      security != nullptr ? security->lpSecurityDescriptor : nullptr, file);
  if (status != nt::SUCCESS) {
    error = int(error_of(status));
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      record_failure(names.target, steps::CANNOT_CREATE, error);
    return INVALID_HANDLE_VALUE;
  }
  bool in = false;
  DWORD checked = lies_in(*found, file, in);
  if (checked == ERROR_SUCCESS && in) return file;
  // Removed where it is, wherever that is, on its own handle; left behind,
  // it is a leftover for the next run, and said to be.
  DWORD removal = remove_open_file(file);
  win_os().close_handle(file);
  if (checked == ERROR_SUCCESS)
    record_failure(names.target, steps::CANNOT_CREATE, reasons::OFF_THE_DRIVE);
  else
    record_failure(names.target, steps::CANNOT_CREATE, int(checked));
  if (removal != ERROR_SUCCESS)
    record_failure(names.temporary, steps::CANNOT_REMOVE, int(removal));
  error = 0;
  return INVALID_HANDLE_VALUE;
}

}  // namespace tessaron
