// The verbose diagnostics, written through the host's error stream.
#include "platform/diagnostic.h"

#include <initializer_list>

#include "platform/host.h"

namespace tessaron {

namespace {

bool verbose_on = false;

constexpr char PROGRAM[] = "tessaron-probe";

void append(char* line, std::size_t& length, std::size_t size,
            const char* text) {
  for (; *text != 0 && length + 1 < size; ++text) line[length++] = *text;
}

}  // namespace

void set_verbose(bool on) { verbose_on = on; }
bool verbose() { return verbose_on; }

void report_failure(const char* file, const char* step, const char* reason) {
  if (!verbose_on) return;
  char line[3 * host::PATH_SIZE];
  std::size_t length = 0;
  // The line feed always fits: the texts are cut short before it.
  const std::size_t room = sizeof line - 1;
  for (const char* part : {PROGRAM, ": ", file, ": ", step, ": ", reason})
    append(line, length, room, part);
  line[length++] = '\n';
  host::write_error(line, length);
}

void report_system_failure(const char* file, const char* step, int error) {
  if (!verbose_on) return;
  char text[256];
  host::describe_error(error, text);
  report_failure(file, step, text);
}

}  // namespace tessaron
