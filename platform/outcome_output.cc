// The outcome's staged standard output (platform/outcome_output.h).
#include "platform/outcome_output.h"

#include <cstring>

#include "platform/host.h"
#include "platform/output.h"

namespace tessaron {

namespace {

constexpr std::size_t STAGE_SIZE = host::OUTPUT_STAGE_SIZE;

TESSARON_NOT_ZEROED char stage[STAGE_SIZE];
std::size_t length = 0;
volatile std::size_t marked = 0;
const char* volatile closing = nullptr;
const char* ending = "";
volatile int on = 0;
volatile int writing = 0;

void write_out(const char* bytes, std::size_t size) {
  if (size == 0) return;
  // The JSON's bytes as they are, also on a Windows console.
  host::write_output(bytes, size);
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
