/*
 * Keeps a constant table of the real calls and a mutable copy, which win_os() returns by reference
 * for replacement.
 */
#include "platform/win32/os.h"

#include "platform/win32/nt.h"

namespace tessaron {

namespace {

constexpr win_calls REAL = {
#define TESSARON_WIN_REAL(name, real) .name = real,
    TESSARON_WIN_CALLS(TESSARON_WIN_REAL)
#undef TESSARON_WIN_REAL
};

win_calls current = REAL;

}  // namespace

win_calls& win_os() { return current; }
const win_calls& real_win_os() { return REAL; }

}  // namespace tessaron
