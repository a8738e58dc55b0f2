#include "platform/win32/os.h"

#include "platform/win32/nt.h"

namespace tessaron {

namespace {

constexpr win_calls REAL = {
    .create_file = CreateFileW,
    .read_file = ReadFile,
    .write_file = WriteFile,
    .flush_file_buffers = FlushFileBuffers,
    .close_handle = CloseHandle,
    .get_file_type = GetFileType,
    .get_file_information_by_handle_ex = GetFileInformationByHandleEx,
    .get_final_path_name_by_handle = GetFinalPathNameByHandleW,
    .get_file_attributes = GetFileAttributesW,
    .get_kernel_object_security = GetKernelObjectSecurity,
    .nt_create_file = NtCreateFile,
    .nt_query_directory_file = NtQueryDirectoryFile,
    .nt_query_information_file = NtQueryInformationFile,
    .nt_set_information_file = NtSetInformationFile,
    .get_full_path_name = GetFullPathNameW,
    .get_current_directory = GetCurrentDirectoryW,
    .sleep = Sleep,
    .create_mutex = CreateMutexExW,
    .wait_for_single_object = WaitForSingleObject,
    .release_mutex = ReleaseMutex,
};

win_calls current = REAL;

}  // namespace

win_calls& win_os() { return current; }
const win_calls& real_win_os() { return REAL; }

}  // namespace tessaron
