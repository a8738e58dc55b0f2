// File arguments taken as Windows holds them (UTF-16) and given in UTF-8,
// with wildcards expanded as a Windows program's run time expands them, and
// the current drive's root by name.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/arguments.h"

namespace tessaron {

namespace {

bool has_wildcard(const char* argument) {
  for (const char* p = argument; *p != 0; ++p)
    if (*p == '*' || *p == '?') return true;
  return false;
}

// |wide| in UTF-8, as tessaron-inspect takes its file arguments.
std::string to_utf8(const wchar_t* wide) {
  std::string out;
  // The length of -1 counts the terminating zero, so "é" gives 3 here: two bytes and the zero,
  // which the last resize drops. A failed conversion gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0) return out;
  out.assign(std::size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.resize(std::size_t(size - 1));
  return out;
}

// The names that |pattern| (UTF-8) matches, "." and ".." left out, each
// behind the pattern's own directory part, in the order of their names.
std::vector<std::string> matches(const char* pattern) {
  std::vector<std::string> found;
  std::string directory = pattern;
  // The search returns bare file names, so the directory part is kept with its separator:
  // "C:\data\*.txt" keeps "C:\data\", "D:*.txt" keeps "D:" and "*.txt" keeps nothing.
  std::size_t cut = directory.find_last_of("\\/:");
  directory.resize(cut == std::string::npos ? 0 : cut + 1);
  int size = MultiByteToWideChar(CP_UTF8, 0, pattern, -1, nullptr, 0);
  if (size <= 0) return found;
  std::wstring wide(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, pattern, -1, wide.data(), size);
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide.c_str(), &entry);
  // A pattern without a match and a directory that cannot be searched both give an empty list,
  // which expand_file_arguments treats alike.
  if (search == INVALID_HANDLE_VALUE) return found;
  std::vector<std::wstring> names;
  do {
    if (std::wcscmp(entry.cFileName, L".") == 0 ||
        std::wcscmp(entry.cFileName, L"..") == 0)
      continue;
    names.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return lstrcmpiW(a.c_str(), b.c_str()) < 0;
            });
  for (const std::wstring& name : names)
    found.push_back(directory + to_utf8(name.c_str()));
  return found;
}

}  // namespace

// On success argv points into the static vectors, so the arguments outlive the call; a second call
// would invalidate the pointers given by the first.
void take_utf8_arguments(int& argc, char**& argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;  // the run time's arguments stay
  texts.clear();
  // The texts are copied out before LocalFree, which releases the array and its strings together.
  for (int i = 0; i < count; ++i) texts.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  pointers.clear();
  // Pointers are taken only once texts is complete, because a growing vector moves its strings and
  // a short string may keep its characters inside itself.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

void expand_file_arguments(int& argc, char**& argv, int from) {
  static std::vector<std::string> texts;
  static std::vector<char*> expanded;
  // The new list is built apart from texts, since argv may still point into texts from an earlier
  // call while it is being read.
  std::vector<std::string> all;
  bool options_end = false;
  bool any = false;
  for (int i = 0; i < argc; ++i) {
    const char* argument = argv[i];
    // With from 1, "prog -x *.c -- -*.c" keeps "-x" and "--" as written and expands both patterns,
    // the second because "--" came before it.
    bool file = i >= from && (options_end || argument[0] != '-');
    if (i >= from && !options_end && std::string(argument) == "--")
      options_end = true;
    std::vector<std::string> names;
    if (file && has_wildcard(argument)) names = matches(argument);
    // A pattern that matched nothing goes on unchanged, so the program receives the pattern itself
    // as a file name.
    if (names.empty()) {
      all.push_back(argument);
    } else {
      any = true;
      all.insert(all.end(), names.begin(), names.end());
    }
  }
  // Without an expansion argc and argv keep their old values and the static vectors are left
  // alone.
  if (!any) return;
  texts = std::move(all);
  expanded.clear();
  for (std::string& text : texts) expanded.push_back(text.data());
  // The null after the last argument keeps the argv[argc] == nullptr convention; argc does not
  // count it.
  expanded.push_back(nullptr);
  argc = int(texts.size());
  argv = expanded.data();
}

bool default_root_name(char* out, std::size_t size) {
  wchar_t root[host::PATH_SIZE];
  DWORD length = GetFullPathNameW(L"\\", host::PATH_SIZE, root, nullptr);
  // On success the length leaves out the zero; for a buffer too small it is the size needed, so a
  // value of PATH_SIZE or more means root was not filled.
  if (length == 0 || length >= host::PATH_SIZE) return false;
  return WideCharToMultiByte(CP_ACP, 0, root, -1, out, int(size), nullptr,
                             nullptr) > 0;
}

}  // namespace tessaron
