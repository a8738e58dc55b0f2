// The Windows host's calls on the drive, in one table. Every lookup, open,
// transfer, flush, close, attribute or security lookup and change, rename,
// replacement and removal that platform/win32 makes, its reading of the
// current directory and its taking turns with other probes, goes through
// win_os(), so a test can make any single call fail on demand; the table
// starts out holding the real calls.
#pragma once

#include <windows.h>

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
  BOOL(WINAPI* set_file_attributes)(LPCWSTR name, DWORD attributes);
  BOOL(WINAPI* get_file_security)
  (LPCWSTR name, SECURITY_INFORMATION wanted, PSECURITY_DESCRIPTOR descriptor,
   DWORD size, LPDWORD needed);
  HANDLE(WINAPI* find_first_file)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* find_next_file)(HANDLE search, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* find_close)(HANDLE search);
  BOOL(WINAPI* move_file_ex)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* replace_file)
  (LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
   LPVOID exclude, LPVOID reserved);
  BOOL(WINAPI* delete_file)(LPCWSTR name);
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
