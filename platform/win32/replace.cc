#include "platform/win32/replace.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>

#include "platform/events.h"
#include "platform/messages.h"
#include "platform/win32/names.h"
#include "platform/win32/nt.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"

namespace tessaron {

namespace {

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
         error == ERROR_ACCESS_DENIED;
}

// Renames the open |file| to |name| in |directory|, over a file of that
// name when |replace|: the status.
NTSTATUS rename_to(HANDLE file, HANDLE directory, const wchar_t* name,
                   bool replace) {
  nt::rename_information rename = {};
  std::size_t length = std::wcslen(name);
  rename.root_directory = directory;
  rename.name_length = ULONG(length * sizeof(wchar_t));
  std::memcpy(rename.name, name, length * sizeof(wchar_t));
  ULONG size = ULONG(offsetof(nt::rename_information, name) +
                     rename.name_length);
  IO_STATUS_BLOCK io;
  // POSIX semantics where the system has them: a target that others hold
  // open with delete sharing is replaced all the same.
  rename.flags = (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0) |
                 FILE_RENAME_FLAG_POSIX_SEMANTICS;
  NTSTATUS status = win_os().nt_set_information_file(
      file, &io, &rename, size, nt::FILE_RENAME_INFORMATION_EX);
  if (status != nt::NOT_IMPLEMENTED && status != nt::INVALID_INFO_CLASS &&
      status != nt::INVALID_PARAMETER)
    return status;
  // Older systems and Wine know only the plain rename.
  rename.flags = 0;
  rename.replace_if_exists = replace ? TRUE : FALSE;
  return win_os().nt_set_information_file(file, &io, &rename, size,
                                          FileRenameInformation);
}

// Replaces the existing target |name| of |directory| by the open temporary
// file |file|, waiting a little for a target that someone else holds.
// Gives the error on failure.
bool replace(HANDLE directory, HANDLE file, const wchar_t* name,
             DWORD& error) {
  for (std::size_t attempt = 0;; ++attempt) {
    // A target held without delete sharing is waited for before the
    // rename is tried.
    HANDLE held;
    NTSTATUS status =
        open_relative(directory, name, DELETE, SHARE_ALL, FILE_OPEN,
                      FILE_OPEN_REPARSE_POINT, nullptr, held);
    if (status == nt::SUCCESS) win_os().close_handle(held);
    error = status == nt::SUCCESS ? ERROR_SUCCESS : error_of(status);
    if (error != ERROR_SHARING_VIOLATION) {
      status = rename_to(file, directory, name, true);
      if (status == nt::SUCCESS) return true;
      error = error_of(status);
    }
    if (!may_retry(error) || attempt == std::size(REPLACE_WAITS)) return false;
    // Meanwhile the temporary file stays open unshared, so that another
    // probe does not take it for a leftover.
    win_os().sleep(REPLACE_WAITS[attempt]);
  }
}

// The attributes and creation time of the existing target |name|, from its
// own handle: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or the error.
DWORD target_basics(HANDLE directory, const wchar_t* name,
                    FILE_BASIC_INFO& out) {
  HANDLE target;
  NTSTATUS status = open_relative(directory, name, FILE_READ_ATTRIBUTES,
                                  SHARE_ALL, FILE_OPEN,
                                  FILE_OPEN_REPARSE_POINT, nullptr, target);
  if (status != nt::SUCCESS) return error_of(status);
  DWORD error = ERROR_SUCCESS;
  if (!win_os().get_file_information_by_handle_ex(target, FileBasicInfo, &out,
                                                   sizeof out))
    error = GetLastError();
  win_os().close_handle(target);
  return error;
}

// The named streams of the existing target |name| (its zone mark, say),
// copied into the temporary file |file|, each opened relative to its file's
// handle, so that the replaced target keeps them: ERROR_SUCCESS or the
// error. A file system without named streams has none to copy.
DWORD carry_streams(HANDLE directory, const wchar_t* name, HANDLE file) {
  HANDLE target;
  NTSTATUS status =
      open_relative(directory, name, FILE_READ_ATTRIBUTES, SHARE_ALL,
                    FILE_OPEN, FILE_OPEN_REPARSE_POINT, nullptr, target);
  if (status != nt::SUCCESS) return error_of(status);
  alignas(8) unsigned char streams[8192];
  IO_STATUS_BLOCK io;
  status = win_os().nt_query_information_file(
      target, &io, streams, sizeof streams, nt::FILE_STREAM_INFORMATION);
  DWORD error = ERROR_SUCCESS;
  if (status == nt::NOT_IMPLEMENTED || status == nt::INVALID_INFO_CLASS ||
      status == nt::INVALID_PARAMETER) {
    io.Information = 0;  // none to copy
  } else if (status != nt::SUCCESS) {
    error = error_of(status);
  }
  for (std::size_t at = 0; error == ERROR_SUCCESS && io.Information > 0;) {
    auto* entry = reinterpret_cast<nt::stream_information*>(streams + at);
    wchar_t stream[MAX_PATH];
    std::size_t length = entry->name_length / sizeof(wchar_t);
    if (length >= MAX_PATH) {
      error = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    std::memcpy(stream, entry->name, length * sizeof(wchar_t));
    stream[length] = 0;
    if (std::wcscmp(stream, L"::$DATA") != 0) {
      HANDLE from, to;
      status = open_relative(target, stream, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                             FILE_NON_DIRECTORY_FILE, nullptr, from);
      if (status != nt::SUCCESS) {
        error = error_of(status);
        break;
      }
      status = open_relative(file, stream, GENERIC_WRITE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE, nullptr, to);
      if (status != nt::SUCCESS) {
        error = error_of(status);
        win_os().close_handle(from);
        break;
      }
      unsigned char bytes[4096];
      for (;;) {
        DWORD got = 0, put = 0;
        if (!win_os().read_file(from, bytes, sizeof bytes, &got, nullptr)) {
          error = GetLastError();
          break;
        }
        if (got == 0) break;
        for (DWORD done = 0; done < got; done += put) {
          if (!win_os().write_file(to, bytes + done, got - done, &put,
                                   nullptr) ||
              put == 0) {
            error = put == 0 ? ERROR_WRITE_FAULT : GetLastError();
            break;
          }
        }
        if (error != ERROR_SUCCESS) break;
      }
      if (error == ERROR_SUCCESS && !win_os().flush_file_buffers(to))
        error = GetLastError();
      win_os().close_handle(to);
      win_os().close_handle(from);
    }
    if (entry->next_entry_offset == 0) break;
    at += entry->next_entry_offset;
  }
  win_os().close_handle(target);
  return error;
}

placed replace_held_target(const host::target_names& names,
                           const held_directory& directory, HANDLE file) {
  wchar_t target[MAX_PATH];
  name_of(names.target, target);
  for (int pass = 0; pass < 2; ++pass) {
    FILE_BASIC_INFO old;
    DWORD error = target_basics(directory.handle, target, old);
    if (error == ERROR_FILE_NOT_FOUND) {
      NTSTATUS status = rename_to(file, directory.handle, target, false);
      if (status == nt::SUCCESS) return placed::done;
      error = error_of(status);
      // Another probe put a target there meanwhile: replace it instead.
      if (pass == 0 &&
          (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        continue;
      record_failure(names.target, steps::CANNOT_REPLACE, int(error));
      return placed::failed;
    }
    if (error != ERROR_SUCCESS) {
      record_failure(names.target, steps::CANNOT_LOOK_UP, int(error));
      return placed::failed;
    }
    // The replacement takes what the rename does not carry over before it
    // takes the place: the old target's named streams, its creation time
    // and attributes; its other times are its own.
    if (DWORD streams = carry_streams(directory.handle, target, file);
        streams != ERROR_SUCCESS) {
      record_failure(names.target, steps::CANNOT_REPLACE, int(streams));
      return placed::failed;
    }
    FILE_BASIC_INFO kept = {};
    kept.CreationTime = old.CreationTime;
    kept.FileAttributes =
        (old.FileAttributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
    IO_STATUS_BLOCK io;
    NTSTATUS status = win_os().nt_set_information_file(
        file, &io, &kept, sizeof kept, FileBasicInformation);
    if (status != nt::SUCCESS) {
      record_failure(names.target, steps::CANNOT_REPLACE,
                     int(error_of(status)));
      return placed::failed;
    }
    if (replace(directory.handle, file, target, error)) return placed::done;
    record_failure(names.target, steps::CANNOT_REPLACE, int(error));
    return placed::failed;
  }
  return placed::failed;
}

}  // namespace

host::placed replace_target_file(const host::target_names& names) {
  DWORD error;
  const char* refused;
  const held_directory* directory =
      hold_directory(names.directory, error, refused);
  if (directory == nullptr) {
    if (refused != nullptr)
      record_failure(names.target, steps::CANNOT_REPLACE, refused);
    else
      record_failure(names.target, steps::CANNOT_REPLACE, int(error));
    return placed::failed;
  }
  // The temporary file, opened again as itself and unshared, is renamed on
  // its handle; the rename is written through.
  wchar_t temporary[MAX_PATH];
  name_of(names.temporary, temporary);
  HANDLE file;
  NTSTATUS status = open_relative(
      directory->handle, temporary, DELETE | FILE_WRITE_ATTRIBUTES, 0,
      FILE_OPEN,
      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_WRITE_THROUGH,
      nullptr, file);
  if (status != nt::SUCCESS) {
    record_failure(names.target, steps::CANNOT_REPLACE,
                   int(error_of(status)));
    return placed::failed;
  }
  placed result = replace_held_target(names, *directory, file);
  win_os().close_handle(file);
  return result;
}

}  // namespace tessaron
