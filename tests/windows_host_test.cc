// The Windows host under Wine. Each run of the probe is a child process (this
// program again, with --child) on drive T:, which tests/support/wine_drive.sh
// maps to a scratch directory, or on the same directory as the network path
// \\tessaron\drive, which has no drive letter. The child runs run_probe()
// with verbose diagnostics on and the win_os() table replaced, so that any
// single call fails, transfers come short, or the target seems held; the
// plan and what the calls saw are shared with the parent through a named
// file mapping.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/host.h"
#include "platform/temporary_name.h"
#include "platform/win32/nt.h"
#include "platform/win32/interrupt.h"
#include "platform/win32/os.h"
#include "probe/probe.h"
#include "tests/support/pattern.h"
#include "tests/support/report_texts.h"
#include "tests/support/verbose.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts

const std::wstring DRIVE = L"T:\\";
const std::wstring SHARE = L"\\\\tessaron\\drive\\";

enum class misbehave { fail, shorten };

struct fault_plan {
  long target;  // the counted call that misbehaves; 0 for none
  misbehave how;
  bool persistent;  // and every counted call after it, as a failing disk
  long failures;    // counted calls that misbehaved
  long busy_replaces;  // this many replacements first find the target held
  long calls;          // calls counted
  char failed_call[40];
  bool may_pass;  // the failed call need not fail the conversion
  DWORD slept;    // milliseconds of waiting asked for
  DWORD longest_turn_wait;  // the longest wait for a turn asked for
  long replaces;  // renames over a target
  // Asked of newer systems first: renames and removals that take the name
  // at once (POSIX semantics), whatever Wine then answers.
  int posix_renames, posix_removals;
  HANDLE temporaries[16];
  int temporary_count;
  bool temporary_removable;  // another process could remove one being written
  int temporaries_made;
  bool deny_writing;  // opening an existing file for writing is denied
  bool refuse_global;  // the Global namespace refuses a mutex
  wchar_t turn_name[64];  // the last mutex made
  char turn_dacl[128];    // the DACL it was asked with, as SDDL
  bool turn_labelled_medium;  // and its label
  bool deny_security;  // no file's security descriptor can be read
  wchar_t temporary_name[MAX_PATH];  // of the first temporary file
  char temporary_dacl[512];  // its DACL at its first write, as SDDL
  wchar_t link_name[32];  // a source of this name is a reparse point
  DWORD link_tag;         // of this kind
  HANDLE link;            // opened as itself
  HANDLE leftover;        // the last file opened for its removal
  bool link_followed;     // opened through it
  bool temporary_off_drive;  // a temporary file seems to lie elsewhere
  wchar_t undeletable[16];   // a file of this name cannot be deleted
  int removals_refused;  // of such a file: this many, then no more; 0: all
  int refused;           // removals refused so far
  bool flush_fails;      // every flush fails
  bool removed_while_open;  // a removal asked of a temporary file still open
                            // from its creation
  int letter;  // the drive letter written, as --letter gives it; -1: the drive's
  char root_option[MAX_PATH];  // given as -C DIR; empty: none
  wchar_t junction[32];  // a directory of this name is a junction
  char junction_owner[80];  // owned by this SID, as text
  HANDLE junction_handle;   // opened as itself
  bool target_streams;  // an existing target has the named stream ":mark"
  // The first write to a temporary file waits, |paused| set, until
  // |resumed|: the run is then between its turns.
  bool pause_in_write;
  volatile LONG paused, resumed;
  // At the first write to a temporary file, Ctrl-C comes, as Windows
  // delivers it: the console's handler, in a thread of its own.
  bool break_in_write;
  volatile LONG broken;
  // A DACL asked of any file is answered with this one (SDDL), where Wine
  // keeps none of its own; and the DACL the first temporary file was
  // created with, as SDDL.
  char given_dacl[256];
  char created_dacl[512];
  wchar_t stream_from[MAX_PATH], stream_to[MAX_PATH];  // opened relative to
  // Directory entries of these names show no archive attribute.
  bool unarchived_targets;
  // EZUSEROP.LD4 cannot be opened at all (as for an ACL that keeps this
  // user from even its attributes).
  bool options_unopenable;
  // Before the first rename to a name that is not to be replaced, a hidden
  // file of that name appears, as another probe's target would.
  bool target_appears;
  DWORD basic_attributes;  // the last attributes set on a handle
};
fault_plan* plan;

bool hit(const char* name, bool may_pass = false) {
  ++plan->calls;
  if (plan->target == 0 || plan->calls < plan->target ||
      (plan->calls > plan->target && !plan->persistent))
    return false;
  if (plan->failures++ == 0) {
    std::snprintf(plan->failed_call, sizeof plan->failed_call, "%s", name);
    plan->may_pass = may_pass;
  }
  return plan->how == misbehave::fail;
}

bool shortened() {
  return plan->calls == plan->target && plan->how == misbehave::shorten;
}

// Whether |file| is an open temporary file; closing it forgets it, since
// its handle value may be given again.
bool close_temporary(HANDLE file) {
  for (int i = 0; i < plan->temporary_count; ++i) {
    if (plan->temporaries[i] != file) continue;
    plan->temporaries[i] = plan->temporaries[--plan->temporary_count];
    return true;
  }
  return false;
}

template <typename T>
T failing(T result, DWORD error) {
  SetLastError(error);
  return result;
}

// The drive's root, opened by its path.
HANDLE WINAPI fake_create_file(LPCWSTR name, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags,
                               HANDLE template_file) {
  if (hit("create_file")) return failing(INVALID_HANDLE_VALUE, ERROR_GEN_FAILURE);
  return real_win_os().create_file(name, access, share, security, disposition,
                                   flags, template_file);
}

// The handles that read an old target to compare it with the new content,
// opened for reading with every sharing (a source is opened without
// FILE_SHARE_DELETE): a failure there is a difference, and the target is
// replaced as it would be without the comparing.
HANDLE compared_handles[16];

bool compares(ACCESS_MASK access, ULONG share, ULONG disposition) {
  return (access & ~SYNCHRONIZE) == GENERIC_READ &&
         disposition == FILE_OPEN &&
         share == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

bool is_compared(HANDLE file) {
  for (HANDLE h : compared_handles)
    if (h == file) return true;
  return false;
}

// Every file and directory below the root, opened relative to a held one.
NTSTATUS NTAPI fake_nt_create_file(PHANDLE file, ACCESS_MASK access,
                                   POBJECT_ATTRIBUTES object,
                                   PIO_STATUS_BLOCK status,
                                   PLARGE_INTEGER allocation, ULONG attributes,
                                   ULONG share, ULONG disposition,
                                   ULONG options, PVOID ea, ULONG ea_length) {
  std::wstring name(object->ObjectName->Buffer,
                    object->ObjectName->Length / sizeof(wchar_t));
  // Failing the look at whether someone holds the target only skips it; a
  // leftover that cannot be opened stays.
  bool leftover = share == 0 && (access & DELETE) && disposition == FILE_OPEN &&
                  (options & FILE_OPEN_REPARSE_POINT);
  // The existence test counts a failed open as a file, which is then
  // opened again.
  bool existence = access == (FILE_READ_ATTRIBUTES | SYNCHRONIZE) &&
                   (options & FILE_NON_DIRECTORY_FILE) == 0;
  // A directory opened again for a search: for leftovers, it may fail.
  bool search = name.empty() && (access & FILE_LIST_DIRECTORY) &&
                (options & FILE_DIRECTORY_FILE);
  if (hit("nt_create_file", (access & ~SYNCHRONIZE) == DELETE || leftover ||
                                existence || search ||
                                compares(access, share, disposition)))
    return NTSTATUS(0xC0000001L);  // STATUS_UNSUCCESSFUL
  if (plan->options_unopenable && _wcsicmp(name.c_str(), L"EZUSEROP.LD4") == 0)
    return NTSTATUS(0xC0000022L);  // STATUS_ACCESS_DENIED
  // As for a file whose ACL does not let this user write it.
  if (plan->deny_writing && (access & GENERIC_WRITE) &&
      disposition == FILE_OPEN)
    return NTSTATUS(0xC0000022L);  // STATUS_ACCESS_DENIED
  if (plan->target_streams && !name.empty() && name[0] == L':') {
    // A named stream of the file opened as RootDirectory, which Wine does
    // not have: served by the scratch files stream.src and stream.dst.
    wchar_t* relative_to =
        disposition == FILE_CREATE ? plan->stream_to : plan->stream_from;
    if (relative_to[0] == 0)
      GetFinalPathNameByHandleW(object->RootDirectory, relative_to, MAX_PATH,
                                0);
    *file = CreateFileW(
        disposition == FILE_CREATE ? L"T:\\stream.dst" : L"T:\\stream.src",
        access, share, nullptr,
        disposition == FILE_CREATE ? CREATE_ALWAYS : OPEN_EXISTING, 0,
        nullptr);
    return *file == INVALID_HANDLE_VALUE ? NTSTATUS(0xC0000034L) : 0;
  }
  NTSTATUS result = real_win_os().nt_create_file(
      file, access, object, status, allocation, attributes, share,
      disposition, options, ea, ea_length);
  if (result != 0) return result;
  if (compares(access, share, disposition)) {
    static std::size_t next = 0;
    compared_handles[next++ % std::size(compared_handles)] = *file;
  }
  if (leftover) plan->leftover = *file;
  if (plan->junction[0] != 0 && (options & FILE_OPEN_REPARSE_POINT) &&
      (options & FILE_DIRECTORY_FILE) &&
      _wcsicmp(name.c_str(), plan->junction) == 0)
    plan->junction_handle = *file;
  const wchar_t* link = std::wcsrchr(plan->link_name, L'\\');
  if (link != nullptr && _wcsicmp(name.c_str(), link + 1) == 0) {
    if (options & FILE_OPEN_REPARSE_POINT)
      plan->link = *file;
    else
      plan->link_followed = true;
  }
  if (disposition == FILE_CREATE && plan->temporary_count < 16) {
    plan->temporaries[plan->temporary_count++] = *file;
    if (plan->temporaries_made++ == 0) {
      char* text = nullptr;
      if (object->SecurityDescriptor != nullptr &&
          ConvertSecurityDescriptorToStringSecurityDescriptorA(
              object->SecurityDescriptor, SDDL_REVISION_1,
              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        std::snprintf(plan->created_dacl, sizeof plan->created_dacl, "%s",
                      text);
        LocalFree(text);
      }
      std::wstring path = L"\\QVR\\" + name;
      std::wcsncpy(plan->temporary_name, path.c_str(), MAX_PATH - 1);
    }
    // What a cleaning probe would try; it must fail while the file is open.
    HANDLE other;
    IO_STATUS_BLOCK io;
    if (real_win_os().nt_create_file(&other, DELETE | SYNCHRONIZE, object, &io,
                                     nullptr, 0, 0, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE, nullptr,
                                     0) == 0) {
      plan->temporary_removable = true;
      CloseHandle(other);
    }
  }
  return result;
}

BOOL WINAPI fake_read_file(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                           LPOVERLAPPED overlapped) {
  if (hit("read_file", is_compared(file)))
    return failing(FALSE, ERROR_READ_FAULT);
  if (shortened() && size > 1) size = 1;
  return real_win_os().read_file(file, buffer, size, got, overlapped);
}

// Who may open the first temporary file while it is written.
void look_at_temporary_dacl(HANDLE file) {
  if (plan->temporary_dacl[0] != 0 || plan->temporary_count == 0 ||
      plan->temporaries[0] != file)
    return;
  alignas(8) unsigned char descriptor[8192];
  DWORD needed;
  wchar_t* text = nullptr;
  if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor,
                               sizeof descriptor, &needed) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
          reinterpret_cast<char**>(&text), nullptr)) {
    std::snprintf(plan->temporary_dacl, sizeof plan->temporary_dacl,
                  "<unreadable: %lu>", GetLastError());
    return;
  }
  std::snprintf(plan->temporary_dacl, sizeof plan->temporary_dacl, "%s",
                reinterpret_cast<char*>(text));
  LocalFree(text);
}

BOOL WINAPI fake_write_file(HANDLE file, LPCVOID buffer, DWORD size,
                            LPDWORD put, LPOVERLAPPED overlapped) {
  look_at_temporary_dacl(file);
  bool temporary = false;
  for (int i = 0; i < plan->temporary_count; ++i)
    temporary = temporary || plan->temporaries[i] == file;
  if (plan->pause_in_write && temporary && plan->paused == 0) {
    plan->paused = 1;
    while (plan->resumed == 0) Sleep(10);
  }
  if (plan->break_in_write && temporary && plan->broken == 0) {
    plan->broken = 1;
    HANDLE handler = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD { return host::console_break(CTRL_C_EVENT); },
        nullptr, 0, nullptr);
    // The handler ends the process; the write never goes on.
    if (handler != nullptr) WaitForSingleObject(handler, INFINITE);
  }
  if (hit("write_file")) return failing(FALSE, ERROR_DISK_FULL);
  if (shortened() && size > 1) size = 1;
  return real_win_os().write_file(file, buffer, size, put, overlapped);
}

BOOL WINAPI fake_flush_file_buffers(HANDLE file) {
  if (hit("flush_file_buffers") || plan->flush_fails)
    return failing(FALSE, ERROR_GEN_FAILURE);
  return real_win_os().flush_file_buffers(file);
}

BOOL WINAPI fake_close_handle(HANDLE object) {
  // A close that reports an error has still closed the handle.
  bool temporary = close_temporary(object);
  BOOL closed = real_win_os().close_handle(object);
  if (hit("close_handle", !temporary)) return failing(FALSE, ERROR_GEN_FAILURE);
  return closed;
}

DWORD WINAPI fake_get_file_type(HANDLE file) {
  if (hit("get_file_type")) return failing(DWORD(FILE_TYPE_UNKNOWN), ERROR_GEN_FAILURE);
  return real_win_os().get_file_type(file);
}

BOOL WINAPI fake_get_file_information_by_handle_ex(
    HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
    DWORD size) {
  // A leftover whose attributes cannot be read stays.
  if (hit("get_file_information_by_handle_ex", file == plan->leftover))
    return failing(FALSE, ERROR_GEN_FAILURE);
  if (!real_win_os().get_file_information_by_handle_ex(file, kind, information,
                                                       size))
    return FALSE;
  if (file == plan->junction_handle && kind == FileAttributeTagInfo) {
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(information);
    tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    tag->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  }
  if (file == plan->link && kind == FileAttributeTagInfo) {
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(information);
    tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    tag->ReparseTag = plan->link_tag;
  }
  return TRUE;
}

DWORD WINAPI fake_get_final_path_name_by_handle(HANDLE file, LPWSTR path,
                                                DWORD size, DWORD flags) {
  BY_HANDLE_FILE_INFORMATION information;
  bool directory = GetFileInformationByHandle(file, &information) &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (hit("get_final_path_name_by_handle", directory))
    return failing(DWORD(0), ERROR_GEN_FAILURE);
  // As through a junction to another drive.
  if (plan->temporary_off_drive && plan->temporary_count > 0 &&
      plan->temporaries[plan->temporary_count - 1] == file) {
    const wchar_t elsewhere[] = L"\\\\?\\C:\\users\\other\\TP000000.$$$";
    std::wcsncpy(path, elsewhere, size);
    return DWORD(std::wcslen(elsewhere));
  }
  return real_win_os().get_final_path_name_by_handle(file, path, size, flags);
}

DWORD WINAPI fake_get_file_attributes(LPCWSTR name) {
  // The existence test counts a failed lookup as a file, which is then
  // opened.
  if (hit("get_file_attributes", true))
    return failing(INVALID_FILE_ATTRIBUTES, ERROR_GEN_FAILURE);
  return real_win_os().get_file_attributes(name);
}

// Without the target's own, the temporary file gets its owner's DACL alone.
BOOL WINAPI fake_get_kernel_object_security(HANDLE object,
                                            SECURITY_INFORMATION wanted,
                                            PSECURITY_DESCRIPTOR descriptor,
                                            DWORD size, LPDWORD needed) {
  if (hit("get_kernel_object_security", true))
    return failing(FALSE, ERROR_GEN_FAILURE);
  if (plan->deny_security) return failing(FALSE, ERROR_ACCESS_DENIED);
  bool given = plan->given_dacl[0] != 0 && wanted == DACL_SECURITY_INFORMATION;
  if (given ||
      (object == plan->junction_handle && wanted == OWNER_SECURITY_INFORMATION)) {
    // As the junction's owner made it, or as the file's DACL was given.
    PSECURITY_DESCRIPTOR made;
    ULONG length = 0;
    std::string text = given ? std::string(plan->given_dacl)
                             : "O:"s + plan->junction_owner;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            text.c_str(), SDDL_REVISION_1, &made, &length))
      return FALSE;
    *needed = length;
    bool fits = length <= size;
    if (fits) std::memcpy(descriptor, made, length);
    LocalFree(made);
    return fits ? TRUE : failing(FALSE, ERROR_INSUFFICIENT_BUFFER);
  }
  return real_win_os().get_kernel_object_security(object, wanted, descriptor,
                                                  size, needed);
}

// The search for leftovers may fail without harm; the look at the target
// may not.
NTSTATUS NTAPI fake_nt_query_directory_file(
    HANDLE directory, HANDLE event, PVOID apc, PVOID apc_context,
    PIO_STATUS_BLOCK status, PVOID information, ULONG size,
    FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING mask,
    BOOLEAN restart) {
  static bool searching_leftovers = false;
  if (mask != nullptr)
    searching_leftovers =
        std::wstring(mask->Buffer, mask->Length / sizeof(wchar_t))
            .find(L'?') != std::wstring::npos;
  if (hit("nt_query_directory_file", searching_leftovers))
    return NTSTATUS(0xC0000001L);
  NTSTATUS result = real_win_os().nt_query_directory_file(
      directory, event, apc, apc_context, status, information, size, kind,
      single, mask, restart);
  if (result == 0 && plan->unarchived_targets &&
      kind == FileDirectoryInformation) {
    for (auto* bytes = static_cast<unsigned char*>(information);;) {
      auto* entry = reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(bytes);
      std::wstring name(entry->FileName,
                        entry->FileNameLength / sizeof(wchar_t));
      if (_wcsicmp(name.c_str(), L"EZUSEROP.LD4") == 0 ||
          _wcsicmp(name.c_str(), L"EZSTRTLT.LD4") == 0)
        entry->FileAttributes &= ~DWORD(FILE_ATTRIBUTE_ARCHIVE);
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
  return result;
}

// The streams of a file; Wine has none but the file's own data.
NTSTATUS NTAPI fake_nt_query_information_file(HANDLE file,
                                              PIO_STATUS_BLOCK status,
                                              PVOID information, ULONG size,
                                              FILE_INFORMATION_CLASS kind) {
  if (hit("nt_query_information_file")) return NTSTATUS(0xC0000001L);
  if (kind != nt::FILE_STREAM_INFORMATION || !plan->target_streams)
    return real_win_os().nt_query_information_file(file, status, information,
                                                   size, kind);
  // "::$DATA" and ":mark:$DATA", each entry on an 8-byte boundary.
  auto* bytes = static_cast<unsigned char*>(information);
  std::memset(bytes, 0, size);
  const wchar_t* names[] = {L"::$DATA", L":mark:$DATA"};
  std::size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    auto* entry = reinterpret_cast<nt::stream_information*>(bytes + at);
    std::size_t length = std::wcslen(names[i]) * sizeof(wchar_t);
    entry->name_length = ULONG(length);
    std::memcpy(entry->name, names[i], length);
    std::size_t next = (offsetof(nt::stream_information, name) + length + 7) &
                       ~std::size_t(7);
    entry->next_entry_offset = i == 0 ? ULONG(next) : 0;
    at += next;
  }
  status->Information = at;
  return 0;
}

// Renames, removals and attributes, on handles.
NTSTATUS NTAPI fake_nt_set_information_file(HANDLE file,
                                            PIO_STATUS_BLOCK status,
                                            PVOID information, ULONG size,
                                            FILE_INFORMATION_CLASS kind) {
  bool removal = kind == FileDispositionInformation ||
                 kind == nt::FILE_DISPOSITION_INFORMATION_EX;
  if (hit("nt_set_information_file", removal)) return NTSTATUS(0xC0000001L);
  if (removal &&
      std::find(plan->temporaries, plan->temporaries + plan->temporary_count,
                file) != plan->temporaries + plan->temporary_count)
    plan->removed_while_open = true;
  if (removal && plan->undeletable[0] != 0 &&
      (plan->removals_refused == 0 ||
       plan->refused < plan->removals_refused)) {
    wchar_t path[MAX_PATH];
    if (GetFinalPathNameByHandleW(file, path, MAX_PATH, 0) != 0 &&
        std::wcsstr(path, plan->undeletable) != nullptr) {
      ++plan->refused;
      return NTSTATUS(0xC0000022L);  // STATUS_ACCESS_DENIED
    }
  }
  if (kind == nt::FILE_RENAME_INFORMATION_EX &&
      (static_cast<nt::rename_information*>(information)->flags &
       FILE_RENAME_FLAG_POSIX_SEMANTICS))
    ++plan->posix_renames;
  if (kind == FileBasicInformation)
    plan->basic_attributes =
        static_cast<FILE_BASIC_INFO*>(information)->FileAttributes;
  auto* rename = static_cast<nt::rename_information*>(information);
  bool renamed = kind == nt::FILE_RENAME_INFORMATION_EX ||
                 kind == FileRenameInformation;
  bool replacing = kind == nt::FILE_RENAME_INFORMATION_EX
                       ? (rename->flags & FILE_RENAME_FLAG_REPLACE_IF_EXISTS) != 0
                       : rename->replace_if_exists != FALSE;
  if (renamed && !replacing && plan->target_appears) {
    plan->target_appears = false;
    std::wstring name = L"\\QVR\\" +
                        std::wstring(rename->name,
                                     rename->name_length / sizeof(wchar_t));
    HANDLE made = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    DWORD written = 0;
    WriteFile(made, "appeared", 8, &written, nullptr);
    CloseHandle(made);
  }
  if (kind == nt::FILE_DISPOSITION_INFORMATION_EX &&
      static_cast<FILE_DISPOSITION_INFO_EX*>(information)->Flags ==
          (FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS))
    ++plan->posix_removals;
  if (kind == nt::FILE_RENAME_INFORMATION_EX &&
      (static_cast<nt::rename_information*>(information)->flags &
       FILE_RENAME_FLAG_REPLACE_IF_EXISTS) &&
      plan->replaces++ < plan->busy_replaces)
    return NTSTATUS(0xC0000043L);  // STATUS_SHARING_VIOLATION
  return real_win_os().nt_set_information_file(file, status, information,
                                               size, kind);
}

DWORD WINAPI fake_get_full_path_name(LPCWSTR name, DWORD size, LPWSTR full,
                                     LPWSTR* file_part) {
  // The directory's full name names its turn, which may be gone without.
  if (hit("get_full_path_name", std::wcschr(name, L'.') == nullptr))
    return failing(DWORD(0), ERROR_GEN_FAILURE);
  return real_win_os().get_full_path_name(name, size, full, file_part);
}

DWORD WINAPI fake_get_current_directory(DWORD size, LPWSTR directory) {
  if (hit("get_current_directory")) return failing(DWORD(0), ERROR_GEN_FAILURE);
  return real_win_os().get_current_directory(size, directory);
}

void WINAPI fake_sleep(DWORD milliseconds) {
  plan->slept += milliseconds;
  // Meanwhile no other probe could remove the temporary file.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"\\QVR\\TP??????.$$$", &found);
  if (search != INVALID_HANDLE_VALUE) {
    std::wstring name = L"\\QVR\\" + std::wstring(found.cFileName);
    if (DeleteFileW(name.c_str())) plan->temporary_removable = true;
    FindClose(search);
  }
  real_win_os().sleep(milliseconds);
}

// Without its turn a probe goes on alone.
HANDLE WINAPI fake_create_mutex(LPSECURITY_ATTRIBUTES security, LPCWSTR name,
                                DWORD flags, DWORD access) {
  if (hit("create_mutex", true)) return failing(HANDLE(nullptr), ERROR_GEN_FAILURE);
  if (plan->refuse_global && std::wcsncmp(name, L"Global\\", 7) == 0)
    return failing(HANDLE(nullptr), ERROR_ACCESS_DENIED);
  HANDLE mutex = real_win_os().create_mutex(security, name, flags, access);
  if (mutex == nullptr) return mutex;
  std::wcsncpy(plan->turn_name, name, 63);
  char* text = nullptr;
  if (security != nullptr &&
      ConvertSecurityDescriptorToStringSecurityDescriptorA(
          security->lpSecurityDescriptor, SDDL_REVISION_1,
          DACL_SECURITY_INFORMATION, &text, nullptr)) {
    std::snprintf(plan->turn_dacl, sizeof plan->turn_dacl, "%s", text);
    LocalFree(text);
  }
  // Its integrity label, which Wine's SDDL leaves out.
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  void* ace = nullptr;
  if (security != nullptr &&
      GetSecurityDescriptorSacl(security->lpSecurityDescriptor, &present,
                                &sacl, &defaulted) &&
      present && sacl != nullptr && GetAce(sacl, 0, &ace)) {
    auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    alignas(8) unsigned char medium[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof medium;
    CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &size);
    plan->turn_labelled_medium =
        label->Header.AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE &&
        label->Mask == SYSTEM_MANDATORY_LABEL_NO_WRITE_UP &&
        EqualSid(&label->SidStart, medium);
  }
  return mutex;
}

DWORD WINAPI fake_wait_for_single_object(HANDLE object, DWORD milliseconds) {
  if (hit("wait_for_single_object", true))
    return failing(DWORD(WAIT_FAILED), ERROR_GEN_FAILURE);
  plan->longest_turn_wait = std::max(plan->longest_turn_wait, milliseconds);
  return real_win_os().wait_for_single_object(object, milliseconds);
}

BOOL WINAPI fake_release_mutex(HANDLE mutex) {
  BOOL released = real_win_os().release_mutex(mutex);
  if (hit("release_mutex", true)) return failing(FALSE, ERROR_GEN_FAILURE);
  return released;
}

// Each call's fault wrapper is fake_ and the member's name.
constexpr win_calls FAKE = {
#define TESSARON_WIN_FAKE(name, real) .name = fake_##name,
    TESSARON_WIN_CALLS(TESSARON_WIN_FAKE)
#undef TESSARON_WIN_FAKE
};

// The drive, through the real calls.

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring on(const std::wstring& root, const std::string& relative) {
  std::wstring path = root + widen(relative);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void put(const std::string& relative, const std::string& bytes) {
  HANDLE file = CreateFileW(on(DRIVE, relative).c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written,
                        nullptr));
  ASSERT_EQ(written, bytes.size());
  CloseHandle(file);
}

// The file's bytes, or "<missing>".
std::string get(const std::string& relative) {
  HANDLE file = CreateFileW(on(DRIVE, relative).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::vector<std::string> list(const std::string& relative) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(on(DRIVE, relative + "/*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name;
    for (const wchar_t* c = found.cFileName; *c; ++c) name += char(*c);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Empties the drive, so that each case starts from nothing.
void clear(const std::string& relative = "") {
  for (const std::string& name : list(relative)) {
    std::string path = relative.empty() ? name : relative + "/" + name;
    std::wstring wide = on(DRIVE, path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      clear(path);
      RemoveDirectoryW(wide.c_str());
    } else {
      DeleteFileW(wide.c_str());
    }
  }
}

std::string version_file(const std::string& third_line) {
  return "Tessaron\r\n4.2\r\n" + third_line + "\r\n";
}

const std::string OLD_OPTIONS = "old options", OLD_LIST = "old list";

// The plain drive on T:, or in the folder |under| of it.
void lay_out_plain(std::size_t entries, bool old_targets,
                   const std::string& under = "") {
  clear();
  std::string qvr = "QVR";
  if (!under.empty()) {
    CreateDirectoryW(on(DRIVE, under).c_str(), nullptr);
    qvr = under + "/QVR";
  }
  CreateDirectoryW(on(DRIVE, qvr).c_str(), nullptr);
  put(qvr + "/asver.ld4", version_file("1"));
  put(qvr + "/LBL5.LD4", pattern(366));
  put(qvr + "/STRTLIST.LD4", "HEADR" + pattern(entries * 107, 9));
  if (old_targets) {
    put(qvr + "/EZUSEROP.LD4", OLD_OPTIONS);
    put(qvr + "/EZSTRTLT.LD4", OLD_LIST);
  }
}

// Running the probe in a child.

struct shared_plan {
  shared_plan() {
    name = L"tessaron-host-test-" + std::to_wstring(GetCurrentProcessId());
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                 0, sizeof(fault_plan), name.c_str());
    plan = static_cast<fault_plan*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(fault_plan)));
  }
  std::wstring name;
  HANDLE mapping;
};

const shared_plan& shared() {
  static shared_plan instance;
  return instance;
}

std::wstring scratch_file(const wchar_t* what) {
  wchar_t directory[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  return std::wstring(directory) + L"tessaron-host-test-" +
         std::to_wstring(GetCurrentProcessId()) + L"." + what;
}

HANDLE inheritable(const std::wstring& path) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string contents(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  DeleteFileW(path.c_str());
  return bytes;
}

struct outcome {
  int status = -1;
  std::string out, err;
};

struct run_options {
  long target = 0;
  misbehave how = misbehave::fail;
  bool persistent = false;
  long busy_replaces = 0;
  bool deny_writing = false;
  bool refuse_global = false;
  bool deny_security = false;
  const wchar_t* link_name = L"";
  DWORD link_tag = IO_REPARSE_TAG_SYMLINK;
  bool temporary_off_drive = false;
  const wchar_t* undeletable = L"";
  int removals_refused = 0;
  bool flush_fails = false;
  int letter = -1;
  std::wstring directory = DRIVE;
  const char* root_option = "";
  const wchar_t* junction = L"";
  const char* junction_owner = "";
  bool target_streams = false;
  bool pause_in_write = false;
  bool break_in_write = false;
  const char* given_dacl = "";
  bool unarchived_targets = false;
  bool options_unopenable = false;
  bool target_appears = false;
  // Called while the child runs; it returns once it has done its part.
  void (*meanwhile)(HANDLE process) = nullptr;
};

// Starts this program as a probe's run on |directory|; the process, or
// nullptr.
HANDLE start_probe(const std::wstring& directory, HANDLE out, HANDLE err) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A backslash before the closing quote is doubled, or it would quote it.
  std::wstring quoted = directory;
  if (quoted.back() == L'\\') quoted += L'\\';
  std::wstring command = L"\"" + std::wstring(program) + L"\" --child " +
                         shared().name + L" \"" + quoted + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process;
  // Wine now and then fails to start a process with an internal error
  // (1359) while its server is busy; that says nothing of the probe.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                             0, nullptr, nullptr, &start, &process) != 0;
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    if (!started) Sleep(200);
  }
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

int wait_for(HANDLE process) {
  if (process == nullptr) return -1;
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return int(code);
}

outcome run_probe_with(const run_options& options) {
  shared();
  *plan = fault_plan{};
  plan->target = options.target;
  plan->how = options.how;
  plan->persistent = options.persistent;
  plan->busy_replaces = options.busy_replaces;
  plan->deny_writing = options.deny_writing;
  plan->refuse_global = options.refuse_global;
  plan->deny_security = options.deny_security;
  std::wcsncpy(plan->link_name, options.link_name, 31);
  plan->link_tag = options.link_tag;
  plan->link = INVALID_HANDLE_VALUE;
  plan->leftover = INVALID_HANDLE_VALUE;
  plan->temporary_off_drive = options.temporary_off_drive;
  std::wcsncpy(plan->undeletable, options.undeletable, 15);
  plan->removals_refused = options.removals_refused;
  plan->flush_fails = options.flush_fails;
  plan->letter = options.letter;
  std::snprintf(plan->root_option, sizeof plan->root_option, "%s",
                options.root_option);
  std::wcsncpy(plan->junction, options.junction, 31);
  std::snprintf(plan->junction_owner, sizeof plan->junction_owner, "%s",
                options.junction_owner);
  plan->junction_handle = INVALID_HANDLE_VALUE;
  plan->target_streams = options.target_streams;
  plan->pause_in_write = options.pause_in_write;
  plan->break_in_write = options.break_in_write;
  std::snprintf(plan->given_dacl, sizeof plan->given_dacl, "%s",
                options.given_dacl);
  plan->unarchived_targets = options.unarchived_targets;
  plan->options_unopenable = options.options_unopenable;
  plan->target_appears = options.target_appears;

  std::wstring out_path = scratch_file(L"out"), err_path = scratch_file(L"err");
  HANDLE out = inheritable(out_path), err = inheritable(err_path);
  outcome result;
  HANDLE process = start_probe(options.directory, out, err);
  if (process != nullptr && options.meanwhile) options.meanwhile(process);
  result.status = wait_for(process);
  CloseHandle(out);
  CloseHandle(err);
  result.out = contents(out_path);
  // The failures alone: the lines of what changed are the Wine test's.
  result.err = failure_lines(contents(err_path));
  return result;
}

std::string system_text(DWORD error) {
  char text[256];
  host::describe_error(int(error), text);
  return text;
}

// Each diagnostic line names a file and a step of the fixed vocabulary.
void expect_diagnostics(const std::string& err) {
  static const std::regex LINE(
      "tessaron-probe: \\\\(QVR|qvr)\\\\[A-Za-z0-9.$]+: (cannot open|too short|"
      "cannot read|cannot look up|cannot create|cannot replace|"
      "cannot write|cannot sync): [^\\n]+\\n");
  std::string rest = err;
  std::smatch match;
  EXPECT_FALSE(err.empty()) << "a failure without its cause";
  while (!rest.empty()) {
    ASSERT_TRUE(std::regex_search(rest, match, LINE,
                                  std::regex_constants::match_continuous))
        << err;
    rest = match.suffix();
  }
}

class Host : public ::testing::Test {
 protected:
  // A start list longer than a stream buffer, so that it takes several
  // reads and writes.
  static constexpr std::size_t ENTRIES = 2500;

  // What a clean run makes of the plain drive.
  struct clean_run {
    long calls;
    std::string options, list;
    std::vector<std::string> files;
  };
  static clean_run clean(bool old_targets, bool lay_out = true) {
    if (lay_out) lay_out_plain(ENTRIES, old_targets);
    outcome run = run_probe_with({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(plan->temporary_removable);
    EXPECT_EQ(plan->posix_renames, 2);
    clean_run result{plan->calls, get("QVR/EZUSEROP.LD4"),
                     get("QVR/EZSTRTLT.LD4"), list("QVR")};
    EXPECT_EQ(result.options.size(), 221u);
    EXPECT_EQ(result.list.size(), 5 + ENTRIES * 245);
    return result;
  }
};

TEST_F(Host, EveryFailingCallIsReportedAndLosesNothing) {
  // Over old targets, a killed run's leftover is removed on the way.
  const std::string LEFTOVER = "TP0000AA.$$$";
  auto lay_out = [&](bool old_targets) {
    lay_out_plain(ENTRIES, old_targets);
    if (old_targets) put("QVR/" + LEFTOVER, "left");
  };
  std::map<std::string, int> tried;
  long points = 0;
  for (bool old_targets : {true, false}) {
    lay_out(old_targets);
    clean_run expected = clean(old_targets, /*lay_out=*/false);
    EXPECT_EQ(std::count(expected.files.begin(), expected.files.end(), LEFTOVER),
              0);
    points += expected.calls;
    for (long k = 1; k <= expected.calls; ++k) {
      lay_out(old_targets);
      outcome run = run_probe_with({.target = k});
      std::string call = plan->failed_call;
      SCOPED_TRACE((old_targets ? "over old targets, call " : "new targets, call ") +
                   std::to_string(k) + ": " + call);
      ASSERT_FALSE(call.empty());
      ++tried[call];

      std::string options = get("QVR/EZUSEROP.LD4");
      std::string list = get("QVR/EZSTRTLT.LD4");
      std::string old_options = old_targets ? OLD_OPTIONS : "<missing>";
      std::string old_list = old_targets ? OLD_LIST : "<missing>";
      EXPECT_TRUE(options == old_options || options == expected.options);
      EXPECT_TRUE(list == old_list || list == expected.list);
      // Nothing beside the targets: no temporary file, no scratch file
      // (the leftover stays when the run ends before it gets to it).
      for (const std::string& name : tessaron::list("QVR")) {
        bool known = name == LEFTOVER ||
                     std::find(expected.files.begin(), expected.files.end(),
                               name) != expected.files.end();
        EXPECT_TRUE(known) << name;
      }

      if (run.status == 2) {
        // Only a call whose failure costs nothing may pass: a failed
        // transfer, flush, attribute change, replacement, rename or close
        // of a target never does.
        EXPECT_TRUE(plan->may_pass);
        EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
        EXPECT_EQ(options, expected.options);
        EXPECT_EQ(list, expected.list);
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.out;
      expect_diagnostics(run.err);
      if (run.out == HEAD + PRIMARY_ERROR ||
          run.out == HEAD + PLAIN + SECONDARY_ERROR) {
        EXPECT_EQ(options, old_options);
        EXPECT_EQ(list, old_list);
      } else if (run.out == HEAD + PLAIN + BLANK + OPTIONS_ERROR) {
        EXPECT_EQ(options, old_options);
        EXPECT_EQ(list, old_list);  // not attempted
      } else {
        EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
        EXPECT_EQ(options, expected.options);
      }
    }
  }
  std::string summary;
  for (const auto& [call, count] : tried)
    summary += " " + call + "=" + std::to_string(count);
  std::printf("fault points injected: %ld (%s )\n", points, summary.c_str());
  // Every kind of call in the table was reached but the two a conversion
  // never makes: a wait, and a look at attributes by a path.
  for (const char* call : WIN_CALL_NAMES) {
    if (std::strcmp(call, "sleep") == 0 ||
        std::strcmp(call, "get_file_attributes") == 0)
      continue;
    EXPECT_GT(tried[call], 0) << call;
  }
}

// A disk that fails every call from the K-th on, for every K: each target
// ends old or new (a target is replaced in one step here, so none is ever
// gone), and nothing is left beside them but the leftover and temporary
// files whose removal failed, each named on standard error.
TEST_F(Host, AFailingDiskFromAnyCallOnLeavesEachTargetOldOrNew) {
  const std::string LEFTOVER = "TP0000AA.$$$";
  for (bool old_targets : {true, false}) {
    clean_run expected = clean(old_targets);
    for (long k = 1; k <= expected.calls; ++k) {
      lay_out_plain(ENTRIES, old_targets);
      if (old_targets) put("QVR/" + LEFTOVER, "left");
      outcome run = run_probe_with({.target = k, .persistent = true});
      SCOPED_TRACE((old_targets ? "over old targets, from call "
                                : "new targets, from call ") +
                   std::to_string(k) + ": " + plan->failed_call);
      ASSERT_GT(plan->failures, 0);
      std::string options = get("QVR/EZUSEROP.LD4");
      std::string list = get("QVR/EZSTRTLT.LD4");
      std::string old_options = old_targets ? OLD_OPTIONS : "<missing>";
      std::string old_list = old_targets ? OLD_LIST : "<missing>";
      EXPECT_TRUE(options == old_options || options == expected.options)
          << options.size() << " bytes";
      EXPECT_TRUE(list == old_list || list == expected.list)
          << list.size() << " bytes";
      for (const std::string& name : tessaron::list("QVR")) {
        if (name == LEFTOVER ||
            std::find(expected.files.begin(), expected.files.end(), name) !=
                expected.files.end())
          continue;
        EXPECT_TRUE(is_temporary_name(name.c_str(), false)) << name;
        EXPECT_NE(run.err.find("\\QVR\\" + name + ": cannot remove: "),
                  std::string::npos)
            << name << " is left unsaid: " << run.err;
      }
      EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
      if (run.status == 2) {
        EXPECT_EQ(options, expected.options);
        EXPECT_EQ(list, expected.list);
      }
    }
  }
}

TEST_F(Host, ShortTransfersStillConvertEverything) {
  clean_run expected = clean(true);
  for (long k = 1; k <= expected.calls; ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    lay_out_plain(ENTRIES, true);
    outcome run = run_probe_with({.target = k, .how = misbehave::shorten});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
    EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
  }
}

TEST_F(Host, AHeldTargetIsWaitedForAboutASecond) {
  clean_run expected = clean(true);
  struct {
    long busy;
    bool converts;
  } cases[] = {{1, true}, {5, true}, {6, false}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("held for " + std::to_string(c.busy) + " tries");
    lay_out_plain(ENTRIES, true);
    outcome run = run_probe_with({.busy_replaces = c.busy});
    EXPECT_LE(plan->slept, 1000u);
    EXPECT_FALSE(plan->temporary_removable);
    if (c.converts) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
      EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
      EXPECT_EQ(plan->replaces, c.busy + 2);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
      EXPECT_EQ(run.err, "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot replace: " +
                             system_text(ERROR_SHARING_VIOLATION) + "\r\n");
      EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
      EXPECT_EQ(plan->replaces, 6);
    }
    EXPECT_EQ(list("QVR"), expected.files);
  }
}

TEST_F(Host, ProbesOfEveryLogonTakeTheSameTurns) {
  // Where the Global namespace is refused, the logon's own still serves.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "Global refused" : "Global");
    lay_out_plain(2, true);
    outcome run = run_probe_with({.refuse_global = refused});
    EXPECT_EQ(run.status, 2);
    std::wstring name = plan->turn_name;
    std::wstring space = refused ? L"Local\\" : L"Global\\";
    EXPECT_EQ(name.substr(0, space.size()), space)
        << std::string(name.begin(), name.end());
    // Every user ("WD") may wait for it and release it, and do no more,
    // whatever the integrity of the probe that made it (a medium label).
    EXPECT_STREQ(plan->turn_dacl, "D:(A;;0x100001;;;WD)");
    EXPECT_TRUE(plan->turn_labelled_medium);
  }
}

HANDLE held_turn = nullptr;

// Takes the turn that the probe will ask for, as a user who may wait for
// it may, and holds it until the probe ends.
void hold_the_turn(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
}

TEST_F(Host, ATurnHeldByAnotherCostsABoundedWait) {
  // Whoever may wait for a turn may hold it: each wait is bounded, and the
  // probe then goes on alone and converts.
  lay_out_plain(2, true);
  ASSERT_EQ(run_probe_with({}).status, 2);
  std::wstring name = plan->turn_name;
  ASSERT_FALSE(name.empty());
  held_turn = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(held_turn, nullptr);
  lay_out_plain(2, true);
  DWORD started = GetTickCount();
  outcome run = run_probe_with({.meanwhile = hold_the_turn});
  DWORD took = GetTickCount() - started;
  ReleaseMutex(held_turn);
  CloseHandle(held_turn);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(get("QVR/EZUSEROP.LD4").size(), 221u);
  EXPECT_GT(plan->longest_turn_wait, 0u);
  EXPECT_LE(plan->longest_turn_wait, 3000u);
  // Four turns of at most three seconds, and the run itself.
  EXPECT_LT(took, 4 * 3000u + 5000u);
}

// Whether another process, holding the turn's mutex open all along, could
// take the probe's turn while the probe, between its turns, wrote its
// temporary file.
HANDLE other_turn = nullptr;
DWORD turn_taken = WAIT_FAILED;
void take_the_turn_while_paused(HANDLE process) {
  while (plan->paused == 0 &&
         WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
  }
  if (plan->paused != 0) {
    turn_taken = WaitForSingleObject(other_turn, 0);
    if (turn_taken == WAIT_OBJECT_0 || turn_taken == WAIT_ABANDONED)
      ReleaseMutex(other_turn);
  }
  plan->resumed = 1;
}

// A turn ends when its steps are done: while a probe writes its new
// content, another probe may check targets and put its own in place.
TEST_F(Host, ATurnIsGivenBackBetweenItsSteps) {
  lay_out_plain(2, true);
  ASSERT_EQ(run_probe_with({}).status, 2);
  std::wstring name = plan->turn_name;
  ASSERT_FALSE(name.empty());
  other_turn = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(other_turn, nullptr);
  lay_out_plain(2, true);
  turn_taken = WAIT_FAILED;
  outcome run = run_probe_with(
      {.pause_in_write = true, .meanwhile = take_the_turn_while_paused});
  CloseHandle(other_turn);
  EXPECT_EQ(run.status, 2);
  ASSERT_NE(plan->paused, 0);
  EXPECT_EQ(turn_taken, DWORD(WAIT_OBJECT_0)) << "the turn was still held";
}

TEST_F(Host, ADirectorySeenThroughTwoPathsHasOneTurn) {
  std::wstring names[2];
  for (int i = 0; i < 2; ++i) {
    lay_out_plain(2, true);
    outcome run = run_probe_with(
        {.letter = 'T' - 'A', .directory = i == 0 ? DRIVE : SHARE});
    EXPECT_EQ(run.status, 2);
    names[i] = plan->turn_name;
  }
  EXPECT_FALSE(names[0].empty());
  EXPECT_EQ(names[0], names[1]);
}

// The DACL of the user's files alone, as SDDL.
std::string user_alone() {
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(8) unsigned char user[256];
  DWORD size;
  GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  char* sid = nullptr;
  ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid);
  std::string dacl = "D:P(A;;FA;;;"s + sid + ")";
  LocalFree(sid);
  return dacl;
}

std::string dacl_of(const std::string& relative) {
  alignas(8) unsigned char descriptor[8192];
  DWORD needed;
  char* text = nullptr;
  if (!GetFileSecurityW(on(DRIVE, relative).c_str(), DACL_SECURITY_INFORMATION,
                        descriptor, sizeof descriptor, &needed) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr))
    return "<unreadable>";
  std::string dacl = text;
  LocalFree(text);
  return dacl;
}

// Everyone ("WD") in a DACL's text.
bool lets_everyone_in(const std::string& dacl) {
  return dacl.find(";WD)") != std::string::npos;
}

TEST_F(Host, WhileItIsWrittenTheNewContentIsOpenToNoOneTheTargetKeepsOut) {
  struct {
    const char* what;
    bool narrow_target, deny_security;
  } cases[] = {{"the target's own DACL", true, false},
               {"its DACL unreadable: the owner's alone", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out_plain(2, true);
    if (c.narrow_target) {
      PSECURITY_DESCRIPTOR narrow;
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
          user_alone().c_str(), SDDL_REVISION_1, &narrow, nullptr));
      ASSERT_TRUE(SetFileSecurityW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(),
                                   DACL_SECURITY_INFORMATION, narrow));
      LocalFree(narrow);
    }
    std::string target_dacl = dacl_of("QVR/EZUSEROP.LD4");
    // A new file in QVR is open to everyone for reading.
    ASSERT_TRUE(lets_everyone_in(dacl_of("QVR/LBL5.LD4")));
    ASSERT_EQ(lets_everyone_in(target_dacl), !c.narrow_target) << target_dacl;

    outcome run = run_probe_with({.deny_security = c.deny_security});
    EXPECT_EQ(run.status, 2);
    std::string written = plan->temporary_dacl;
    EXPECT_FALSE(lets_everyone_in(written)) << written;
    if (c.narrow_target) {
      EXPECT_EQ(written, target_dacl);
    }
  }
}

// The new file is created with the old target's own access list, read from
// the target (Wine keeps none on its files, so the seam gives one that no
// fallback would make: the administrators' read beside the user's).
TEST_F(Host, ANewFileIsCreatedWithTheOldTargetsAccessList) {
  const std::string given = user_alone() + "(A;;FR;;;BA)";
  PSECURITY_DESCRIPTOR made;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      given.c_str(), SDDL_REVISION_1, &made, nullptr));
  char* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
      made, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::string expected = text;
  LocalFree(text);
  LocalFree(made);
  lay_out_plain(2, true);
  outcome run = run_probe_with({.given_dacl = given.c_str()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(plan->created_dacl, expected);
}

TEST_F(Host, ALinkInASourcesPlaceIsOpenedAsItselfAndRefused) {
  struct {
    const wchar_t* link;
    DWORD tag;
    const std::string* report;  // nullptr: converted
    const char* shown;
  } cases[] = {
      {L"\\QVR\\LBL5.LD4", IO_REPARSE_TAG_SYMLINK, &OPTIONS_ERROR,
       "\\QVR\\LBL5.LD4"},
      {L"\\QVR\\STRTLIST.LD4", IO_REPARSE_TAG_MOUNT_POINT, &LIST_ERROR,
       "\\QVR\\STRTLIST.LD4"},
      // A file of a deduplicating store is read through its reparse point.
      {L"\\QVR\\LBL5.LD4", IO_REPARSE_TAG_DEDUP, nullptr, "\\QVR\\LBL5.LD4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " tag " + std::to_string(c.tag));
    lay_out_plain(2, true);
    outcome run = run_probe_with({.link_name = c.link, .link_tag = c.tag});
    EXPECT_NE(plan->link, INVALID_HANDLE_VALUE);
    if (c.report == nullptr) {
      EXPECT_TRUE(plan->link_followed);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(get("QVR/EZUSEROP.LD4").size(), 221u);
      continue;
    }
    EXPECT_FALSE(plan->link_followed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + *c.report);
    EXPECT_EQ(run.err, "tessaron-probe: "s + c.shown +
                           ": cannot open: not a regular file\r\n");
    EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), OLD_LIST);
  }
}

TEST_F(Host, ATemporaryFileThatLiesOffTheDriveIsRemovedAndRefused) {
  lay_out_plain(2, true);
  outcome run = run_probe_with({.temporary_off_drive = true});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot create: leads off the "
            "drive\r\n");
  EXPECT_EQ(plan->temporaries_made, 1);
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
  EXPECT_EQ(list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.LD4", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4",
                                      "asver.ld4"}));
}

// Ctrl-C while a target is written ends the probe as Ctrl-C ends a
// program, and leaves what an ending signal leaves on POSIX: the temporary
// file removed, the old target as it was.
TEST_F(Host, CtrlCWhileATargetIsWrittenLeavesNothing) {
  lay_out_plain(2, true);
  outcome run = run_probe_with({.break_in_write = true});
  ASSERT_NE(plan->broken, 0) << "no temporary file was written";
  EXPECT_EQ(DWORD(run.status), DWORD(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(plan->temporaries_made, 1);
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), OLD_LIST);
  EXPECT_EQ(list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.LD4", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4",
                                      "asver.ld4"}));
}

HANDLE holder = INVALID_HANDLE_VALUE;

// Holds the user options target unshared, as a virus scanner does for a
// moment, until the probe has waited for it once.
void hold_until_waited(HANDLE process) {
  while (plan->slept == 0 && WaitForSingleObject(process, 1) == WAIT_TIMEOUT) {
  }
  CloseHandle(holder);
  holder = INVALID_HANDLE_VALUE;
}

TEST_F(Host, AReallyHeldTargetIsReplacedOnceReleased) {
  clean_run expected = clean(true);
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "held throughout");
    lay_out_plain(ENTRIES, true);
    holder = CreateFileW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(), GENERIC_READ,
                         0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    outcome run = run_probe_with(
        {.meanwhile = released ? hold_until_waited : nullptr});
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_GT(plan->slept, 0u);
    if (released) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
      EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
      expect_diagnostics(run.err);
      EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
      EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), OLD_LIST);
    }
    // Nothing left beside them, not even a scratch file of the system's.
    EXPECT_EQ(list("QVR"), expected.files);
  }
}

HANDLE live_temporary = INVALID_HANDLE_VALUE;

TEST_F(Host, LeftoversOfKilledRunsAreRemovedButNotALiveOne) {
  clean_run expected = clean(false);
  lay_out_plain(ENTRIES, false);
  const char* removed[] = {"TP00AB12.$$$", "tp00ab13.$$$", "Tp0A1b2C.$$$"};
  const char* kept[] = {"TP00AB1G.$$$", "TP00AB123.$$$", "XP00AB12.$$$",
                        "TP00AB12.$$",  "TP0AB12.$$$",   "TP00AB12.$$$.txt"};
  for (const char* name : removed) put("QVR/"s + name, "left");
  for (const char* name : kept) put("QVR/"s + name, "mine");
  put("QVR/TP00AB15.$$$", "read-only");
  SetFileAttributesW(on(DRIVE, "QVR/TP00AB15.$$$").c_str(),
                     FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW(on(DRIVE, "QVR/TP00AB14.$$$").c_str(), nullptr);
  // Another probe's temporary file, held open unshared while it is written.
  live_temporary = CreateFileW(on(DRIVE, "QVR/TP777777.$$$").c_str(),
                               GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(live_temporary, INVALID_HANDLE_VALUE);

  outcome run = run_probe_with({});
  CloseHandle(live_temporary);
  EXPECT_EQ(plan->posix_removals, 3);  // each removed on its own handle
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");  // the live one is no failure
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
  std::vector<std::string> files = expected.files;
  for (const char* name : kept) files.push_back(name);
  for (const char* name : {"TP00AB14.$$$", "TP00AB15.$$$", "TP777777.$$$"})
    files.push_back(name);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(list("QVR"), files);
  for (const char* name : kept) EXPECT_EQ(get("QVR/"s + name), "mine");
  SetFileAttributesW(on(DRIVE, "QVR/TP00AB15.$$$").c_str(),
                     FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Host, ALeftoverThatCannotBeRemovedIsNamedAndLeft) {
  clean_run expected = clean(false);
  lay_out_plain(ENTRIES, false);
  put("QVR/TP0000AA.$$$", "left");
  outcome run = run_probe_with({.undeletable = L"TP0000AA.$$$"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
  EXPECT_EQ(get("QVR/TP0000AA.$$$"), "left");
  // The directory is cleaned once a run, so it is tried and named once.
  std::string line = "tessaron-probe: \\QVR\\TP0000AA.$$$: cannot remove: " +
                     system_text(ERROR_ACCESS_DENIED) + "\r\n";
  EXPECT_EQ(run.err, line);
}

TEST_F(Host, AGivenUpTemporaryFileIsRemovedOnItsHandleOrNamed) {
  // Its flush fails: the temporary file is removed on the handle it was
  // written through, before that is closed; when that removal fails it is
  // opened again as itself and removed on that handle; when that fails too,
  // -v names it.
  struct {
    const char* what;
    const wchar_t* undeletable;
    int refused;
    bool left;
  } cases[] = {{"removed on its handle", L"", 0, false},
               {"that refused, removed when opened again", L".$$$", 1, false},
               {"never removable: named and left", L".$$$", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out_plain(2, true);
    outcome run = run_probe_with({.undeletable = c.undeletable,
                                  .removals_refused = c.refused,
                                  .flush_fails = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    EXPECT_TRUE(plan->removed_while_open);
    std::wstring temporary = plan->temporary_name;
    std::string shown(temporary.begin(), temporary.end());
    std::string err = "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot sync: " +
                      system_text(ERROR_GEN_FAILURE) + "\r\n";
    if (c.left)
      err += "tessaron-probe: " + shown + ": cannot remove: " +
             system_text(ERROR_ACCESS_DENIED) + "\r\n";
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
    std::vector<std::string> files = {"EZSTRTLT.LD4", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4", "asver.ld4"};
    if (c.left) files.push_back(shown.substr(shown.rfind('\\') + 1));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(list("QVR"), files);
  }
}

TEST_F(Host, AReplacedTargetKeepsItsAttributesAndSpelling) {
  clean_run expected = clean(true);
  lay_out_plain(ENTRIES, false);
  put("QVR/ezuserop.ld4", OLD_OPTIONS);
  put("QVR/EzStrtLt.Ld4", OLD_LIST);
  const DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  SetFileAttributesW(on(DRIVE, "QVR/ezuserop.ld4").c_str(), KEPT);
  SetFileAttributesW(on(DRIVE, "QVR/EzStrtLt.Ld4").c_str(),
                     FILE_ATTRIBUTE_HIDDEN);
  outcome run = run_probe_with({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(get("QVR/ezuserop.ld4"), expected.options);
  EXPECT_EQ(get("QVR/EzStrtLt.Ld4"), expected.list);
  EXPECT_EQ(GetFileAttributesW(on(DRIVE, "QVR/ezuserop.ld4").c_str()) & KEPT,
            KEPT);
  EXPECT_EQ(GetFileAttributesW(on(DRIVE, "QVR/EzStrtLt.Ld4").c_str()) & KEPT,
            DWORD(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(list("QVR"),
            (std::vector<std::string>{"EzStrtLt.Ld4", "LBL5.LD4",
                                      "STRTLIST.LD4", "asver.ld4",
                                      "ezuserop.ld4"}));
}

// Every replacement is given the archive attribute, as DOS gives it to a
// file written, so that a backup program sees the change; a target that
// holds the new bytes but not the attribute is replaced all the same.
// (Wine shows every file with the attribute: the seams show one without.)
TEST_F(Host, TheArchiveAttributeMarksEveryReplacement) {
  clean_run expected = clean(true);
  EXPECT_NE(plan->basic_attributes & FILE_ATTRIBUTE_ARCHIVE, 0u)
      << "the replacement is not given the archive attribute";
  outcome run = run_probe_with({.unarchived_targets = true});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(plan->posix_renames, 2) << "a target without it was left as it is";
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), expected.list);
  run = run_probe_with({});
  EXPECT_EQ(plan->posix_renames, 0) << "one with it is replaced again";
}

// A read-only target is refused by its directory entry, before any open:
// one that this user cannot even open is still called read-only.
TEST_F(Host, AReadOnlyTargetIsRefusedByItsDirectoryEntry) {
  lay_out_plain(2, true);
  SetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(),
                     FILE_ATTRIBUTE_READONLY);
  outcome run = run_probe_with({.options_unopenable = true});
  SetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(),
                     FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot replace: "
                     "read-only attribute set\r\n");
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
}

// A new target's rename never takes the place of a file that appeared
// since the name was found free: that file is replaced as an old target
// is, and keeps its attributes.
TEST_F(Host, ATargetThatAppearsBeforeTheRenameIsReplacedAsAnOldOne) {
  clean_run expected = clean(false);
  lay_out_plain(ENTRIES, false);
  outcome run = run_probe_with({.target_appears = true});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_FALSE(plan->target_appears);  // it happened
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
  EXPECT_NE(GetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str()) &
                FILE_ATTRIBUTE_HIDDEN,
            0u)
      << "the file that appeared was replaced without its attributes";
}

TEST_F(Host, AReplacedTargetKeepsItsNamedStreams) {
  // Each named stream of the old target is read relative to the target's
  // handle and written relative to the temporary file's, before the rename.
  clean_run expected = clean(true);
  lay_out_plain(ENTRIES, true);
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  put("stream.src", mark);
  outcome run = run_probe_with({.target_streams = true});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), expected.options);
  EXPECT_EQ(get("stream.dst"), mark);
  std::wstring from = plan->stream_from, to = plan->stream_to;
  EXPECT_EQ(from.substr(from.rfind(L'\\') + 1), L"EZUSEROP.LD4");
  std::wstring temporary = to.substr(to.rfind(L'\\') + 1);
  EXPECT_TRUE(is_temporary_name(
      std::string(temporary.begin(), temporary.end()).c_str(), false));
}

TEST_F(Host, ATargetThatCouldNotBeWrittenInPlaceIsRefused) {
  for (bool read_only : {true, false}) {
    SCOPED_TRACE(read_only ? "read-only attribute" : "writing denied");
    lay_out_plain(2, true);
    if (read_only)
      SetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(),
                         FILE_ATTRIBUTE_READONLY);
    outcome run = run_probe_with({.deny_writing = !read_only});
    SetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(),
                       FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    EXPECT_EQ(run.err, "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot replace: "s +
                           (read_only ? "read-only attribute set"
                                      : "not writable by this user") +
                           "\r\n");
    EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
    EXPECT_EQ(plan->temporaries_made, 0);  // refused before any was made
  }
}

// A directory that stands in a target's place is the host's fact (its
// entry's attribute), the refusal the rules' own.
TEST_F(Host, ADirectoryInATargetsPlaceIsRefused) {
  lay_out_plain(2, true);
  DeleteFileW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str());
  ASSERT_TRUE(CreateDirectoryW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str(), nullptr));
  outcome run = run_probe_with({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err, "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot replace: "
                     "not a regular file\r\n");
  EXPECT_EQ(plan->temporaries_made, 0);  // refused before any was made
  EXPECT_NE(GetFileAttributesW(on(DRIVE, "QVR/EZUSEROP.LD4").c_str()) &
                FILE_ATTRIBUTE_DIRECTORY,
            0u);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), OLD_LIST);
}

TEST_F(Host, OnTheWayToTheRootOnlyTrustedJunctionsAreFollowed) {
  // The folder "linked" on the way to -C seems a junction of its owner's.
  std::string me = user_alone();
  me = me.substr(me.find("FA;;;") + 5);
  me.pop_back();
  struct {
    const char* owner;
    bool followed;
  } cases[] = {{"S-1-5-21-1-2-3-1001", false},  // another user
               {"BA", true},                    // the administrators
               {"SY", true},                    // the system
               {me.c_str(), true}};             // this user
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    lay_out_plain(2, true, "linked");
    outcome run = run_probe_with({.root_option = "T:\\linked",
                                  .junction = L"linked",
                                  .junction_owner = c.owner});
    EXPECT_NE(plan->junction_handle, INVALID_HANDLE_VALUE);
    if (c.followed) {
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(get("linked/QVR/EZUSEROP.LD4").size(), 221u);
      continue;
    }
    EXPECT_EQ(run.status, 66);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "a link of another user, not followed\r\n");
    EXPECT_EQ(get("linked/QVR/EZUSEROP.LD4"), OLD_OPTIONS);
  }
}

TEST_F(Host, TheDriveLetterComesFromTheCurrentDirectory) {
  struct {
    std::wstring directory;
    char letter;
  } cases[] = {{L"T:\\", 'T'}, {L"t:\\", 'T'}, {L"T:\\QVR", 'T'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory.begin(), c.directory.end()));
    lay_out_plain(2, false);
    outcome run = run_probe_with({.directory = c.directory});
    EXPECT_EQ(run.status, 2);
    std::string macro_dir = "?:\\QVR\\MACROS\\";
    macro_dir.push_back('\0');
    macro_dir[0] = c.letter;
    EXPECT_EQ(get("QVR/EZUSEROP.LD4").substr(79, 15), macro_dir);
  }
}

TEST_F(Host, ANetworkPathWithoutDriveLetterConvertsNothing) {
  lay_out_plain(2, true);
  outcome run = run_probe_with({.directory = SHARE});
  // The version file is read through the network path; the user options
  // would need a drive letter for their macro directory.
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot create: the current "
            "directory has no drive letter\r\n");
  EXPECT_EQ(get("QVR/EZUSEROP.LD4"), OLD_OPTIONS);
  EXPECT_EQ(get("QVR/EZSTRTLT.LD4"), OLD_LIST);
}

int child_main(const char* mapping_name, const char* directory) {
  HANDLE mapping =
      OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, widen(mapping_name).c_str());
  if (mapping == nullptr) return 127;
  plan = static_cast<fault_plan*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(fault_plan)));
  if (plan == nullptr || !SetCurrentDirectoryW(widen(directory).c_str()))
    return 126;
  set_verbose(true);
  win_os() = FAKE;
  host::start_process();
  if (plan->root_option[0] != 0) {
    if (int error = use_as_root(plan->root_option); error != 0) {
      char reason[256];
      host::describe_error(error, reason);
      std::fprintf(stderr, "%s\n", reason);
      return 66;
    }
  }
  set_drive_letter(plan->letter);
  run_probe();
}

}  // namespace
}  // namespace tessaron

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
    return tessaron::child_main(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
