// The verbose diagnostics, written through the host's error stream.
#include "platform/diagnostic.h"

#include <initializer_list>

#include "platform/error_codes.h"
#include "platform/escape.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/host.h"
#include "platform/messages.h"

namespace tessaron {

TESSARON_NOT_ZEROED char text_scratch[TEXT_SCRATCH_SIZE];

namespace {

bool verbose_on = false;
const char* program = "tessaron-probe";
const char* given_root = nullptr;

// The last failure's words, made when they are asked for (tessaron-inspect
// asks).
char last[DIAGNOSTIC_LINE_SIZE];


// The line being written, in the scratch area it shares with
// print_host_name (platform/diagnostic.h); one write, so lines of two runs
// do not mix. Its names are escaped (platform/escape.h).
static_assert(TEXT_SCRATCH_SIZE == ESCAPED_ROOM * DIAGNOSTIC_LINE_SIZE + 64);
char (&line)[TEXT_SCRATCH_SIZE] = text_scratch;

constexpr bool CR_LF = host::LINES_END_IN_CR_LF;

void append(char* text, std::size_t& length, std::size_t size,
            const char* part) {
  for (; *part != 0 && length + 1 < size; ++part) text[length++] = *part;
}

bool is_separator(char c) { return c == '/' || (host::DOS_LIKE && c == '\\'); }

// Writes "NAME: " and |parts|, cut to fit, and the host's line end, after
// what standard output holds, so that a terminal shows the line under the
// report's line that it explains.
void write_line(std::initializer_list<const char*> parts) {
  flush_output();
  std::size_t length = 0;
  // The line end always fits: the texts are cut short before it.
  const std::size_t room = sizeof line - 2;
  // Every part escaped: a file's name, a directory given, an argument.
  append_escaped(line, length, room, program);
  append(line, length, room, ": ");
  const std::size_t named_at = length;
  for (const char* part : parts) append_escaped(line, length, room, part);
  // A drive given alone ("-C Q:") takes one colon, as DOS and Windows write
  // a drive: "Q: cannot use directory", not "Q:: ...". The line's first
  // separator follows the name it is about.
  if (host::DOS_LIKE) {
    for (std::size_t i = named_at + 1; i + 1 < length; ++i) {
      if (line[i] != ':' || line[i + 1] != ' ') continue;
      if (line[i - 1] == ':') {
        for (std::size_t j = i; j + 1 < length; ++j) line[j] = line[j + 1];
        --length;
      }
      break;
    }
  }
  if (CR_LF) line[length++] = '\r';
  line[length++] = '\n';
  host::write_error(line, length);
}

}  // namespace

const char* decimal(unsigned long long value, char (&digits)[24]) {
  char* at = digits + sizeof digits - 1;
  *at = 0;
  do {
    *--at = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return at;
}

void set_program_name(const char* name) { program = name; }

void set_given_root(const char* directory) { given_root = directory; }

void given_name(const char* name, char* out, std::size_t size) {
  std::size_t length = 0;
  if (given_root != nullptr && given_root[0] != 0) {
    append(out, length, size, given_root);
    bool ends_in_separator = is_separator(given_root[length - 1]);
    if (is_separator(name[0])) {
      if (ends_in_separator) ++name;
    } else if (!ends_in_separator && length + 1 < size) {
      out[length++] = host::PATH_SEPARATOR;
    }
  }
  append(out, length, size, name);
  out[length] = 0;
}

void set_verbose(bool on) {
  verbose_on = on;
  if (on) add_event_reader(show_event);
}
bool verbose() { return verbose_on; }

void failure_reason(const event& e, char (&text)[256]) {
  const char* mark = e.reason;
  while (mark != nullptr && mark[0] != 0 && !(mark[0] == '%' && mark[1] == 's'))
    ++mark;
  if (mark != nullptr && mark[0] != 0) {
    // A reason with a number in it (platform/events.h, numbered).
    char digits[24];
    std::size_t length = 0;
    for (const char* p = e.reason; p != mark && length + 1 < sizeof text; ++p)
      text[length++] = *p;
    append(text, length, sizeof text, decimal(e.wanted, digits));
    append(text, length, sizeof text, mark + 2);
    text[length] = 0;
    return;
  }
  if (e.reason != nullptr) {
    std::size_t length = 0;
    append(text, length, sizeof text, e.reason);
    text[length] = 0;
  } else if (e.step == steps::TOO_SHORT) {
    char got_digits[24];
    char wanted_digits[24];
    std::size_t length = 0;
    for (const char* part : {decimal(e.bytes, got_digits), " of ",
                             decimal(e.wanted, wanted_digits), " bytes"})
      append(text, length, sizeof text, part);
    text[length] = 0;
  } else {
    host::describe_error(e.error, text);
  }
}

void failure_message(const event& e, const char* file, char* out,
                     std::size_t size) {
  char reason[256];
  failure_reason(e, reason);
  given_name(file, out, size);
  std::size_t length = 0;
  while (out[length] != 0) ++length;
  for (const char* part :
       {": ", e.step, ": ", static_cast<const char*>(reason)})
    append(out, length, size, part);
  out[length] = 0;
}

void show_event(const event& e, const char* file) {
  if (!verbose_on) return;
  if (e.step != nullptr) {
    // On the stack, in the room that the other branch's |named| takes: the
    // two are never live at once.
    char message[DIAGNOSTIC_LINE_SIZE];
    failure_message(e, file, message, sizeof message);
    write_line({static_cast<const char*>(message)});
    return;
  }
  // A dry run's plan says what it would do, keep or leave alone.
  if (e.planned && e.kind != event_kind::dropped) return;
  const char* done;
  switch (e.kind) {
    case event_kind::created:
    case event_kind::replaced: done = event_word(e.kind); break;
    case event_kind::leftover_removed: done = changes::REMOVED_LEFTOVER; break;
    case event_kind::backup_kept: done = changes::BACKUP_KEPT; break;
    case event_kind::left_as_is: done = changes::BACKUP_LEFT; break;
    case event_kind::unchanged: done = changes::UNCHANGED; break;
    case event_kind::dropped: done = changes::DROPPED; break;
    default: return;
  }
  char named[host::LONGEST_PATH + host::PATH_SIZE];
  given_name(file, named, sizeof named);
  // "NAME: DONE", "NAME: DONE, N bytes", "NAME: DONE: N bytes at offset M",
  // or, for a leftover, "DONE: NAME"; in one line of the same parts.
  bool leftover = e.kind == event_kind::leftover_removed;
  bool dropped = e.kind == event_kind::dropped;
  bool sized = dropped || e.kind == event_kind::created ||
               e.kind == event_kind::replaced;
  char digits[24];
  char offset[24];
  write_line({leftover ? done : named, ": ", leftover ? named : done,
              !sized ? "" : dropped ? ": " : ", ",
              sized ? decimal(e.bytes, digits) : "", sized ? " bytes" : "",
              dropped ? " at offset " : "",
              dropped ? decimal(e.wanted, offset) : ""});
}

const char* last_failure() {
  const event* e = latest_failure();
  if (e == nullptr) {
    last[0] = 0;
  } else {
    failure_message(*e, e->name, last, sizeof last);
  }
  return last;
}

const char* last_failure_code() {
  const event* e = latest_failure();
  return e != nullptr ? failure_code(*e) : "";
}

void forget_failure() { forget_events(); }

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
