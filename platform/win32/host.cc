// The host beneath the streams and the console on Windows, where DOS's own
// rules are the system's: built-in paths are used as they are, on the
// current drive; names match without regard to case because the file system
// does; the read-only attribute is the file's own. A target's new content is
// written to a temporary file held open unshared, flushed, and then put in
// place: over an existing target by ReplaceFileW, which keeps what the system
// attaches to the file (attributes, ACL, creation time, streams), and as a
// new target by MoveFileExW with write-through. Every call goes through the
// win_os() table.
#include "platform/host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "platform/cp437.h"
#include "platform/diagnostic.h"
#include "platform/messages.h"
#include "platform/temporary_name.h"
#include "platform/win32/os.h"
#include "platform/win32/wide.h"

namespace tessaron::host {

namespace {

// A target that someone holds for a moment (a virus scanner, an indexer) is
// tried again after each of these waits: about a second in all.
constexpr DWORD REPLACE_WAITS[] = {50, 100, 200, 300, 350};

// The attributes that a replaced target keeps. The archive bit is set, as
// DOS sets it on every file written, so that a backup sees the change.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_REPARSE_POINT |
                             FILE_ATTRIBUTE_DEVICE;

// Longer than any other probe's turn takes: its writes are done by then.
constexpr DWORD TURN_WAIT = 30000;

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;


HANDLE as_handle(handle file) { return reinterpret_cast<HANDLE>(file); }

bool write_all(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
    DWORD put = 0;
    // A failed write is reported by the stream, which knows the file.
    if (!win_os().write_file(file, data, chunk, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - 0x20 : c; }

// A temporary file's name in any case, as the file system gives it.
bool is_temporary_name(const wchar_t* name) {
  char narrow[TEMPORARY_NAME_SIZE];
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i + 1 >= sizeof narrow || name[i] >= 0x80) return false;
    narrow[i] = char(name[i]);
  }
  narrow[i] = 0;
  return tessaron::is_temporary_name(narrow, true);
}

// |directory| + "\" + |name|, or false when it does not fit.
bool join(const char* directory, const wchar_t* name,
          wchar_t (&path)[PATH_SIZE]) {
  std::size_t length = 0;
  for (; directory[length] != 0; ++length) {
    if (length + 1 >= PATH_SIZE) return false;
    path[length] = wchar_t(static_cast<unsigned char>(directory[length]));
  }
  std::size_t name_length = std::wcslen(name);
  if (length + 1 + name_length >= PATH_SIZE) return false;
  path[length++] = L'\\';
  std::memcpy(path + length, name, (name_length + 1) * sizeof(wchar_t));
  return true;
}

// Removes what runs killed outright left in |directory|: files named as
// temporary files. The one that a live probe is writing is held open
// unshared, so its removal fails with a sharing violation and it stays.
void remove_leftovers(const char* directory) {
  wchar_t pattern[PATH_SIZE];
  if (!join(directory, L"TP??????.$$$", pattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE search = win_os().find_first_file(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    wchar_t path[PATH_SIZE];
    if ((found.dwFileAttributes & (NOT_A_FILE | FILE_ATTRIBUTE_READONLY)) ==
            0 &&
        is_temporary_name(found.cFileName) &&
        join(directory, found.cFileName, path))
      win_os().delete_file(path);
  } while (win_os().find_next_file(search, &found));
  win_os().find_close(search);
}

// The file name of |path| (after its last backslash) becomes |spelling|
// when that is the same ASCII name in another case: a replaced target keeps
// the spelling that it has on the drive.
void take_spelling(char* path, const wchar_t* spelling) {
  char* name = std::strrchr(path, '\\') + 1;
  std::size_t length = std::strlen(name);
  if (std::wcslen(spelling) != length) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (spelling[i] >= 0x80 ||
        upper(spelling[i]) != upper(wchar_t(static_cast<unsigned char>(name[i]))))
      return;
  }
  for (std::size_t i = 0; i < length; ++i) name[i] = char(spelling[i]);
}

bool full_path(const char* dos_path, wchar_t (&full)[PATH_SIZE]) {
  DWORD length = win_os().get_full_path_name(wide_path(dos_path).text,
                                             PATH_SIZE, full, nullptr);
  return length > 0 && length < PATH_SIZE;
}

bool may_retry(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Replaces the existing |target| by |temporary|, waiting a little for a
// target that someone else holds. Reports and gives the error on failure.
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
    if (!may_retry(error) || attempt == std::size(REPLACE_WAITS)) break;
    // While it waits, the temporary file is held unshared again, so that
    // another probe does not take it for a leftover.
    HANDLE kept = win_os().create_file(temporary, GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    win_os().sleep(REPLACE_WAITS[attempt]);
    if (kept != INVALID_HANDLE_VALUE) win_os().close_handle(kept);
  }
  // Without a backup name, ReplaceFileW may fail after the old target is
  // gone, with the new content still under the temporary name: the new
  // content then takes the target's place, as a new target would.
  if (win_os().get_file_attributes(target) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND &&
      win_os().get_file_attributes(temporary) != INVALID_FILE_ATTRIBUTES &&
      win_os().move_file_ex(temporary, target, MOVEFILE_WRITE_THROUGH))
    return true;
  return false;
}

// Probes on one machine take turns, directory by directory, at the two steps
// that could disturb another: removing leftovers, and putting a target in
// place. Between closing its temporary file and that file's taking the
// target's place no one holds it, so a cleaner could take it for a
// leftover; and Wine's ReplaceFileW removes the old target before it moves
// the new one in. Without the turn (no name, a failed wait) the probe goes
// on alone.
class directory_turn {
 public:
  explicit directory_turn(const char* directory) {
    wchar_t full[PATH_SIZE];
    if (!full_path(directory, full)) return;
    // The name stands for the directory, without regard to case.
    unsigned long long hash = 14695981039346656037ull;
    for (const wchar_t* c = full; *c != 0; ++c) {
      hash ^= static_cast<unsigned long long>(upper(*c));
      hash *= 1099511628211ull;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\tessaron-probe-%016llx", hash);
    mutex_ = win_os().create_mutex(nullptr, FALSE, name);
    if (mutex_ == nullptr) return;
    DWORD waited = win_os().wait_for_single_object(mutex_, TURN_WAIT);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      win_os().close_handle(mutex_);
      mutex_ = nullptr;
    }
  }
  ~directory_turn() {
    if (mutex_ == nullptr) return;
    win_os().release_mutex(mutex_);
    win_os().close_handle(mutex_);
  }
  directory_turn(const directory_turn&) = delete;
  directory_turn& operator=(const directory_turn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

// Puts the flushed and closed temporary file in the target's place.
bool commit(const target_names& names) {
  wchar_t temporary[PATH_SIZE], target[PATH_SIZE];
  // ReplaceFileW needs full paths.
  if (!full_path(names.temporary, temporary) ||
      !full_path(names.target, target)) {
    report_system_failure(names.target, steps::CANNOT_REPLACE, int(GetLastError()));
    return false;
  }
  for (int pass = 0; pass < 2; ++pass) {
    DWORD attributes = win_os().get_file_attributes(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) {
        report_system_failure(names.target, steps::CANNOT_LOOK_UP, int(error));
        return false;
      }
      if (win_os().move_file_ex(temporary, target, MOVEFILE_WRITE_THROUGH))
        return true;
      error = GetLastError();
      // Another probe put a target there meanwhile: replace it instead.
      if (pass == 0 &&
          (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        continue;
      report_system_failure(names.target, steps::CANNOT_REPLACE, int(error));
      return false;
    }
    // ReplaceFileW does not carry every attribute over (Wine drops the
    // hidden one), so the replacement has them before it takes the place.
    if (!win_os().set_file_attributes(
            temporary,
            (attributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE)) {
      report_system_failure(names.target, steps::CANNOT_REPLACE,
                            int(GetLastError()));
      return false;
    }
    DWORD error;
    if (replace(target, temporary, error)) return true;
    report_system_failure(names.target, steps::CANNOT_REPLACE, int(error));
    return false;
  }
  return false;
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  // A directory cannot be opened this way; a device or pipe is refused.
  wide_path name(dos_path);
  HANDLE file = win_os().create_file(
      name.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = win_os().get_file_attributes(name.text);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      report_failure(dos_path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    else
      report_system_failure(dos_path, steps::CANNOT_OPEN, int(error));
    return false;
  }
  SetLastError(NO_ERROR);
  DWORD type = win_os().get_file_type(file);
  if (type != FILE_TYPE_DISK) {
    DWORD error = GetLastError();
    if (type == FILE_TYPE_UNKNOWN && error != NO_ERROR)
      report_system_failure(dos_path, steps::CANNOT_OPEN, int(error));
    else
      report_failure(dos_path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    win_os().close_handle(file);
    return false;
  }
  out = reinterpret_cast<handle>(file);
  return true;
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
  const char* slash = std::strrchr(dos_path, '\\');
  if (length >= sizeof names.target || slash == nullptr) {
    report_failure(dos_path, steps::CANNOT_CREATE, reasons::NAME_TOO_LONG);
    return false;
  }
  std::memcpy(names.target, dos_path, length + 1);
  std::size_t dir_length = std::size_t(slash - dos_path);
  std::memcpy(names.directory, dos_path, dir_length);
  names.directory[dir_length] = 0;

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

bool create_target(const char* dos_path, target_names& names, handle& out) {
  {
    // In turn, so that the check does not meet another probe's replacement
    // half done.
    std::size_t length = std::strlen(dos_path);
    const char* slash = std::strrchr(dos_path, '\\');
    if (slash == nullptr || length >= sizeof names.directory) {
      report_failure(dos_path, steps::CANNOT_CREATE, reasons::NAME_TOO_LONG);
      return false;
    }
    std::memcpy(names.directory, dos_path, std::size_t(slash - dos_path));
    names.directory[slash - dos_path] = 0;
    directory_turn turn(names.directory);
    bool exists = false;
    if (!check_target(dos_path, names, exists)) return false;
    remove_leftovers(names.directory);
  }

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
      report_failure(names.target, steps::CANNOT_CREATE, reasons::NAME_TOO_LONG);
      return false;
    }
    // Unshared while it is written, so that no other probe removes it.
    HANDLE file = win_os().create_file(wide_path(names.temporary).text,
                                       GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      out = reinterpret_cast<handle>(file);
      return true;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  report_system_failure(names.target, steps::CANNOT_CREATE, int(error));
  return false;
}

bool write(handle file, const void* data, std::size_t size) {
  return write_all(as_handle(file), static_cast<const unsigned char*>(data),
                   size);
}

bool finish_target(handle file, const target_names& names) {
  bool done = false;
  if (!win_os().flush_file_buffers(as_handle(file))) {
    report_system_failure(names.target, steps::CANNOT_SYNC, int(GetLastError()));
    win_os().close_handle(as_handle(file));
  } else {
    directory_turn turn(names.directory);
    if (!win_os().close_handle(as_handle(file)))
      report_system_failure(names.target, steps::CANNOT_WRITE, int(GetLastError()));
    else
      done = commit(names);
  }
  if (!done) win_os().delete_file(wide_path(names.temporary).text);
  return done;
}

void abandon_target(handle file, const target_names& names) {
  win_os().close_handle(as_handle(file));
  win_os().delete_file(wide_path(names.temporary).text);
}

void write_console(const unsigned char* bytes, std::size_t size) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(out, &mode)) {  // a pipe or a file: the bytes as they are
    while (size > 0) {
      DWORD put = 0;
      if (!WriteFile(out, bytes, DWORD(size), &put, nullptr) || put == 0)
        return;
      bytes += put;
      size -= put;
    }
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
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD put = 0;
  while (size > 0 && WriteFile(error, bytes, DWORD(size), &put, nullptr) &&
         put > 0) {
    bytes += put;
    size -= put;
  }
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

// Nothing to set up: Windows has no signals that end the probe midway, and
// its standard handles need no stand-ins.
void start_process() {}

}  // namespace tessaron::host
