#include "platform/win32/os.h"

namespace tessaron {

namespace {

constexpr win_calls REAL = {
    CreateFileW,      ReadFile,          WriteFile,
    FlushFileBuffers, CloseHandle,       GetFileType,
    GetFileAttributesW, SetFileAttributesW, FindFirstFileW,
    FindNextFileW,    FindClose,         MoveFileExW,
    ReplaceFileW,     DeleteFileW,       GetFullPathNameW,
    GetCurrentDirectoryW, Sleep,
    CreateMutexW,     WaitForSingleObject, ReleaseMutex,
};

win_calls current = REAL;

}  // namespace

win_calls& win_os() { return current; }
const win_calls& real_win_os() { return REAL; }

}  // namespace tessaron
