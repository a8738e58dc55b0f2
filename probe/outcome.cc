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
#include "platform/plan.h"
#include "probe/edition.h"

namespace tessaron {

namespace {

// What closes the object when the run ends early, at each mark. The status
// is the one the host's ending gives: a POSIX run ends by its signal, DOS's
// Ctrl-C with 0.
#ifdef TESSARON_HOST_DOS
#define INTERRUPTED \
  "\"interrupted\": true, \"exit_status\": 0, \"exit_meaning\": " \
  "\"interrupted\"}\r\n"
#else
#define INTERRUPTED \
  "\"interrupted\": true, \"exit_status\": null, \"exit_meaning\": " \
  "\"interrupted\"}\n"
#endif
constexpr char IN_ARRAY[] = "], " INTERRUPTED;
constexpr char IN_LEFTOVERS[] = "]}], " INTERRUPTED;

bool on = false;
bool first_in_array = true;
int primary_code = EDITION_ABSENT;
// A failure of a version file, for its entry; of a conversion, for its.
event failure;
bool failed = false;
// What became of the conversion under way, from its events: the last
// target written (or planned), the copy kept, the target's name.
event_kind done = event_kind::failed;
std::uint64_t done_bytes = 0;
bool has_done = false;
char kept[EVENT_NAME_SIZE];
char target[EVENT_NAME_SIZE];
// The backup (-b): its name, and what became of it (backup_kept or
// left_as_is); none when |backup| is empty.
char backup[EVENT_NAME_SIZE];
event_kind backup_done = event_kind::backup_kept;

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

// "message": "FILE: STEP: REASON", as -v says it.
[[gnu::noinline]] void line_member(const char* file, const char* step,
                                   const char* reason) {
  char message[host::LONGEST_PATH + host::PATH_SIZE + 320];
  std::size_t length = 0;
  for (const char* part : {file, ": ", step, ": ", reason})
    for (; *part != 0 && length + 1 < sizeof message; ++part)
      message[length++] = *part;
  message[length] = 0;
  host_text("message", message);
}

// "error": {...} for the failure event |e| about |name|, or null.
void error_member(const event* e, const char* name) {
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
  char reason[256];
  failure_reason(*e, reason);
  char named[host::LONGEST_PATH + host::PATH_SIZE];
  given_name(name, named, sizeof named);
  line_member(named, e->step, reason);
  text(", ");
  host_text("path", named);
  text("}");
}

const char* edition_named(int code, bool primary) {
  if (code == EDITION_UNREADABLE || code == EDITION_ABSENT) return nullptr;
  if (!primary) return "Vorlex Plus Tessaron/2";
  switch (code) {
    case EDITION_PLAIN: return "Vorlex Plus Tessaron";
    case EDITION_WINDOWING:
    case EDITION_WINDOWING_NETWORK: return "Vorlex Plus Windowing Tessaron";
    case EDITION_SLASH_2: return "Vorlex Plus Tessaron/2";
    default: return "Unknown Tessaron";
  }
}

// The editions as the report names them, from the two codes.
void editions(int p, int s) {
  text("], \"editions\": [");
  first_in_array = true;
  const char* names[3] = {edition_named(p, true), nullptr, nullptr};
  if (p != EDITION_UNREADABLE) {
    names[1] = edition_named(s, false);
    if (p == EDITION_WINDOWING_NETWORK || s == EDITION_SLASH_2_NETWORK)
      names[2] = "Vorlex Plus Grenvik";
  }
  for (const char* name : names) {
    if (name == nullptr) continue;
    next_element();
    write_json_string(sink(), name, text_encoding::utf8);
  }
  text("], \"conversions\": [");
  first_in_array = true;
  mark_outcome(IN_ARRAY);
}

void version_file(const event& e, const char* name) {
  next_element();
  text("{");
  path("path", name);
  text(", \"found\": ");
  text(e.exists ? "true" : "false");
  text(", \"code\": ");
  if (e.exists) {
    digits_of(unsigned(e.code));
  } else {
    text("null");
  }
  text(", ");
  error_member(failed ? &failure : nullptr, failure.name);
  text("}");
  failed = false;
  if (e.dos_path == PRIMARY_VERSION_PATH) {
    primary_code = e.code;
    mark_outcome(IN_ARRAY);
  } else {
    editions(primary_code, e.code);
  }
}

void leftover(const event& e, const char* name) {
  next_element();
  text("{");
  path("path", name);
  text(", ");
  word("outcome", e.kind == event_kind::leftover_removed ? "removed"
                  : e.kind == event_kind::leftover_left  ? "left"
                                                         : "would remove");
  text(", ");
  error_member(e.kind == event_kind::leftover_left ? &e : nullptr, name);
  text("}");
  mark_outcome(IN_LEFTOVERS);
}

void copy_name(char (&into)[EVENT_NAME_SIZE], const char* name) {
  std::size_t i = 0;
  for (; name[i] != 0 && i + 1 < sizeof into; ++i) into[i] = name[i];
  into[i] = 0;
}

void keep_name(event& into, const event& e, const char* name) {
  into = e;
  copy_name(into.name, name);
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
    case event_kind::checked:
      copy_name(target, name);
      return;
    case event_kind::backup_kept:
    case event_kind::left_as_is:
      copy_name(backup, name);
      backup_done = e.kind;
      return;
    case event_kind::created:
    case event_kind::replaced:
    case event_kind::would_create:
    case event_kind::would_replace:
    case event_kind::unchanged:
      done = e.kind;
      done_bytes = e.bytes;
      has_done = true;
      return;
    case event_kind::kept:
      copy_name(kept, name);
      break;
    default:
      break;
  }
  if (e.step != nullptr) {
    keep_name(failure, e, name);
    failed = true;
  }
}

const char* outcome_word() {
  if (!has_done) return "failed";
  switch (done) {
    case event_kind::created: return "created";
    case event_kind::replaced: return "replaced";
    case event_kind::would_create: return "would create";
    case event_kind::unchanged: return "unchanged";
    default: return "would replace";
  }
}

void conversion_head(std::size_t index) {
  next_element();
  text("{");
  word("name", CONVERSIONS[index].name);
  text(", ");
  char shown[host::PATH_SIZE];
  shown_path(CONVERSIONS[index].source_path, shown);
  path("source", shown);
  text(", \"leftovers\": [");
  first_in_array = true;
}

// The rest of a conversion's object: its target and what became of it.
void conversion_tail(std::size_t index, const char* outcome,
                     const std::uint64_t* written, const char* kept_copy,
                     const event* cause) {
  text("], ");
  char shown[host::PATH_SIZE];
  shown_path(CONVERSIONS[index].target_path, shown);
  path("target", target[0] != 0 ? target : shown);
  text(", ");
  word("outcome", outcome);
  text(", \"bytes\": ");
  if (written != nullptr) {
    digits_of(*written);
  } else {
    text("null");
  }
  text(", ");
  if (kept_copy != nullptr && kept_copy[0] != 0) {
    path("kept", kept_copy);
  } else {
    text("\"kept\": null");
  }
  text(", \"backup\": ");
  if (kept_copy != nullptr && backup[0] != 0) {
    text("{");
    path("path", backup);
    text(", ");
    word("outcome", backup_done == event_kind::left_as_is ? "left as it is"
                    : dry_run()                          ? "would keep"
                                                         : "kept");
    text("}");
  } else {
    text("null");
  }
  text(", ");
  error_member(cause, cause != nullptr ? cause->name : "");
  text("}");
  first_in_array = false;
  mark_outcome(IN_ARRAY);
}

const char* exit_meaning(int status) {
  switch (status) {
    case 0: return "error";
    case 1: return "windowing-present";
    case 2: return "ready";
    case 64: return "usage";
    default: return "no-input";
  }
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
  text("{\"format\": 1, ");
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
  mark_outcome(IN_ARRAY);
  set_event_listener(listen);
}

bool outcome_on() { return on; }

void begin_conversion_outcome(std::size_t index) {
  conversion_head(index);
  has_done = false;
  kept[0] = 0;
  backup[0] = 0;
  failed = false;
  target[0] = 0;
  mark_outcome(IN_LEFTOVERS);
}

void end_conversion_outcome(std::size_t index) {
  conversion_tail(index, outcome_word(), has_done ? &done_bytes : nullptr,
                  kept,
                  has_done || !failed ? nullptr : &failure);
}

void finish_outcome(int status, std::size_t attempted) {
  // A run that ended before the conversions' array began (the secondary
  // version file unreadable) has it begun by the second version file too.
  if (attempted > 0) {
    for (std::size_t i = attempted; i < CONVERSION_COUNT; ++i) {
      conversion_head(i);
      target[0] = 0;
      conversion_tail(i, "not attempted", nullptr, nullptr, nullptr);
    }
  }
  text("], ");
  std::size_t size = 0;
  const unsigned char* report = held_output(size);
  key("report");
  write_json_string(sink(), report, size, text_encoding::cp437);
  text(", ");
  exit_members(status);
  flush_outcome();
}

void refused_outcome(int status, const char* directory, const char* step,
                     const char* cause, int error) {
  begin_object();
  drive(directory);
  text(", \"error\": {");
  if (step != nullptr) {
    word("step", step);
    text(", ");
  }
  word("code", step != nullptr ? system_error_code(error) : "usage");
  text(", ");
  if (step != nullptr) {
    line_member(directory, step, cause);
  } else {
    host_text("message", cause);
  }
  text("}, ");
  exit_members(status);
  flush_outcome();
}

}  // namespace tessaron
