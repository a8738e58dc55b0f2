// The verbose diagnostics, written through the host's error stream.
#include "platform/diagnostic.h"

#include <initializer_list>

#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

bool verbose_on = false;
const char* program = "tessaron-probe";

// The last failure, kept whether it was shown or not, with its code.
char last[DIAGNOSTIC_LINE_SIZE];
const char* last_code = "";

// The line being written; one write, so lines of two runs do not mix.
char line[DIAGNOSTIC_LINE_SIZE + 64];

#if defined(_WIN32) || defined(TESSARON_HOST_DOS)
constexpr bool CR_LF = true;
#else
constexpr bool CR_LF = false;
#endif

void append(char* text, std::size_t& length, std::size_t size,
            const char* part) {
  for (; *part != 0 && length + 1 < size; ++part) text[length++] = *part;
}

// Writes "NAME: " and |parts|, cut to fit, and the host's line end.
void write_line(std::initializer_list<const char*> parts) {
  std::size_t length = 0;
  // The line end always fits: the texts are cut short before it.
  const std::size_t room = sizeof line - 2;
  append(line, length, room, program);
  append(line, length, room, ": ");
  for (const char* part : parts) append(line, length, room, part);
  if (CR_LF) line[length++] = '\r';
  line[length++] = '\n';
  host::write_error(line, length);
}

// |value| in decimal digits, zero-terminated, at the end of |digits|.
const char* decimal(unsigned long long value, char (&digits)[24]) {
  char* at = digits + sizeof digits - 1;
  *at = 0;
  do {
    *--at = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return at;
}

}  // namespace

void set_program_name(const char* name) { program = name; }

void set_verbose(bool on) { verbose_on = on; }
bool verbose() { return verbose_on; }

void report_failure(const char* file, const char* step, const char* reason) {
  last_code = error_code(step, reason);
  std::size_t kept = 0;
  for (const char* part : {file, ": ", step, ": ", reason})
    append(last, kept, sizeof last, part);
  last[kept] = 0;
  if (!verbose_on) return;
  write_line({last});
}

void report_system_failure(const char* file, const char* step, int error) {
  char text[256];
  host::describe_error(error, text);
  bool was_verbose = verbose_on;
  verbose_on = false;
  report_failure(file, step, text);
  verbose_on = was_verbose;
  last_code = system_error_code(error);
  if (verbose_on) write_line({last});
}

void report_too_short(const char* file, unsigned long long got,
                      unsigned long long wanted) {
  char reason[64];
  char got_digits[24];
  char wanted_digits[24];
  std::size_t length = 0;
  for (const char* part : {decimal(got, got_digits), " of ",
                           decimal(wanted, wanted_digits), " bytes"})
    append(reason, length, sizeof reason, part);
  reason[length] = 0;
  report_failure(file, steps::TOO_SHORT, reason);
}

const char* last_failure() { return last; }
const char* last_failure_code() { return last_code; }
void forget_failure() {
  last[0] = 0;
  last_code = "";
}

void print_error(const char* text) { write_line({text}); }

void print_failure(const char* file, const char* step, const char* reason) {
  write_line({file, ": ", step, ": ", reason});
}

void print_error_text(const char* text) {
  std::size_t length = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (length + 2 > sizeof line) {
      host::write_error(line, length);
      length = 0;
    }
    if (CR_LF && *p == '\n') line[length++] = '\r';
    line[length++] = *p;
  }
  host::write_error(line, length);
}

}  // namespace tessaron
