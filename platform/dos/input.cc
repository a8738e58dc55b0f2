// Files named on a command line on DOS, for the streams' named files: opened
// for reading as DOS names them, "-" standing for standard input. Their size
// is not asked for, so they are read to their end.
#include "platform/input.h"

#include "platform/events.h"
#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#include "platform/messages.h"

namespace tessaron::host {

namespace {
constexpr unsigned OPEN_READ = 0;
constexpr unsigned STANDARD_INPUT = 0;
constexpr unsigned NOT_A_FILE =
    dos::ATTRIBUTE_DIRECTORY | dos::ATTRIBUTE_VOLUME;
}  // namespace

bool open_input(const char* path, handle& out, std::uint64_t& size,
                bool& sized) {
  size = 0;
  sized = false;
  if (path[0] == '-' && path[1] == 0) {
    out = handle(STANDARD_INPUT);
    return true;
  }
  unsigned attributes = 0;
  int error = dos::attributes_of(path, attributes);
  if (error == 0 && (attributes & NOT_A_FILE) != 0) {
    record_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  unsigned file = 0;
  if (error == 0) error = dos::int21().open(path, OPEN_READ, file);
  if (error != 0) {
    record_failure(path, steps::CANNOT_OPEN, error);
    return false;
  }
  out = handle(file);
  return true;
}

long read_input(handle file, void* buffer, std::size_t size) {
  return read(file, buffer, size);
}

}  // namespace tessaron::host
