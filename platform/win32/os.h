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

namespace tessaron {

struct win_calls {
  HANDLE(WINAPI* create_file)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
   DWORD disposition, DWORD flags, HANDLE template_file);
  BOOL(WINAPI* read_file)
  (HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped);
  BOOL(WINAPI* write_file)
  (HANDLE file, LPCVOID buffer, DWORD size, LPDWORD put,
   LPOVERLAPPED overlapped);
  BOOL(WINAPI* flush_file_buffers)(HANDLE file);
  BOOL(WINAPI* close_handle)(HANDLE object);
  DWORD(WINAPI* get_file_type)(HANDLE file);
  BOOL(WINAPI* get_file_information_by_handle_ex)
  (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
   DWORD size);
  DWORD(WINAPI* get_final_path_name_by_handle)
  (HANDLE file, LPWSTR path, DWORD size, DWORD flags);
  DWORD(WINAPI* get_file_attributes)(LPCWSTR name);
  BOOL(WINAPI* get_kernel_object_security)
  (HANDLE object, SECURITY_INFORMATION wanted,
   PSECURITY_DESCRIPTOR descriptor, DWORD size, LPDWORD needed);
  NTSTATUS(NTAPI* nt_create_file)
  (PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES object,
   PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG attributes,
   ULONG share, ULONG disposition, ULONG options, PVOID ea, ULONG ea_length);
  NTSTATUS(NTAPI* nt_query_directory_file)
  (HANDLE directory, HANDLE event, PVOID apc, PVOID apc_context,
   PIO_STATUS_BLOCK status, PVOID information, ULONG size,
   FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING mask,
   BOOLEAN restart);
  NTSTATUS(NTAPI* nt_query_information_file)
  (HANDLE file, PIO_STATUS_BLOCK status, PVOID information, ULONG size,
   FILE_INFORMATION_CLASS kind);
  NTSTATUS(NTAPI* nt_set_information_file)
  (HANDLE file, PIO_STATUS_BLOCK status, PVOID information, ULONG size,
   FILE_INFORMATION_CLASS kind);
  DWORD(WINAPI* get_full_path_name)
  (LPCWSTR name, DWORD size, LPWSTR full, LPWSTR* file_part);
  DWORD(WINAPI* get_current_directory)(DWORD size, LPWSTR directory);
  void(WINAPI* sleep)(DWORD milliseconds);
  HANDLE(WINAPI* create_mutex)
  (LPSECURITY_ATTRIBUTES security, LPCWSTR name, DWORD flags, DWORD access);
  DWORD(WINAPI* wait_for_single_object)(HANDLE object, DWORD milliseconds);
  BOOL(WINAPI* release_mutex)(HANDLE mutex);
};

win_calls& win_os();

// The real calls, for a test that wraps them.
const win_calls& real_win_os();

}  // namespace tessaron
