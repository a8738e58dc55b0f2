// Names on the drive as the Windows host finds and opens them: relative to a
// directory it holds (platform/win32/root.h), through ntdll, without regard
// to ASCII case, as the file system matches names; and the spelling that a
// target keeps. Built-in paths are ASCII.
#pragma once

#include <windows.h>
#include <winternl.h>

#include "platform/host.h"

namespace tessaron {

wchar_t upper(wchar_t c);

// Opens |name| (one component; "" for |directory| itself) relative to the
// open directory |directory| with NtCreateFile, synchronously; with
// |security| for a file it creates. The status, and the handle in |out|.
NTSTATUS open_relative(HANDLE directory, const wchar_t* name,
                       ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, PSECURITY_DESCRIPTOR security,
                       HANDLE& out);

// What error_of gives for a directory where a file was asked for
// (ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW-w64 does not declare).
inline constexpr DWORD IS_A_DIRECTORY_ERROR = 336;

// The system's error code for |status|.
DWORD error_of(NTSTATUS status);

// One entry of a directory, as a lookup gives it.
struct found_entry {
  wchar_t name[MAX_PATH];
  DWORD attributes;
};

// Calls |each| with every entry of |directory| whose name matches |pattern|
// (wildcards as the file system takes them, without regard to case), until
// it returns false. The status of the search: success, or why it failed;
// no match at all is success.
NTSTATUS list_matching(HANDLE directory, const wchar_t* pattern,
                       bool (*each)(const found_entry& entry, void* context),
                       void* context);

// The case-insensitive lookup of |name| in |directory|: ERROR_SUCCESS with
// the entry, ERROR_FILE_NOT_FOUND, or the error that kept it from telling.
DWORD look_up(HANDLE directory, const wchar_t* name, found_entry& out);

// The file name of |path| (after its last backslash) becomes |spelling|
// when that is the same ASCII name in another case: a replaced target keeps
// the spelling that it has on the drive.
void take_spelling(char* path, const wchar_t* spelling);

}  // namespace tessaron
