#include "platform/win32/replace.h"

#include <windows.h>

#include <iterator>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/win32/names.h"
#include "platform/win32/os.h"

namespace tessaron {

namespace {

using host::PATH_SIZE;
using host::placed;

// A held target is tried again after each of these waits.
constexpr DWORD REPLACE_WAITS[] = {50, 100, 200, 300, 350};

// The attributes that a replaced target keeps. The archive bit is set, as
// DOS sets it on every file written, so that a backup sees the change.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool may_retry(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Replaces the existing |target| by |temporary|, waiting a little for a
// target that someone else holds. Gives the error on failure.
bool replace(const wchar_t* target, const wchar_t* temporary, DWORD& error) {
  for (std::size_t attempt = 0;; ++attempt) {
    // A target held without sharing is waited for before ReplaceFileW is
    // asked: Wine leaves a scratch file of its own beside a target that it
    // could not replace.
    HANDLE held = win_os().create_file(target, DELETE, SHARE_ALL, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
      win_os().close_handle(held);
      error = ERROR_SUCCESS;
    } else {
      error = GetLastError();
    }
    if (error != ERROR_SHARING_VIOLATION) {
      if (win_os().replace_file(target, temporary, nullptr, 0, nullptr,
                                nullptr))
        return true;
      error = GetLastError();
    }
    if (!may_retry(error) || attempt == std::size(REPLACE_WAITS)) return false;
    // While it waits, the temporary file is held unshared again, so that
    // another probe does not take it for a leftover.
    HANDLE kept = win_os().create_file(temporary, GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    win_os().sleep(REPLACE_WAITS[attempt]);
    if (kept != INVALID_HANDLE_VALUE) win_os().close_handle(kept);
  }
}

// After a failed replacement: without a backup name, ReplaceFileW may fail
// after the old target is gone (ERROR_UNABLE_TO_MOVE_REPLACEMENT and the
// like), with the new content still under the temporary name. The new
// content then takes the target's place, as a new target would; when that
// fails too, or when it cannot be told whether the target is still there,
// the temporary file stays, so that the new content is not lost as well.
placed after_failed_replace(const host::target_names& names,
                            const wchar_t* target, const wchar_t* temporary,
                            DWORD error) {
  if (win_os().get_file_attributes(target) != INVALID_FILE_ATTRIBUTES) {
    report_system_failure(names.target, steps::CANNOT_REPLACE, int(error));
    return placed::failed;
  }
  if (GetLastError() == ERROR_FILE_NOT_FOUND &&
      win_os().move_file_ex(temporary, target, MOVEFILE_WRITE_THROUGH))
    return placed::done;
  report_system_failure(names.target, steps::CANNOT_REPLACE, int(error));
  return placed::kept;
}

}  // namespace

host::placed put_in_place(const host::target_names& names) {
  wchar_t temporary[PATH_SIZE], target[PATH_SIZE];
  // ReplaceFileW needs full paths.
  if (!full_path(names.temporary, temporary) ||
      !full_path(names.target, target)) {
    report_system_failure(names.target, steps::CANNOT_REPLACE,
                          int(GetLastError()));
    return placed::failed;
  }
  for (int pass = 0; pass < 2; ++pass) {
    DWORD attributes = win_os().get_file_attributes(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) {
        report_system_failure(names.target, steps::CANNOT_LOOK_UP, int(error));
        return placed::failed;
      }
      if (win_os().move_file_ex(temporary, target, MOVEFILE_WRITE_THROUGH))
        return placed::done;
      error = GetLastError();
      // Another probe put a target there meanwhile: replace it instead.
      if (pass == 0 &&
          (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        continue;
      report_system_failure(names.target, steps::CANNOT_REPLACE, int(error));
      return placed::failed;
    }
    // ReplaceFileW does not carry every attribute over (Wine drops the
    // hidden one), so the replacement has them before it takes the place.
    if (!win_os().set_file_attributes(
            temporary,
            (attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE)) {
      report_system_failure(names.target, steps::CANNOT_REPLACE,
                            int(GetLastError()));
      return placed::failed;
    }
    DWORD error;
    if (replace(target, temporary, error)) return placed::done;
    return after_failed_replace(names, target, temporary, error);
  }
  return placed::failed;
}

}  // namespace tessaron
