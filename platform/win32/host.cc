// The host beneath the streams on Windows, where DOS's own rules are the
// system's: built-in paths are used as they are, on the current drive (or
// below the directory that stands for its root); names match without regard
// to case because the file system does; the read-only attribute is the
// file's own. Every call goes through the win_os() table.
//
// The replace procedure (platform/replace.h) runs over the primitives
// here: a temporary file (platform/win32/temporary.h), flushed, and then
// put in the target's place (platform/win32/replace.h), in turn with other
// probes (platform/win32/turn.h).
#include "platform/host.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/replace_host.h"
#include "platform/win32/names.h"
#include "platform/win32/on_drive.h"
#include "platform/win32/os.h"
#include "platform/win32/replace.h"
#include "platform/win32/security.h"
#include "platform/win32/temporary.h"
#include "platform/win32/turn.h"
#include "platform/win32/wide.h"

namespace tessaron::host {

namespace {

constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_REPARSE_POINT |
                             FILE_ATTRIBUTE_DEVICE;

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE as_handle(handle file) { return reinterpret_cast<HANDLE>(file); }

// Sets names.directory from |dos_path|; false, reported, when it does not
// fit or there is none.
bool take_directory(const char* dos_path, target_names& names) {
  std::size_t length = std::strlen(dos_path);
  const char* slash = std::strrchr(dos_path, '\\');
  if (slash == nullptr || length >= sizeof names.directory) {
    report_failure(dos_path, steps::CANNOT_CREATE, reasons::NAME_TOO_LONG);
    return false;
  }
  std::memcpy(names.directory, dos_path, std::size_t(slash - dos_path));
  names.directory[slash - dos_path] = 0;
  return true;
}

// Why the opened source |file| is not read: a fixed reason, or the system's
// error in |error|; nullptr and ERROR_SUCCESS when it may be read. Sets
// |reopen| for a reparse point other than a link opened |as_itself|.
const char* refusal(HANDLE file, bool as_itself, bool& reopen, DWORD& error) {
  SetLastError(NO_ERROR);
  DWORD type = win_os().get_file_type(file);
  if (type != FILE_TYPE_DISK) {
    error = GetLastError();
    if (type != FILE_TYPE_UNKNOWN || error == NO_ERROR) {
      error = ERROR_SUCCESS;
      return reasons::NOT_A_REGULAR_FILE;
    }
    return nullptr;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!win_os().get_file_information_by_handle_ex(file, FileAttributeTagInfo,
                                                   &tag, sizeof tag)) {
    error = GetLastError();
    return nullptr;
  }
  if (as_itself && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (IsReparseTagNameSurrogate(tag.ReparseTag))
      return reasons::NOT_A_REGULAR_FILE;
    reopen = true;
    return nullptr;
  }
  // A directory on the way may be a link or junction to elsewhere.
  bool on = false;
  error = lies_on_drive(file, on);
  return error == ERROR_SUCCESS && !on ? reasons::OFF_THE_DRIVE : nullptr;
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  // A directory cannot be opened this way; a device or pipe is refused. A
  // link or junction in the source's place is opened as itself and refused;
  // another reparse point (a file of a cloud or deduplicating store) is
  // opened again through it, as its store gives its content.
  wide_path name(dos_path);
  for (bool as_itself : {true, false}) {
    HANDLE file = win_os().create_file(
        name.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN |
            (as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      DWORD attributes = win_os().get_file_attributes(name.text);
      if (error == ERROR_ACCESS_DENIED &&
          attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        report_failure(dos_path, steps::CANNOT_OPEN,
                       reasons::NOT_A_REGULAR_FILE);
      else
        report_system_failure(dos_path, steps::CANNOT_OPEN, int(error));
      return false;
    }
    bool reopen = false;
    DWORD error = ERROR_SUCCESS;
    const char* refused = refusal(file, as_itself, reopen, error);
    if (refused == nullptr && error == ERROR_SUCCESS && !reopen) {
      out = reinterpret_cast<handle>(file);
      return true;
    }
    win_os().close_handle(file);
    if (reopen) continue;
    if (refused != nullptr)
      report_failure(dos_path, steps::CANNOT_OPEN, refused);
    else
      report_system_failure(dos_path, steps::CANNOT_OPEN, int(error));
    return false;
  }
  return false;
}

long read(handle file, void* buffer, std::size_t size) {
  DWORD got = 0;
  if (!win_os().read_file(as_handle(file), buffer, DWORD(size), &got,
                          nullptr))
    return -1;  // the stream reports it
  return long(got);
}

void close_source(handle file) { win_os().close_handle(as_handle(file)); }

bool check_target(const char* dos_path, target_names& names, bool& exists) {
  std::size_t length = std::strlen(dos_path);
  if (!take_directory(dos_path, names)) return false;
  std::memcpy(names.target, dos_path, length + 1);

  WIN32_FIND_DATAW found;
  wide_path name(dos_path);
  HANDLE search = win_os().find_first_file(name.text, &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A missing target needs its directory.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      exists = false;
      return true;
    }
    report_system_failure(dos_path,
                          error == ERROR_PATH_NOT_FOUND ? steps::CANNOT_CREATE
                                                        : steps::CANNOT_LOOK_UP,
                          int(error));
    return false;
  }
  win_os().find_close(search);

  // An existing target must be a plain file without the read-only
  // attribute, which this user could open for writing in place.
  if (found.dwFileAttributes & NOT_A_FILE) {
    report_failure(dos_path, steps::CANNOT_REPLACE, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    report_failure(dos_path, steps::CANNOT_REPLACE, reasons::READ_ONLY);
    return false;
  }
  HANDLE file = win_os().create_file(name.text, GENERIC_WRITE, SHARE_ALL,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    win_os().close_handle(file);
  } else if (DWORD error = GetLastError(); error == ERROR_ACCESS_DENIED) {
    report_failure(dos_path, steps::CANNOT_REPLACE, reasons::NOT_WRITABLE);
    return false;
  } else if (error != ERROR_SHARING_VIOLATION) {  // held: waited for later
    report_system_failure(dos_path, steps::CANNOT_REPLACE, int(error));
    return false;
  }
  take_spelling(names.target, found.cFileName);
  exists = true;
  return true;
}

// The procedure's primitives (platform/replace_host.h).

namespace {

// The turn being held, built in place (a turn is a named mutex, held while
// its object lives).
alignas(directory_turn) unsigned char turn_room[sizeof(directory_turn)];
directory_turn* turn = nullptr;

// What a temporary file that replaces a target gets from its creation.
file_security security;
bool secured = false;

}  // namespace

void begin_turn(const char* dos_path) {
  char directory[PATH_SIZE] = "";
  const char* slash = std::strrchr(dos_path, '\\');
  std::size_t length = slash != nullptr ? std::size_t(slash - dos_path) : 0;
  if (length < sizeof directory) {
    std::memcpy(directory, dos_path, length);
    directory[length] = 0;
  }
  turn = new (turn_room) directory_turn(directory);
}

void end_turn() {
  if (turn != nullptr) turn->~directory_turn();
  turn = nullptr;
}

// The digits start from the process and the time, so that two probes on
// one drive seldom try the same name; a clash takes the next.
std::uint32_t temporary_seed() {
  return (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
}

void list_candidates(const target_names& names, candidate_visitor each,
                     void* context) {
  list_leftovers(names.directory, each, context);
}

// The file system folds case.
bool folds_case(const target_names&, const char*) { return true; }

leftover remove_candidate(const target_names& names, const char* name,
                          int& error) {
  // The one that a live probe is writing is held open unshared, so its
  // removal fails with a sharing violation and it stays.
  wchar_t path[PATH_SIZE];
  if (!join(names.directory, wide_path(name).text, path))
    return leftover::not_ours;
  if (win_os().delete_file(path)) return leftover::removed;
  error = int(GetLastError());
  if (error == ERROR_SHARING_VIOLATION) return leftover::in_use;
  if (error == ERROR_FILE_NOT_FOUND) return leftover::not_ours;
  return leftover::failed;
}

// While it is written, the new content is open to no one whom the old
// target keeps out; a new target gets what any new file there gets.
bool prepare_temporary(const target_names& names, bool exists) {
  secured = exists;
  if (!exists) return true;
  if (DWORD error = no_wider_than(wide_path(names.target).text, security);
      error != ERROR_SUCCESS) {
    report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
    return false;
  }
  return true;
}

creation create_exclusive(const target_names& names, const char*, bool,
                          handle& out, int& error) {
  HANDLE file =
      create_temporary(names, secured ? &security.attributes : nullptr, error);
  if (file == INVALID_HANDLE_VALUE)
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? creation::name_taken
               : creation::failed;
  out = reinterpret_cast<handle>(file);
  return creation::made;
}

// What the drive attaches comes with the creation (the access list) and
// the placing (the attributes, ReplaceFileW's streams and times).
bool copy_attached(handle, const target_names&, bool) { return true; }

// A failed write is reported by the stream, which knows the file.
bool write(handle file, const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
    DWORD put = 0;
    if (!win_os().write_file(as_handle(file), bytes, chunk, &put, nullptr))
      return false;
    if (put == 0) {  // nothing taken: no way on
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += put;
    size -= put;
  }
  return true;
}

bool commit(handle file, const target_names& names) {
  if (win_os().flush_file_buffers(as_handle(file))) return true;
  report_system_failure(names.target, steps::CANNOT_SYNC, int(GetLastError()));
  return false;
}

bool close_temporary(handle file, const target_names& names) {
  if (win_os().close_handle(as_handle(file))) return true;
  report_system_failure(names.target, steps::CANNOT_WRITE, int(GetLastError()));
  return false;
}

void drop_temporary(handle file) { win_os().close_handle(as_handle(file)); }

placed put_in_place(const target_names& names, bool) {
  return tessaron::put_in_place(names);
}

int remove_temporary(const target_names& names) {
  if (win_os().delete_file(wide_path(names.temporary).text)) return 0;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND ? 0 : int(error);
}

}  // namespace tessaron::host
