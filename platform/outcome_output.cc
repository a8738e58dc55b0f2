// The outcome's staged standard output (platform/outcome_output.h).
#include "platform/outcome_output.h"

#include <cstring>

#include "platform/host.h"
#ifndef TESSARON_HOST_DOS
#include "platform/output.h"
#endif

namespace tessaron {

namespace {

#ifdef TESSARON_HOST_DOS
constexpr std::size_t STAGE_SIZE = 48;
#else
constexpr std::size_t STAGE_SIZE = 64 * 1024;
#endif

char stage[STAGE_SIZE];
std::size_t length = 0;
volatile std::size_t marked = 0;
const char* volatile closing = nullptr;
const char* ending = "";
volatile int on = 0;
volatile int writing = 0;

void write_out(const char* bytes, std::size_t size) {
  if (size == 0) return;
#ifdef TESSARON_HOST_DOS
  // DOS writes handle 1 as it is, and has no other console conversion.
  host::write_console(reinterpret_cast<const unsigned char*>(bytes), size);
#else
  // The JSON's UTF-8 as bytes, also on a Windows console.
  host::write_output(bytes, size);
#endif
}

void put(void*, const char* bytes, std::size_t size) {
  if (length + size > sizeof stage) {
    // What is marked goes out; the piece being made stays, so that an
    // interrupted run can still close the object behind the mark.
    writing = 1;
    write_out(stage, marked);
    std::memmove(stage, stage + marked, length - marked);
    length -= marked;
    marked = 0;
    if (length + size > sizeof stage) {  // a piece larger than the stage
      write_out(stage, length);
      write_out(bytes, size);
      length = 0;
      writing = 0;
      return;
    }
    writing = 0;
  }
  std::memcpy(stage + length, bytes, size);
  length += size;
}

}  // namespace

void start_outcome_output() { on = 1; }
bool outcome_output_on() { return on != 0; }
json_sink outcome_sink() { return {put, nullptr}; }

void mark_outcome(const char* text) {
  marked = length;
  closing = text;
}

void set_outcome_ending(const char* text) { ending = text; }

void flush_outcome() {
  writing = 1;
  write_out(stage, length);
  length = 0;
  marked = 0;
  closing = nullptr;
}

void write_interrupted_outcome() {
  if (on == 0 || writing != 0 || closing == nullptr) return;
  writing = 1;
  write_out(stage, marked);
  write_out(closing, std::strlen(closing));
  write_out(ending, std::strlen(ending));
}

}  // namespace tessaron
