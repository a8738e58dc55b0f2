#include "platform/win32/names.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/win32/os.h"
#include "platform/win32/wide.h"

namespace tessaron {

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - 0x20 : c; }

bool join(const char* directory, const wchar_t* name,
          wchar_t (&path)[host::PATH_SIZE]) {
  wide_path base(directory);
  std::size_t length = std::wcslen(base.text);
  std::size_t name_length = std::wcslen(name);
  if (length + 1 + name_length >= host::PATH_SIZE) return false;
  std::memcpy(path, base.text, length * sizeof(wchar_t));
  path[length++] = L'\\';
  std::memcpy(path + length, name, (name_length + 1) * sizeof(wchar_t));
  return true;
}

bool full_path(const char* dos_path, wchar_t (&full)[host::PATH_SIZE]) {
  DWORD length = win_os().get_full_path_name(wide_path(dos_path).text,
                                             host::PATH_SIZE, full, nullptr);
  return length > 0 && length < host::PATH_SIZE;
}

void take_spelling(char* path, const wchar_t* spelling) {
  char* name = std::strrchr(path, '\\') + 1;
  std::size_t length = std::strlen(name);
  if (std::wcslen(spelling) != length) return;
  for (std::size_t i = 0; i < length; ++i) {
    if (spelling[i] >= 0x80 ||
        upper(spelling[i]) !=
            upper(wchar_t(static_cast<unsigned char>(name[i]))))
      return;
  }
  for (std::size_t i = 0; i < length; ++i) name[i] = char(spelling[i]);
}

}  // namespace tessaron
