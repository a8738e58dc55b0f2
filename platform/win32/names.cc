/*
 * Opens, lists and looks up directory entries through native NT calls, relative to a directory
 * handle the caller already holds. A lookup is a listing with the plain name as its pattern,
 * stopped at the first match, and a listing itself starts by reopening the directory through the
 * same relative open. NTSTATUS values pass between these steps and become Windows error codes only
 * at the edge. The entry found carries the name as the drive spells it, which can then be written
 * back into a path.
 */
#include "platform/win32/names.h"

#include <cstring>
#include <cwchar>

#include "platform/win32/nt.h"
#include "platform/win32/os.h"

namespace tessaron {

// ASCII letters only: 'a' (0x61) gives 'A' (0x41), and any other character comes back unchanged.
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - 0x20 : c; }

namespace {

// Lengths are in bytes without the terminator: "ABC" gives 6 and "" gives 0. The result points
// into |text|, which must outlive it.
UNICODE_STRING counted(const wchar_t* text) {
  USHORT bytes = USHORT(std::wcslen(text) * sizeof(wchar_t));
  return UNICODE_STRING{bytes, bytes, const_cast<wchar_t*>(text)};
}

}  // namespace

NTSTATUS open_relative(HANDLE directory, const wchar_t* name,
                       ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, PSECURITY_DESCRIPTOR security,
                       HANDLE& out) {
  UNICODE_STRING text = counted(name);
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, directory,
                             security);
  IO_STATUS_BLOCK status;
  out = INVALID_HANDLE_VALUE;
  HANDLE opened = INVALID_HANDLE_VALUE;
  // FILE_SYNCHRONOUS_IO_NONALERT makes calls on the handle wait until they are done, and
  // NtCreateFile requires SYNCHRONIZE access with it.
  NTSTATUS result = win_os().nt_create_file(
      &opened, access | SYNCHRONIZE, &object, &status, nullptr,
      FILE_ATTRIBUTE_NORMAL, share, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result == nt::SUCCESS) out = opened;
  return result;
}

DWORD error_of(NTSTATUS status) {
  // A directory where a file was asked for, and the other way round.
  if (status == nt::FILE_IS_A_DIRECTORY) return IS_A_DIRECTORY_ERROR;
  if (status == nt::NOT_A_DIRECTORY) return ERROR_DIRECTORY;
  // Both mean that a search found nothing, so callers need to test for one code only.
  if (status == nt::NO_SUCH_FILE || status == nt::NO_MORE_FILES)
    return ERROR_FILE_NOT_FOUND;
  return RtlNtStatusToDosError(status);
}

NTSTATUS list_matching(HANDLE directory, const wchar_t* pattern,
                       bool (*each)(const found_entry& entry, void* context),
                       void* context) {
  // A directory handle keeps the first pattern asked of it, so each search
  // opens the held directory again, as itself.
  HANDLE search;
  NTSTATUS status = open_relative(directory, L"", FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE |
                                      FILE_SHARE_DELETE,
                                  FILE_OPEN, FILE_DIRECTORY_FILE, nullptr,
                                  search);
  if (status != nt::SUCCESS) return status;
  UNICODE_STRING mask = counted(pattern);
  // The records hold 64-bit fields and start on 8-byte boundaries, hence the alignment.
  alignas(8) unsigned char buffer[8192];
  bool first = true, more = true;
  while (more) {
    IO_STATUS_BLOCK io;
    // Only the first call gives the pattern and restarts the scan; later ones go on from where the
    // last buffer ended.
    status = win_os().nt_query_directory_file(
        search, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
        FileDirectoryInformation, FALSE, first ? &mask : nullptr, first);
    if (status == nt::NO_SUCH_FILE || status == nt::NO_MORE_FILES) {
      status = nt::SUCCESS;
      break;
    }
    if (status != nt::SUCCESS) break;
    first = false;
    // |more| turning false ends this loop and the outer one, so no further buffer is asked for.
    for (unsigned char* at = buffer; more;) {
      auto* entry = reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(at);
      found_entry found;
      std::size_t length = entry->FileNameLength / sizeof(wchar_t);
      // FileName has no terminator, so one is added: 259 characters still fit, and a longer name
      // is skipped without a call to |each|.
      if (length < MAX_PATH) {
        std::memcpy(found.name, entry->FileName, length * sizeof(wchar_t));
        found.name[length] = 0;
        found.attributes = entry->FileAttributes;
        more = each(found, context);
      }
      // The offset counts from this record, and 0 marks the last one in the buffer.
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  win_os().close_handle(search);
  return status;
}

DWORD look_up(HANDLE directory, const wchar_t* name, found_entry& out) {
  struct lookup {
    const wchar_t* name;
    found_entry* out;
    bool found;
  } wanted = {name, &out, false};
  NTSTATUS status = list_matching(
      directory, name,
      [](const found_entry& entry, void* context) {
        auto* wanted = static_cast<lookup*>(context);
        // The name has no wildcards; the file system matched it.
        *wanted->out = entry;
        wanted->found = true;
        return false;
      },
      &wanted);
  if (status != nt::SUCCESS) return error_of(status);
  return wanted.found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

void take_spelling(char* path, const wchar_t* spelling) {
  // |path| must hold a backslash, as strrchr's result is used unchecked.
  char* name = std::strrchr(path, '\\') + 1;
  std::size_t length = std::strlen(name);
  // A lookup by a short 8.3 name can find an entry with a different long name; the path then stays
  // as it was.
  if (std::wcslen(spelling) != length) return;
  // Every character is compared before the first is written, so a mismatch never leaves a
  // half-changed name. With "\DIR\READ.ME" and "Read.Me" the path becomes "\DIR\Read.Me".
  for (std::size_t i = 0; i < length; ++i) {
    if (spelling[i] >= 0x80 ||
        upper(spelling[i]) !=
            upper(wchar_t(static_cast<unsigned char>(name[i]))))
      return;
  }
  for (std::size_t i = 0; i < length; ++i) name[i] = char(spelling[i]);
}

}  // namespace tessaron
