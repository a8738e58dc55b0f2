// Standard output for a program whose output is its result (tessaron-inspect):
// every byte goes out, or the program learns that it did not. The probe's
// report goes through platform/console.h instead, whose failures to write
// are not detected.
#pragma once

#include <cstddef>

namespace tessaron {

namespace host {
// Writes all |size| bytes to standard output as they are. False when any of
// them could not be written; last_system_error() then says why.
bool write_output(const void* bytes, std::size_t size);
}  // namespace host

// Buffers a zero-terminated text for standard output, each line feed as the
// host ends its lines (as print_host_text does). Nothing more goes out once
// a write has failed.
void put_output(const char* text);
// The same for |size| bytes.
void put_output_bytes(const char* bytes, std::size_t size);

// Writes what is buffered. False when this or any earlier write failed; the
// error code of the first failure is kept in |error|.
bool flush_checked_output(int& error);

}  // namespace tessaron
