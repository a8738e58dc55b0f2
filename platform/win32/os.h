// The Windows host's calls on the drive, in one table. Every lookup, open,
// transfer, flush, close, attribute or security lookup and change, rename
// and removal that platform/win32 makes, its reading of the current
// directory and its taking turns with other probes, goes through win_os(),
// so a test can make any single call fail on demand; the table starts out
// holding the real calls. Files in the drive's directories are opened,
// listed, renamed and removed through ntdll's calls, relative to the
// directories that the host holds open (platform/win32/root.h).
#pragma once

#include <windows.h>
#include <winternl.h>

#include "platform/win32/nt.h"

namespace tessaron {

// Every call, once: the table's member and the real function behind it.
// The table (win_calls), the real table, the calls' names and a test's
// fault table are all made from this list.
#define TESSARON_WIN_CALLS(X)                                          \
  X(create_file, CreateFileW)                                          \
  X(read_file, ReadFile)                                               \
  X(write_file, WriteFile)                                             \
  X(flush_file_buffers, FlushFileBuffers)                              \
  X(close_handle, CloseHandle)                                         \
  X(get_file_type, GetFileType)                                        \
  X(get_file_information_by_handle_ex, GetFileInformationByHandleEx)   \
  X(get_final_path_name_by_handle, GetFinalPathNameByHandleW)          \
  X(get_file_attributes, GetFileAttributesW)                           \
  X(get_kernel_object_security, GetKernelObjectSecurity)               \
  X(nt_create_file, NtCreateFile)                                      \
  X(nt_query_directory_file, NtQueryDirectoryFile)                     \
  X(nt_query_information_file, NtQueryInformationFile)                 \
  X(nt_set_information_file, NtSetInformationFile)                     \
  X(get_full_path_name, GetFullPathNameW)                              \
  X(get_current_directory, GetCurrentDirectoryW)                       \
  X(sleep, Sleep)                                                      \
  X(create_mutex, CreateMutexExW)                                      \
  X(wait_for_single_object, WaitForSingleObject)                       \
  X(release_mutex, ReleaseMutex)

struct win_calls {
#define TESSARON_WIN_MEMBER(name, real) decltype(&real) name;
  TESSARON_WIN_CALLS(TESSARON_WIN_MEMBER)
#undef TESSARON_WIN_MEMBER
};

// The members' names, in the table's order.
inline constexpr const char* WIN_CALL_NAMES[] = {
#define TESSARON_WIN_NAME(name, real) #name,
    TESSARON_WIN_CALLS(TESSARON_WIN_NAME)
#undef TESSARON_WIN_NAME
};

win_calls& win_os();

// The real calls, for a test that wraps them.
const win_calls& real_win_os();

}  // namespace tessaron
