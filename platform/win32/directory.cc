// The drive's root on Windows: the current drive's root, or a directory
// named by use_as_root, whose drive letter the conversions then write; and
// the directories below it that the built-in paths name, each held open
// from its first use to the end of the run (platform/win32/root.h).
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>

#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/messages.h"
#include "platform/win32/names.h"
#include "platform/win32/nt.h"
#include "platform/win32/on_drive.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"
#include "platform/win32/security.h"

namespace tessaron {

namespace {

// A held directory may be read, listed and passed through by anyone, and
// written into; no one may rename or remove it while it is held.
constexpr ACCESS_MASK DIRECTORY_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG DIRECTORY_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Every directory on the way to the -C directory, the last of them the
// root; held to the end of the run. Without -C, the current drive's root
// alone, opened on first use.
constexpr std::size_t MOST_HELD = 128;
HANDLE walked[MOST_HELD];
std::size_t walked_count = 0;

held_directory root = {INVALID_HANDLE_VALUE, {}, 0};
// Why the root could not be opened, once it was tried; ERROR_SUCCESS while
// it is held or not yet tried.
DWORD root_error = ERROR_SUCCESS;

// The built-in directories below the root, by their DOS path; one that
// could not be held (refused, or missing) stays so for the rest of the run.
struct below_root {
  char dos_directory[16];
  held_directory held;
  const char* refused;
  DWORD error;
};
below_root below[2];
std::size_t below_count = 0;

bool same_ascii(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (upper(wchar_t(static_cast<unsigned char>(*a))) !=
        upper(wchar_t(static_cast<unsigned char>(*b))))
      return false;
  return *a == *b;
}

// Where the volume's own root ends in the full path |full|: after "D:\",
// "\\server\share\", "\\?\D:\" or "\\?\UNC\server\share\"; 0 for a form
// not known, which is then opened whole.
std::size_t volume_root_length(const wchar_t* full) {
  auto after_separators = [&](std::size_t from, int separators) {
    for (std::size_t i = from; full[i] != 0; ++i)
      if (full[i] == L'\\' && --separators == 0) return i + 1;
    return std::size_t(0);
  };
  if (full[0] != 0 && full[1] == L':' && full[2] == L'\\') return 3;
  if (std::wcsncmp(full, L"\\\\?\\UNC\\", 8) == 0)
    return after_separators(8, 2);
  if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 ||
      std::wcsncmp(full, L"\\\\.\\", 4) == 0)
    return full[4] != 0 && full[5] == L':' && full[6] == L'\\' ? 7 : 0;
  if (full[0] == L'\\' && full[1] == L'\\') return after_separators(2, 2);
  return 0;
}

void hold(HANDLE directory) {
  if (walked_count < MOST_HELD) walked[walked_count++] = directory;
}

// The directory named |full| by path, as itself: the volume's root or a
// path of a form not walked.
DWORD open_volume_root(const wchar_t* full, HANDLE& out) {
  out = win_os().create_file(
      full, DIRECTORY_ACCESS | SYNCHRONIZE, DIRECTORY_SHARE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  return out == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
}

// Whether the open |directory| is a link or junction, and if so whether it
// is one that may be followed: ERROR_SUCCESS with |follow| set when it
// may, FOREIGN_LINK_ERROR when it may not, or the system's error.
DWORD link_check(HANDLE directory, bool& follow) {
  follow = false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!win_os().get_file_information_by_handle_ex(directory,
                                                   FileAttributeTagInfo, &tag,
                                                   sizeof tag))
    return GetLastError();
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      !IsReparseTagNameSurrogate(tag.ReparseTag))
    return ERROR_SUCCESS;  // a directory, or one of a cloud store
  alignas(8) unsigned char descriptor[4096];
  DWORD needed = 0;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!win_os().get_kernel_object_security(directory,
                                           OWNER_SECURITY_INFORMATION,
                                           descriptor, sizeof descriptor,
                                           &needed) ||
      !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
    return GetLastError();
  if (!may_follow_links_of(owner)) return FOREIGN_LINK_ERROR;
  follow = true;
  return ERROR_SUCCESS;
}

// Opens the directory |name| in |parent| as itself; a link or junction of
// this user, the administrators or the system is followed, one of anyone
// else's refused.
DWORD open_component(HANDLE parent, const wchar_t* name, HANDLE& out) {
  NTSTATUS status = open_relative(
      parent, name, DIRECTORY_ACCESS | READ_CONTROL, DIRECTORY_SHARE,
      FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, out);
  if (status != nt::SUCCESS) return error_of(status);
  bool follow = false;
  DWORD error = link_check(out, follow);
  if (error != ERROR_SUCCESS || !follow) {
    if (error != ERROR_SUCCESS) {
      win_os().close_handle(out);
      out = INVALID_HANDLE_VALUE;
    }
    return error;
  }
  HANDLE link = out;
  status = open_relative(parent, name, DIRECTORY_ACCESS, DIRECTORY_SHARE,
                         FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, out);
  win_os().close_handle(link);
  return status == nt::SUCCESS ? ERROR_SUCCESS : error_of(status);
}

// Holds |handle| as the root, with its final path.
DWORD take_root(HANDLE handle) {
  root.handle = handle;
  root.final_length = final_path(handle, root.final);
  return root.final_length == 0 ? GetLastError() : ERROR_SUCCESS;
}

// The current drive's root, when -C named no directory.
DWORD open_default_root() {
  wchar_t full[host::PATH_SIZE];
  DWORD length =
      win_os().get_full_path_name(L"\\", host::PATH_SIZE, full, nullptr);
  if (length == 0 || length >= host::PATH_SIZE) return GetLastError();
  HANDLE handle;
  if (DWORD error = open_volume_root(full, handle); error != ERROR_SUCCESS)
    return error;
  hold(handle);
  return take_root(handle);
}

}  // namespace

int use_as_root(const char* path) {
  if (path == nullptr) return 0;  // the working directory, as it is
  wchar_t wide[host::PATH_SIZE], full[host::PATH_SIZE];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, host::PATH_SIZE) == 0)
    return int(GetLastError());
  DWORD length =
      win_os().get_full_path_name(wide, host::PATH_SIZE, full, nullptr);
  if (length == 0 || length >= host::PATH_SIZE) return int(GetLastError());
  std::size_t from = volume_root_length(full);
  while (length > from &&
         (full[length - 1] == L'\\' || full[length - 1] == L'/'))
    full[--length] = 0;

  // The volume's root by its path, then each directory below it relative
  // to the one before, as itself.
  wchar_t first[host::PATH_SIZE];
  std::size_t first_length = from == 0 ? length : from;
  std::memcpy(first, full, first_length * sizeof(wchar_t));
  first[first_length] = 0;
  HANDLE current;
  if (DWORD error = open_volume_root(first, current); error != ERROR_SUCCESS)
    return int(error);
  hold(current);
  for (std::size_t at = first_length; at < length;) {
    std::size_t end = at;
    while (end < length && full[end] != L'\\' && full[end] != L'/') ++end;
    if (end > at) {
      wchar_t name[MAX_PATH];
      if (end - at >= MAX_PATH || walked_count == MOST_HELD)
        return ERROR_FILENAME_EXCED_RANGE;
      std::memcpy(name, full + at, (end - at) * sizeof(wchar_t));
      name[end - at] = 0;
      HANDLE next;
      if (DWORD error = open_component(current, name, next);
          error != ERROR_SUCCESS)
        return int(error);
      hold(next);
      current = next;
    }
    at = end + 1;
  }
  if (DWORD error = take_root(current); error != ERROR_SUCCESS)
    return int(error);
  // The current directory gives the drive letter where none is set.
  if (!SetCurrentDirectoryW(full))
    return int(GetLastError());
  // "D:\games\dosc" lies on drive D; a share (\\server\...) has no letter.
  wchar_t letter = full[0];
  if (length >= 2 && full[1] == L':') {
    if (letter >= L'a' && letter <= L'z') letter = wchar_t(letter - L'a' + L'A');
    if (letter >= L'A' && letter <= L'Z') {
      // A letter given by --letter is set after this and wins.
      set_drive_letter(int(letter - L'A'));
    }
  }
  return 0;
}

const held_directory* hold_directory(const char* dos_directory, DWORD& error,
                                     const char*& refused) {
  error = ERROR_SUCCESS;
  refused = nullptr;
  if (root.handle == INVALID_HANDLE_VALUE) {
    if (root_error == ERROR_SUCCESS) root_error = open_default_root();
    if (root_error == ERROR_SUCCESS && root.handle == INVALID_HANDLE_VALUE)
      root_error = ERROR_INVALID_HANDLE;
    error = root_error;
    if (error != ERROR_SUCCESS) return nullptr;
  }
  if (dos_directory[0] == 0) return &root;
  for (std::size_t i = 0; i < below_count; ++i) {
    if (!same_ascii(below[i].dos_directory, dos_directory)) continue;
    refused = below[i].refused;
    error = below[i].error;
    return refused == nullptr && error == ERROR_SUCCESS ? &below[i].held
                                                        : nullptr;
  }
  // The built-in directories are one level below the root ("\QVR").
  std::size_t length = std::strlen(dos_directory);
  if (dos_directory[0] != '\\' || std::strchr(dos_directory + 1, '\\') ||
      length >= sizeof below[0].dos_directory ||
      below_count == std::size(below)) {
    error = ERROR_BAD_PATHNAME;
    return nullptr;
  }
  wchar_t name[MAX_PATH];
  name_of(dos_directory, name);
  below_root& entry = below[below_count++];
  std::memcpy(entry.dos_directory, dos_directory, length + 1);
  entry.refused = nullptr;
  HANDLE handle;
  NTSTATUS status = open_relative(
      root.handle, name, DIRECTORY_ACCESS, DIRECTORY_SHARE, FILE_OPEN,
      FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, handle);
  entry.held.handle = INVALID_HANDLE_VALUE;
  if (status != nt::SUCCESS) {
    error = entry.error = error_of(status);
    return nullptr;
  }
  // Not a link or junction, and where the root says it is: a link that the
  // file system does not show as one (a Unix link under Wine) is followed
  // by the open, so the directory is also found by its final path.
  FILE_ATTRIBUTE_TAG_INFO tag;
  bool in = false;
  if (!win_os().get_file_information_by_handle_ex(handle, FileAttributeTagInfo,
                                                   &tag, sizeof tag)) {
    error = GetLastError();
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry.refused = reasons::OFF_THE_DRIVE;
  } else if ((error = lies_in(root, handle, in)) == ERROR_SUCCESS && !in) {
    entry.refused = reasons::OFF_THE_DRIVE;
  } else if (error == ERROR_SUCCESS) {
    entry.held.final_length = final_path(handle, entry.held.final);
    if (entry.held.final_length == 0) error = GetLastError();
  }
  entry.error = error;
  refused = entry.refused;
  if (error != ERROR_SUCCESS || refused != nullptr) {
    win_os().close_handle(handle);
    return nullptr;
  }
  entry.held.handle = handle;
  return &entry.held;
}

void name_of(const char* dos_path, wchar_t (&name)[MAX_PATH]) {
  const char* slash = std::strrchr(dos_path, '\\');
  const char* from = slash == nullptr ? dos_path : slash + 1;
  std::size_t i = 0;
  for (; from[i] != 0 && i + 1 < MAX_PATH; ++i)
    name[i] = wchar_t(static_cast<unsigned char>(from[i]));
  name[i] = 0;
}

bool directory_of(const char* dos_path, char (&directory)[host::PATH_SIZE]) {
  const char* slash = std::strrchr(dos_path, '\\');
  if (slash == nullptr || std::size_t(slash - dos_path) >= sizeof directory)
    return false;
  std::memcpy(directory, dos_path, std::size_t(slash - dos_path));
  directory[slash - dos_path] = 0;
  return true;
}

int last_system_error() { return int(GetLastError()); }

}  // namespace tessaron
