// Files named by DOS paths as a person types them.
#include "platform/named.h"

#include "platform/diagnostic.h"
#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#include "platform/messages.h"

namespace tessaron::host {

// Checks the attributes, opens the file, then measures it by seeking, and stops at the first step
// that fails. A failure is reported here and leaves out and size untouched; on success the caller
// gets the open handle.
bool open_named(const char* path, handle& out, std::uint64_t& size) {
  unsigned attributes = 0;
  int error = dos::int21().get_attributes(path, attributes);
  if (error == 0 && (attributes & dos::ATTRIBUTE_DIRECTORY) != 0) {
    report_failure(path, steps::CANNOT_OPEN, reasons::A_DIRECTORY);
    return false;
  }
  if (error == 0 && (attributes & dos::ATTRIBUTE_VOLUME) != 0) {
    report_failure(path, steps::CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  unsigned file = 0;
  // A failed attribute call skips the open, so its error is the one reported below.
  if (error == 0) error = dos::int21().open(path, 0, file);
  if (error != 0) {
    dos::last_error = error;
    report_system_failure(path, steps::CANNOT_OPEN, error);
    return false;
  }
  std::uint32_t end = 0;
  std::uint32_t start = 0;
  // The position at the file's end is its size: 1000 bytes give end = 1000.
  error = dos::int21().seek(file, 2, end);
  // Without going back to the start, the caller's first read would find no bytes.
  if (error == 0) error = dos::int21().seek(file, 0, start);
  if (error != 0) {
    dos::last_error = error;
    report_system_failure(path, steps::CANNOT_OPEN, error);
    // The handle has not been handed out yet, so nobody else could close it.
    dos::int21().close(file);
    return false;
  }
  out = handle(file);
  size = end;
  return true;
}

}  // namespace tessaron::host
