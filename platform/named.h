// Files named by the host's own paths, as a person types them on a command
// line, rather than by the built-in DOS paths: for reading records that lie
// anywhere.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace tessaron::host {

// Opens the regular file |path| for reading and gives its size. False,
// after reporting why (platform/diagnostic.h, with |path| as the file), when
// it is missing, a directory or other non-regular file, or cannot be opened.
// The handle is read with host::read and closed with host::close_source.
bool open_named(const char* path, handle& out, std::uint64_t& size);

}  // namespace tessaron::host
