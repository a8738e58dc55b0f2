// Code page 437, the DOS console's character set: its upper half as Unicode,
// for showing the probe's bytes on a console that speaks Unicode.
#pragma once

#include <cstddef>

namespace tessaron {

// The Unicode code point of a code page 437 byte.
unsigned cp437_code_point(unsigned char byte);

// Writes the UTF-8 form of the code page 437 byte |byte| (0x80 or above)
// into |out| and returns its length.
std::size_t cp437_to_utf8(unsigned char byte, unsigned char (&out)[4]);

}  // namespace tessaron
