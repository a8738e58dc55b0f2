// How the programs print a name that came from the drive or the command line
// (a file, a directory, an argument), so that no name can act on the
// terminal that shows it or forge a line: every C0 control byte and DEL is
// written as \xHH (two lower-case hex digits). On POSIX, where names are
// UTF-8, so are the bytes of C1 controls (U+0080 to U+009F) and every byte
// that is no part of valid UTF-8, and a backslash is written as \\, so that
// the form reads back unambiguously. On Windows and DOS, names are in the
// system's code page, whose bytes from 0x80 up are characters, and the
// backslash is the path separator: both go out as they are.
#pragma once

#include <cstddef>

namespace tessaron {

// How many times its own room a buffer for an escaped text gets. An escaped
// name may take up to four times its bytes, and twice the room holds the
// longest that matters whole.
inline constexpr std::size_t ESCAPED_ROOM = 2;

// Appends |text|, escaped, to |out|, which holds |length| of |size| bytes,
// and keeps it zero-terminated; cut to fit, never inside an escape or a
// character.
void append_escaped(char* out, std::size_t& length, std::size_t size,
                    const char* text);

}  // namespace tessaron
