// The host beneath the streams on Windows, where DOS's own rules are the
// system's: built-in paths are used as they are, on the current drive (or
// below the directory that stands for its root); names match without regard
// to case because the file system does; the read-only attribute is the
// file's own. Every file is found and opened relative to its directory,
// held open from its first use (platform/win32/root.h). Every call goes
// through the win_os() table.
//
// The replace procedure (platform/replace.h) runs over the primitives
// here: a temporary file (platform/win32/temporary.h), flushed, and then
// put in the target's place (platform/win32/replace.h), in turn with other
// probes (platform/win32/turn.h).
#include "platform/host.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "platform/error_codes.h"
#include "platform/events.h"
#include "platform/messages.h"
#include "platform/replace_host.h"
#include "platform/win32/names.h"
#include "platform/win32/on_drive.h"
#include "platform/win32/os.h"
#include "platform/win32/nt.h"
#include "platform/win32/replace.h"
#include "platform/win32/root.h"
#include "platform/win32/security.h"
#include "platform/win32/temporary.h"
#include "platform/win32/turn.h"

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
  if (!directory_of(dos_path, names.directory) ||
      std::strlen(dos_path) >= sizeof names.target) {
    record_failure(dos_path, steps::CANNOT_CREATE, reasons::NAME_TOO_LONG);
    return false;
  }
  return true;
}

// The held directory of |dos_path|; nullptr after reporting, under |step|,
// why it cannot be used. A missing directory is reported as |missing|.
const held_directory* directory_for(const char* dos_path, const char* step,
                                    const char* missing) {
  char directory[PATH_SIZE];
  if (!directory_of(dos_path, directory)) {
    record_failure(dos_path, step, reasons::NAME_TOO_LONG);
    return nullptr;
  }
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(directory, error, refused);
  if (held != nullptr) return held;
  if (refused != nullptr)
    record_failure(dos_path, step, refused);
  else if (means_absent(int(error)))
    record_failure(dos_path, missing, ERROR_PATH_NOT_FOUND);
  else
    record_failure(dos_path, step, int(error));
  return nullptr;
}

// Why the opened source |file| is not read: a fixed reason, or the system's
// error in |error|; nullptr and ERROR_SUCCESS when it may be read. Sets
// |reopen| for a reparse point other than a link opened |as_itself|.
// The source being read, and how much of it (read, below).
struct {
  handle file;
  std::uint64_t read;
} source = {0, 0};

const char* refusal(const held_directory& directory, HANDLE file,
                    bool as_itself, bool& reopen, DWORD& error) {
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
  // A file of another name too may be someone else's, linked in here.
  FILE_STANDARD_INFO standard;
  if (!win_os().get_file_information_by_handle_ex(file, FileStandardInfo,
                                                   &standard,
                                                   sizeof standard)) {
    error = GetLastError();
    return nullptr;
  }
  if (standard.Directory) return reasons::NOT_A_REGULAR_FILE;
  if (standard.NumberOfLinks > 1) return reasons::MORE_THAN_ONE_NAME;
  // No more than a conversion can use (host.h), however sparse the file.
  if (standard.EndOfFile.QuadPart < 0 ||
      std::uint64_t(standard.EndOfFile.QuadPart) > LARGEST_SOURCE)
    return reasons::TOO_LARGE_FOR_DOS;
  // A link that the file system does not show as one (a Unix link under
  // Wine) has been followed; where it led tells.
  bool in = false;
  error = lies_in(directory, file, in);
  return error == ERROR_SUCCESS && !in ? reasons::OFF_THE_DRIVE : nullptr;
}

file_kind kind_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory
         : (attributes & NOT_A_FILE) != 0             ? file_kind::other
                                                      : file_kind::regular;
}

// look_at_target, with the existing target's handle (open to read its
// attributes and security) given in |held| when it is a regular file.
bool look_at_held_target(const char* dos_path, target_names& names,
                         name_facts& facts, HANDLE& held) {
  std::size_t length = std::strlen(dos_path);
  if (!take_directory(dos_path, names)) return false;
  std::memcpy(names.target, dos_path, length + 1);
  names.temporary[0] = 0;

  const held_directory* directory = directory_for(
      dos_path, steps::CANNOT_LOOK_UP, steps::CANNOT_CREATE);
  if (directory == nullptr) return false;
  wchar_t name[MAX_PATH];
  name_of(dos_path, name);
  found_entry found;
  if (DWORD error = look_up(directory->handle, name, found);
      error == ERROR_FILE_NOT_FOUND) {
    return true;
  } else if (error != ERROR_SUCCESS) {
    record_failure(dos_path, steps::CANNOT_LOOK_UP, int(error));
    return false;
  }

  // The entry's attributes, then the file's own, opened as itself, so that
  // a link put in its place meanwhile is not followed.
  facts.kind = kind_of(found.attributes);
  facts.read_only = (found.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (facts.kind != file_kind::regular || facts.read_only) return true;
  HANDLE file;
  NTSTATUS status = open_relative(
      directory->handle, found.name, FILE_READ_ATTRIBUTES | READ_CONTROL,
      SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
      nullptr, file);
  if (status != nt::SUCCESS) {
    DWORD error = error_of(status);
    if (error == IS_A_DIRECTORY_ERROR) {
      facts.kind = file_kind::directory;
      return true;
    }
    record_failure(dos_path, steps::CANNOT_REPLACE, int(error));
    return false;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!win_os().get_file_information_by_handle_ex(file, FileAttributeTagInfo,
                                                   &tag, sizeof tag)) {
    record_failure(dos_path, steps::CANNOT_REPLACE,
                   int(GetLastError()));
    win_os().close_handle(file);
    return false;
  }
  facts.kind = kind_of(tag.FileAttributes);
  facts.read_only = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (facts.kind == file_kind::regular && !facts.read_only) {
    HANDLE writable = INVALID_HANDLE_VALUE;
    status = open_relative(directory->handle, found.name, GENERIC_WRITE,
                           SHARE_ALL, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                           nullptr, writable);
    if (status == nt::SUCCESS) {
      win_os().close_handle(writable);
    } else if (DWORD error = error_of(status); error == ERROR_ACCESS_DENIED) {
      facts.writable = false;
    } else if (error != ERROR_SHARING_VIOLATION) {  // held: waited for later
      record_failure(dos_path, steps::CANNOT_REPLACE, int(error));
      win_os().close_handle(file);
      return false;
    }
  }
  take_spelling(names.target, found.name);
  held = file;
  return true;
}

// The existing target that the last check opened as itself (to read its
// attributes and security), and its name; held until prepare_temporary
// reads its DACL from it, or until the next target is checked.
HANDLE checked_target = INVALID_HANDLE_VALUE;
char checked_name[PATH_SIZE];

void forget_checked_target() {
  if (checked_target != INVALID_HANDLE_VALUE)
    win_os().close_handle(checked_target);
  checked_target = INVALID_HANDLE_VALUE;
}

// The handle of names.target that its check left open, now the caller's
// to close; INVALID_HANDLE_VALUE when the last check was not of it or found
// no file.
HANDLE take_checked_target(const target_names& names) {
  HANDLE target = checked_target;
  checked_target = INVALID_HANDLE_VALUE;
  if (target != INVALID_HANDLE_VALUE &&
      std::strcmp(checked_name, names.target) != 0) {
    win_os().close_handle(target);
    return INVALID_HANDLE_VALUE;
  }
  return target;
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  // A directory cannot be opened this way; a device or pipe is refused. A
  // link or junction in the source's place is opened as itself and refused;
  // another reparse point (a file of a cloud or deduplicating store) is
  // opened again through it, as its store gives its content.
  const held_directory* directory =
      directory_for(dos_path, steps::CANNOT_OPEN, steps::CANNOT_OPEN);
  if (directory == nullptr) return false;
  wchar_t name[MAX_PATH];
  name_of(dos_path, name);
  for (bool as_itself : {true, false}) {
    HANDLE file;
    NTSTATUS status = open_relative(
        directory->handle, name, GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
        FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY |
            (as_itself ? FILE_OPEN_REPARSE_POINT : 0),
        nullptr, file);
    if (status != nt::SUCCESS) {
      DWORD error = error_of(status);
      if (error == IS_A_DIRECTORY_ERROR)
        record_failure(dos_path, steps::CANNOT_OPEN,
                       reasons::NOT_A_REGULAR_FILE);
      else
        record_failure(dos_path, steps::CANNOT_OPEN, int(error));
      return false;
    }
    bool reopen = false;
    DWORD error = ERROR_SUCCESS;
    const char* refused = refusal(*directory, file, as_itself, reopen, error);
    if (refused == nullptr && error == ERROR_SUCCESS && !reopen) {
      out = reinterpret_cast<handle>(file);
      source = {out, 0};
      return true;
    }
    win_os().close_handle(file);
    if (reopen) continue;
    if (refused != nullptr)
      record_failure(dos_path, steps::CANNOT_OPEN, refused);
    else
      record_failure(dos_path, steps::CANNOT_OPEN, int(error));
    return false;
  }
  return false;
}

long read(handle file, void* buffer, std::size_t size) {
  // A source is read no further than LARGEST_SOURCE: one byte past it tells
  // a file that has grown beyond it.
  bool counted = file == source.file;
  if (counted && size > LARGEST_SOURCE - source.read)
    size = std::size_t(LARGEST_SOURCE - source.read) + 1;
  DWORD got = 0;
  if (!win_os().read_file(as_handle(file), buffer, DWORD(size), &got,
                          nullptr))
    return -1;  // the stream reports it
  if (counted) {
    source.read += got;
    if (source.read > LARGEST_SOURCE) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return -1;
    }
  }
  return long(got);
}

void close_source(handle file) {
  if (file == source.file) source = {0, 0};
  win_os().close_handle(as_handle(file));
}

// An existing target stays open until its DACL is read, or until the next
// target is looked at.
bool look_at_target(const char* dos_path, target_names& names,
                    name_facts& facts) {
  forget_checked_target();
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!look_at_held_target(dos_path, names, facts, held)) return false;
  if (held != INVALID_HANDLE_VALUE) {
    checked_target = held;
    std::memcpy(checked_name, names.target, sizeof checked_name);
  }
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

// The open temporary file that close_for_removal removed on its handle, and
// what that removal gave, for the remove_temporary that follows.
bool dropped = false;
DWORD dropped_error = ERROR_SUCCESS;

}  // namespace

void lock_directory(const char* dos_path) {
  char directory[PATH_SIZE] = "";
  const char* slash = std::strrchr(dos_path, '\\');
  std::size_t length = slash != nullptr ? std::size_t(slash - dos_path) : 0;
  if (length < sizeof directory) {
    std::memcpy(directory, dos_path, length);
    directory[length] = 0;
  }
  turn = new (turn_room) directory_turn(directory);
}

void unlock_directory() {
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

// On its own handle, relative to the held directory; a live probe's, held
// open unshared, cannot be opened for it and stays.
leftover remove_candidate(const target_names& names, const char* name,
                          candidate_judge judge, int& error) {
  return remove_leftover(names.directory, name, judge, error);
}

// While it is written, the new content is open to no one whom the old
// target keeps out; a new target gets what any new file there gets. The
// old target's DACL is read from the handle its check left open.
bool prepare_temporary(const target_names& names, bool exists) {
  secured = exists;
  HANDLE target = take_checked_target(names);
  if (!exists) {
    if (target != INVALID_HANDLE_VALUE) win_os().close_handle(target);
    return true;
  }
  DWORD error = target == INVALID_HANDLE_VALUE
                    ? DWORD(ERROR_INVALID_HANDLE)
                    : no_wider_than(target, security);
  if (target != INVALID_HANDLE_VALUE) win_os().close_handle(target);
  if (error != ERROR_SUCCESS) {
    record_failure(names.target, steps::CANNOT_CREATE, int(error));
    return false;
  }
  return true;
}

creation create_exclusive(const target_names& names, const char*, bool,
                          handle& out, int& error) {
  HANDLE file = create_unshared_temporary(
      names, secured ? &security.attributes : nullptr, error);
  if (file == INVALID_HANDLE_VALUE)
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? creation::name_taken
               : creation::failed;
  out = reinterpret_cast<handle>(file);
  return creation::made;
}

// What the drive attaches comes with the creation (the access list) and
// the placing (the named streams, the creation time and the attributes,
// which put_in_place carries over from the target it replaces).
bool give_attached(handle, const target_names&, bool) { return true; }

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
  record_failure(names.target, steps::CANNOT_SYNC, int(GetLastError()));
  return false;
}

bool close_temporary(handle file, const target_names& names) {
  if (win_os().close_handle(as_handle(file))) return true;
  record_failure(names.target, steps::CANNOT_WRITE, int(GetLastError()));
  return false;
}

// Removed on its own handle before it is closed, so that no name is looked
// up again for it.
void close_for_removal(handle file) {
  dropped_error = remove_open_file(as_handle(file));
  dropped = true;
  win_os().close_handle(as_handle(file));
}

namespace {

// The held directory of |dos_path| and its name there, without a word when
// either cannot be had.
const held_directory* quietly_held(const char* dos_path,
                                   wchar_t (&name)[MAX_PATH]) {
  char directory[PATH_SIZE];
  if (!directory_of(dos_path, directory)) return nullptr;
  DWORD error;
  const char* refused;
  name_of(dos_path, name);
  return hold_directory(directory, error, refused);
}

// The backup's held directory and name, as look_at_backup found them.
wchar_t backup_name_here[MAX_PATH];

}  // namespace

bool open_old_target(const target_names& names, handle& out) {
  wchar_t name[MAX_PATH];
  const held_directory* directory = quietly_held(names.target, name);
  HANDLE file;
  if (directory == nullptr ||
      open_relative(directory->handle, name, GENERIC_READ, SHARE_ALL,
                    FILE_OPEN,
                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                    nullptr, file) != nt::SUCCESS)
    return false;
  out = reinterpret_cast<handle>(file);
  return true;
}

// Only read: a failed close loses nothing.
bool close_old_target(const target_names&, handle file) {
  win_os().close_handle(as_handle(file));
  return true;
}

// A replaced target keeps its hidden, system and not-indexed attributes
// and gets the archive attribute (platform/win32/replace.cc): one that has
// it already has what a replacement would.
bool has_all_a_replacement_gets(const target_names& names) {
  wchar_t name[MAX_PATH];
  const held_directory* directory = quietly_held(names.target, name);
  found_entry found;
  return directory != nullptr &&
         look_up(directory->handle, name, found) == ERROR_SUCCESS &&
         (found.attributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
}

bool look_at_backup(const char* backup_dos_path, target_names& names,
                    name_facts& facts) {
  std::size_t length = std::strlen(backup_dos_path);
  if (length >= sizeof names.backup) {
    record_failure(backup_dos_path, steps::CANNOT_BACKUP,
                   reasons::NAME_TOO_LONG);
    return false;
  }
  std::memcpy(names.backup, backup_dos_path, length + 1);
  const held_directory* directory = directory_for(
      backup_dos_path, steps::CANNOT_BACKUP, steps::CANNOT_BACKUP);
  if (directory == nullptr) return false;
  name_of(backup_dos_path, backup_name_here);
  found_entry found;
  DWORD error = look_up(directory->handle, backup_name_here, found);
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != ERROR_SUCCESS) {
    record_failure(names.backup, steps::CANNOT_BACKUP, int(error));
    return false;
  }
  take_spelling(names.backup, found.name);
  facts.kind = kind_of(found.attributes);
  facts.read_only = (found.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

// A second name of the old target, made on its handle relative to the held
// directory before anything else: the target keeps its name all along, and
// the backup is the very file, with its access list, streams, attributes
// and times. A file system without links (FAT) refuses it, and the
// conversion then fails with the cause.
backup_made keep_backup(const target_names& names) {
  wchar_t name[MAX_PATH];
  const held_directory* directory = quietly_held(names.target, name);
  HANDLE file;
  NTSTATUS status =
      directory == nullptr
          ? NTSTATUS(0xC0000034L)  // STATUS_OBJECT_NAME_NOT_FOUND
          : open_relative(directory->handle, name, FILE_READ_ATTRIBUTES,
                          SHARE_ALL, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                          nullptr, file);
  if (status == nt::SUCCESS) {
    nt::rename_information link = {};
    std::size_t length = std::wcslen(backup_name_here);
    link.root_directory = directory->handle;
    link.name_length = ULONG(length * sizeof(wchar_t));
    std::memcpy(link.name, backup_name_here, length * sizeof(wchar_t));
    IO_STATUS_BLOCK io;
    status = win_os().nt_set_information_file(
        file, &io, &link,
        ULONG(offsetof(nt::rename_information, name) + link.name_length),
        FileLinkInformation);
    win_os().close_handle(file);
  }
  if (status == nt::SUCCESS) return backup_made::linked;
  record_failure(names.backup, steps::CANNOT_BACKUP,
                        int(error_of(status)));
  return backup_made::failed;
}

// Never asked for: keep_backup makes no copy here.
bool put_backup(const target_names& names) {
  record_failure(names.backup, steps::CANNOT_BACKUP,
                 ERROR_NOT_SUPPORTED);
  return false;
}

placed put_in_place(const target_names& names, bool, bool) {
  return tessaron::replace_target_file(names);
}

// A dropped file is gone already, unless its removal failed; a closed one
// is opened again as itself, relative to its held directory, and removed on
// that handle.
int remove_temporary(const target_names& names) {
  bool was_dropped = dropped;
  dropped = false;
  if (was_dropped && dropped_error == ERROR_SUCCESS) return 0;
  return int(tessaron::remove_closed_temporary(names));
}

}  // namespace tessaron::host
