// The outcome object (probe/outcome.h), written through the staged output
// of platform/outcome_output.h.
#include "probe/outcome.h"

#include <cstring>
#include <initializer_list>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/error_codes.h"
#include "platform/events.h"
#include "platform/json.h"
#include "platform/messages.h"
#include "platform/outcome_output.h"
#include "probe/edition.h"
#include "probe/probe.h"
#include "probe/report.h"

namespace tessaron {

namespace {

// What closes the object when the run ends early, at each mark: every
// list the object has not given yet, empty. The status is the one the
// host's ending gives: a POSIX run ends by its signal, DOS's Ctrl-C with 0.
#ifdef TESSARON_HOST_DOS
#define INTERRUPTED \
  "\"interrupted\": true, \"error\": null, \"exit_status\": 0, " \
  "\"exit_meaning\": \"interrupted\"}\r\n"
#else
#define INTERRUPTED \
  "\"interrupted\": true, \"error\": null, \"exit_status\": null, " \
  "\"exit_meaning\": \"interrupted\"}\n"
#endif
// Each mark's own closing, then the ending that every one of them has.
constexpr char ENDING[] = "\"notes\": [], " INTERRUPTED;
constexpr char IN_VERSION_FILES[] =
    "], \"editions\": [], \"conversions\": [], ";
constexpr char IN_LEFTOVERS[] = "]}], ";
// Between conversions: the same, but for the conversion's own "]}".
const char* const IN_CONVERSIONS = IN_LEFTOVERS + 2;

bool on = false;
bool first_in_array = true;
// The primary version file's event, until the secondary's comes.
const event* primary = nullptr;

// Each piece is a call of its own: the DOS program counts its bytes.
json_sink out_sink;
const json_sink& sink() { return out_sink; }
[[gnu::noinline]] void text(const char* t) { out_sink.text(t); }

// ", " between the elements of an array.
[[gnu::noinline]] void next_element() {
  if (!first_in_array) text(", ");
  first_in_array = false;
}

[[gnu::noinline]] void key(const char* name) {
  text("\"");
  text(name);
  text("\": ");
}

// "KEY": "VALUE" for a fixed ASCII text.
[[gnu::noinline]] void word(const char* name, const char* value) {
  key(name);
  write_json_string(sink(), value, text_encoding::utf8);
}

[[gnu::noinline]] // A number, in the digits -v prints too.
[[gnu::noinline]] void digits_of(unsigned long long value) {
  char digits[24];
  text(decimal(value, digits));
}

// "KEY": NAME for a text with names in it, by the rule for the host's
// names: code page 437 on DOS, UTF-8 (with "KEY_raw" where it is not)
// elsewhere.
[[gnu::noinline]] void host_text(const char* name, const char* value) {
  if (host::NAMES_IN_CP437) {
    key(name);
    write_json_string(sink(), value, text_encoding::cp437);
  } else {
    write_json_name(sink(), name, value);
  }
}

// "KEY": the file |shown| as the person can use it.
[[gnu::noinline]] void path(const char* name, const char* shown) {
  char named[host::LONGEST_PATH + host::PATH_SIZE];
  given_name(shown, named, sizeof named);
  host_text(name, named);
}

// ', "KEY": {"file": NAME}' for the file of the event |e|, with what became
// of it (event_word) when |said|; or null.
[[gnu::noinline]] void file_object(const char* name, const event* e,
                                   bool said) {
  text(", ");
  key(name);
  if (e == nullptr) {
    text("null");
    return;
  }
  text("{");
  path("file", e->name);
  if (said) {
    text(", ");
    word("outcome", event_word(e->kind));
  }
  text("}");
}

// |value|, or null when there is no event |e| to give it.
[[gnu::noinline]] void number_or_null(const event* e, std::uint64_t value) {
  if (e != nullptr) {
    digits_of(value);
  } else {
    text("null");
  }
}

// ', "error": {...}' for the failure event |e| about |name|, or null: its
// step, its code, the line -v prints and the file.
void error_member(const event* e, const char* name) {
  text(", ");
  key("error");
  if (e == nullptr) {
    text("null");
    return;
  }
  text("{");
  word("step", e->step);
  text(", ");
  word("code", failure_code(*e));
  text(", ");
  {
    char message[host::LONGEST_PATH + host::PATH_SIZE + 320];
    failure_message(*e, name, message, sizeof message);
    host_text("message", message);
  }
  text(", ");
  path("file", name);
  text("}");
}

// The editions as the report names them (probe/edition.h).
void editions(int p, int s) {
  text("], \"editions\": [");
  first_in_array = true;
  const char* names[MOST_EDITIONS];
  std::size_t count = editions_named(p, s, names);
  for (std::size_t i = 0; i < count; ++i) {
    next_element();
    write_json_string(sink(), names[i], text_encoding::utf8);
  }
  text("], \"conversions\": [");
  first_in_array = true;
  mark_outcome(IN_CONVERSIONS);
}

void version_file(const event& e, const char* name) {
  next_element();
  text("{");
  path("file", name);
  text(", \"found\": ");
  text(e.exists ? "true" : "false");
  text(", \"code\": ");
  if (e.exists) {
    digits_of(unsigned(e.code));
  } else {
    text("null");
  }
  const event* failure = failure_before(e);
  error_member(failure, failure != nullptr ? failure->name : "");
  text("}");
  // The primary version file is read first.
  if (primary == nullptr) {
    primary = &e;
    mark_outcome(IN_VERSION_FILES);
  } else {
    editions(primary != nullptr ? primary->code : EDITION_ABSENT, e.code);
  }
}

// A leftover, as it comes: the table may have no room for it.
void leftover(const event& e, const char* name) {
  next_element();
  text("{");
  path("file", name);
  text(", ");
  word("outcome", event_word(e.kind));
  error_member(e.kind == event_kind::leftover_left ? &e : nullptr, name);
  text("}");
  mark_outcome(IN_LEFTOVERS);
}

void listen(const event& e, const char* name) {
  switch (e.kind) {
    case event_kind::version_read:
      version_file(e, name);
      return;
    case event_kind::leftover_removed:
    case event_kind::leftover_would_remove:
    case event_kind::leftover_left:
      leftover(e, name);
      return;
    default:
      return;
  }
}

void conversion_head(std::size_t index) {
  next_element();
  text("{");
  word("kind", CONVERSIONS[index].kind);
  text(", ");
  char shown[host::PATH_SIZE];
  found_path(CONVERSIONS[index].source_path, shown);
  path("source", shown);
  text(", \"leftovers\": [");
  first_in_array = true;
}

// The rest of a conversion's object, read from its events: its target and
// what became of it. A conversion not attempted has none.
void conversion_tail(std::size_t index, bool ran) {
  conversion_record r = {};
  if (ran) r = conversion_events_of(std::uint8_t(index));
  text("], ");
  char shown[host::PATH_SIZE];
  const char* target = shown;
  if (r.checked() != nullptr) {
    target = r.checked()->name;
  } else {
    found_path(CONVERSIONS[index].target_path, shown);
  }
  path("file", target);
  text(", ");
  word("outcome", !ran                ? NOT_ATTEMPTED
                  : r.done() != nullptr ? event_word(r.done()->kind)
                                      : "failed");
  text(", \"size\": ");
  number_or_null(r.done(), r.done() != nullptr ? r.done()->bytes : 0);
  file_object("kept", r.kept(), false);
  file_object("backup", r.backup(), true);
  text(", \"dropped\": ");
  if (r.dropped() != nullptr) {
    text("{\"offset\": ");
    digits_of(r.dropped()->wanted);
    text(", \"size\": ");
    digits_of(r.dropped()->bytes);
    text("}");
  } else {
    text("null");
  }
  const event* cause = r.done() == nullptr ? r.failure() : nullptr;
  error_member(cause, cause != nullptr ? cause->name : "");
  text("}");
  first_in_array = false;
  mark_outcome(IN_CONVERSIONS);
}

void exit_members(int status) {
  key("exit_status");
  digits_of(unsigned(status));
  text(", ");
  word("exit_meaning", exit_meaning(status));
  text("}");
  text(host::LINES_END_IN_CR_LF ? "\r\n" : "\n");
}

void begin_object() {
  start_outcome_output();
  out_sink = outcome_sink();
  text("{\"format\": 3, ");
}

void drive(const char* directory) {
  if (directory != nullptr) {
    host_text("drive", directory);
  } else {
    text("\"drive\": null");
  }
}

}  // namespace

void start_outcome(const char* directory, bool dry_run) {
  on = true;
  hold_output();
  begin_object();
  drive(directory);
  text(", \"dry_run\": ");
  text(dry_run ? "true" : "false");
  text(", \"version_files\": [");
  first_in_array = true;
  set_outcome_ending(ENDING);
  mark_outcome(IN_VERSION_FILES);
  add_event_reader(listen);
}

bool outcome_on() { return on; }

void begin_conversion_outcome(std::size_t index) {
  conversion_head(index);
  mark_outcome(IN_LEFTOVERS);
}

void end_conversion_outcome(std::size_t index) { conversion_tail(index, true); }

void finish_outcome(int status) {
  // A run that ended before the conversions' array began (the secondary
  // version file unreadable) has it begun by the second version file too.
  if (conversion_attempted(0)) {
    for (std::size_t i = 1; i < CONVERSION_COUNT; ++i) {
      if (conversion_attempted(i)) continue;
      conversion_head(i);
      conversion_tail(i, false);
    }
  }
  text("], \"notes\": [");
  char note[NOTE_SIZE];
  if (no_version_file_note(note)) {
    text("{");
    word("code", "no-version-file");
    text(", ");
    host_text("message", note);
    text("}");
  }
  text("], ");
  std::size_t size = 0;
  const unsigned char* report = held_output(size);
  key("report");
  write_json_string(sink(), report, size, text_encoding::cp437);
  text(", \"error\": null, ");
  exit_members(status);
  flush_outcome();
}

void refused_outcome(int status, const char* directory, const char* step,
                     const char* cause, int error) {
  begin_object();
  drive(directory);
  // Every list, empty: the closing of an object cut short in its version
  // files gives the rest of them.
  text(", \"version_files\": [");
  text(IN_VERSION_FILES);
  text("\"notes\": []");
  if (step != nullptr) {
    // The directory's failure, as an event of its own that no table keeps.
    event e = file_event(event_kind::failed, nullptr);
    e.step = step;
    e.error = error;
    error_member(&e, directory);
  } else {
    text(", \"error\": {\"code\": \"usage\", ");
    host_text("message", cause);
    text(", \"file\": null}");
  }
  text(", ");
  exit_members(status);
  flush_outcome();
}

}  // namespace tessaron
