// The files that a person names on a command line for reading, standard
// input among them: "-" stands for it, and so does any other name of the
// same file (/dev/stdin).
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace tessaron::host {

// Opens |path| for reading. A regular file, or standard input whatever it
// is (a file, a pipe, a terminal); any other file is refused. |sized| says
// whether |size|, the bytes left to read, is known: it is for a regular
// file, and not for a pipe or a terminal. False, after reporting why
// (platform/diagnostic.h, with |path| as the file), when the file is
// missing, refused or cannot be opened. The handle is read with read_input
// and closed with host::close_source.
bool open_input(const char* path, handle& out, std::uint64_t& size,
                bool& sized);

// As host::read, on any file open_input gives: the far end of a pipe being
// closed is the end of the data.
long read_input(handle file, void* buffer, std::size_t size);

}  // namespace tessaron::host
