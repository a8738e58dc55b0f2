// The native calls of ntdll that the Windows host uses to work relative to
// directories it holds open, with what MinGW-w64's headers lack of them:
// the directory query, the two information classes of newer systems, and
// the status codes the host tells apart.
#pragma once

#include <windows.h>
#include <winternl.h>

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(
    HANDLE directory, HANDLE event, PVOID apc, PVOID apc_context,
    PIO_STATUS_BLOCK status, PVOID information, ULONG size,
    FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING mask,
    BOOLEAN restart);

namespace tessaron::nt {

// Windows 10 1709 and later; older systems and Wine refuse them.
inline constexpr FILE_INFORMATION_CLASS FILE_DISPOSITION_INFORMATION_EX =
    FILE_INFORMATION_CLASS(64);
inline constexpr FILE_INFORMATION_CLASS FILE_RENAME_INFORMATION_EX =
    FILE_INFORMATION_CLASS(65);

inline constexpr FILE_INFORMATION_CLASS FILE_STREAM_INFORMATION =
    FILE_INFORMATION_CLASS(22);

inline constexpr NTSTATUS SUCCESS = 0;
inline constexpr NTSTATUS NO_MORE_FILES = NTSTATUS(0x80000006L);
inline constexpr NTSTATUS NOT_IMPLEMENTED = NTSTATUS(0xC0000002L);
inline constexpr NTSTATUS INVALID_INFO_CLASS = NTSTATUS(0xC0000003L);
inline constexpr NTSTATUS INVALID_PARAMETER = NTSTATUS(0xC000000DL);
inline constexpr NTSTATUS NO_SUCH_FILE = NTSTATUS(0xC000000FL);
inline constexpr NTSTATUS FILE_IS_A_DIRECTORY = NTSTATUS(0xC00000BAL);
inline constexpr NTSTATUS NOT_A_DIRECTORY = NTSTATUS(0xC0000103L);

// One entry of FileStreamInformation: a stream of a file, named
// ":NAME:$DATA" (the file's own data is "::$DATA").
struct stream_information {
  ULONG next_entry_offset;
  ULONG name_length;  // in bytes
  LARGE_INTEGER size;
  LARGE_INTEGER allocation_size;
  WCHAR name[1];
};

// The rename of FILE_RENAME_INFORMATION, with room for a name.
struct rename_information {
  union {
    BOOLEAN replace_if_exists;  // FileRenameInformation
    ULONG flags;                // FileRenameInformationEx
  };
  HANDLE root_directory;
  ULONG name_length;  // in bytes
  WCHAR name[MAX_PATH];
};

}  // namespace tessaron::nt
