// Standard output, in DOS text mode, and the end of the process.
#pragma once

#include <cstddef>

namespace tessaron {

// Writes the bytes of a zero-terminated text to standard output as they are
// (each line feed going out as CR LF) and adds nothing. Failures to write are
// not detected.
void print_text(const char* text);

// Writes |size| bytes to standard output as they are: a text whose lines
// already end in CR LF (the report's), with no scan.
void print_bytes(const char* bytes, std::size_t size);

// Writes a zero-terminated text for a person (help, version, a plan, a
// record's fields) to standard output, each line feed as the host ends its
// lines: a line feed alone on POSIX, CR LF on Windows and DOS.
void print_host_text(const char* text);

// print_host_text for a text marked TESSARON_IN_CODE (platform/host.h), of
// at most |size| bytes with its zero; where such texts are in the code's
// segment, it is first copied out into the scratch area
// (platform/diagnostic.h), which no caller holds while it prints.
void print_code_text(const char* text, std::size_t size);

// print_host_text for a text that holds names (a line of the plan): escaped
// as platform/escape.h says, cut to fit.
void print_host_name(const char* text);

// Flushes what is buffered for standard output.
void flush_output();

// From now on what is printed is held, not written (the report of a run
// whose outcome goes out as one JSON object); held_output gives it.
void hold_output();
const unsigned char* held_output(std::size_t& size);

// Flushes standard output and ends the process with |status|.
[[noreturn]] void exit_process(int status);

}  // namespace tessaron
