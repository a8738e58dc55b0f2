// Standard output, in DOS text mode, and the end of the process.
#pragma once

#include <cstddef>

namespace tessaron {

// Writes the bytes of a zero-terminated text to standard output as they are
// (each line feed going out as CR LF) and adds nothing. Failures to write are
// not detected.
void print_text(const char* text);

// Flushes standard output and ends the process with |status|.
[[noreturn]] void exit_process(int status);

}  // namespace tessaron
