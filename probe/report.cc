#include "probe/report.h"

#include <cstddef>
#include <initializer_list>

#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/events.h"
#include "platform/messages.h"
#include "probe/edition.h"
#include "probe/probe.h"

namespace tessaron {

namespace {

// The report's texts, their lines ending in CR LF as the report's do on
// every host, printed as they are (print_bytes).
constexpr const char SEPARATOR[] =
    "                          \xFE\xFE\xFE\r\n";
static_assert(sizeof SEPARATOR - 1 == 31);

// The two lines that follow the first separator of every report.
constexpr const char HEADING[] =
    "The following Vorlex Plus Tessaron is currently\r\n"
    "installed on the default drive:\r\n\r\n";
constexpr const char PRIMARY_ERROR[] =
    "Error in Checking the Tessaron version file.\r\n";
constexpr const char SECONDARY_ERROR[] =
    "Error in Checking the Tessaron/2 version file.\r\n";
// Each edition's line: "   \xFE NAME\r\n".
constexpr const char ITEM[] = "   \xFE ";
constexpr const char WILL_NOT[] =
    "The Windowing Tessaron installation will not\r\n";
constexpr const char NETWORK_LAST[] = "overwrite Grenvik network units.\r\n";
constexpr const char SLASH_2_LAST[] = "overwrite Tessaron/2 files.\r\n";
constexpr const char OVERWRITE_FIRST[] =
    "The version of Tessarron/2 installed will\r\n";
constexpr const char OVERWRITE_LAST[] = "be overwritten.\r\n";
constexpr const char BLANK_LINE[] = "\r\n";

template <std::size_t N>
void print(const char (&text)[N]) {
  print_bytes(text, N - 1);
}

// Only the pointer is kept, so the name must outlive the report; nullptr stands for the default
// root.
const char* root_name = nullptr;
bool by_hand = false;

// Writes |pattern| into |out| with each "%s" in it replaced by the next of
// |parts|, cut to fit.
void fill_in(char* out, std::size_t size, const char* pattern,
             std::initializer_list<const char*> parts) {
  const char* const* part = parts.begin();
  std::size_t length = 0;
  // The 1 keeps room for the terminating zero, so |size| must be at least 1. Inserted parts are
  // not searched for "%s" themselves.
  for (const char* p = pattern; *p != 0 && length + 1 < size; ++p) {
    if (p[0] == '%' && p[1] == 's' && part != parts.end()) {
      for (const char* c = *part++; *c != 0 && length + 1 < size; ++c)
        out[length++] = *c;
      // Steps over the '%'; the loop's own step passes the 's'.
      ++p;
      continue;
    }
    out[length++] = *p;
  }
  out[length] = 0;
}

// "DIR: no version file: neither A nor B is there" into |line|, when
// neither version file is there (a file that holds the code 99 reads as
// missing, but it is there); false otherwise.
// "%s: no version file: neither %s nor %s is there", made of the step and
// the reason when the program is built.
struct line_pattern {
  char text[64];
};
constexpr line_pattern pattern_of(std::initializer_list<const char*> parts) {
  line_pattern out{};
  std::size_t length = 0;
  for (const char* part : parts)
    for (; *part != 0; ++part) out.text[length++] = *part;
  return out;
}
constexpr line_pattern NO_VERSION_FILE_LINE = pattern_of(
    {"%s: ", steps::NO_VERSION_FILE, ": ", reasons::NEITHER_VERSION_FILE});
static_assert(NO_VERSION_FILE_LINE.text[sizeof NO_VERSION_FILE_LINE.text - 1] ==
              0);

bool no_version_file_line(char* line, std::size_t size) {
  std::size_t read = 0;
  for (std::size_t i = 0; i < event_count(); ++i) {
    const event& e = event_at(i);
    if (e.kind != event_kind::version_read) continue;
    if (e.exists) return false;
    ++read;
  }
  if (read != 2) return false;
  // The longest name the host allows, whole; in the scratch area
  // (platform/diagnostic.h), free here: nothing below prints or records
  // an event, and the line is printed only after it is made.
  constexpr std::size_t WORKING_SIZE = DIAGNOSTIC_LINE_SIZE / 2;
  static_assert(WORKING_SIZE <= TEXT_SCRATCH_SIZE);
  char* working = text_scratch;
  const char* directory = root_name;
  if (directory == nullptr)
    directory = default_root_name(working, WORKING_SIZE) ? working : ".";
  char shown[host::PATH_SIZE];
  char primary[host::LONGEST_PATH + host::PATH_SIZE];
  char secondary[host::LONGEST_PATH + host::PATH_SIZE];
  found_path(PRIMARY_VERSION_PATH, shown);
  given_name(shown, primary, sizeof primary);
  found_path(SECONDARY_VERSION_PATH, shown);
  given_name(shown, secondary, sizeof secondary);
  fill_in(line, size, NO_VERSION_FILE_LINE.text,
          {directory, primary, secondary});
  return true;
}

// Run with any option or operand, a drive without version files says so on
// standard error: the person may be in the wrong directory. The installer's
// run, which has none, prints nothing.
void say_no_version_file() {
  if (!by_hand) return;
  char line[NOTE_SIZE];
  if (no_version_file_line(line, sizeof line)) print_error(line);
}

}  // namespace

void set_root_name(const char* name) { root_name = name; }

void set_run_by_hand(bool on) { by_hand = on; }

bool no_version_file_note(char (&line)[NOTE_SIZE]) {
  return no_version_file_line(line, sizeof line);
}

int report_installed() {
  int p = read_edition_code(PRIMARY_VERSION_PATH);
  int s = read_edition_code(SECONDARY_VERSION_PATH);
  if (p == EDITION_ABSENT && s == EDITION_ABSENT) {
    say_no_version_file();
    return EDITION_ABSENT;
  }

  print(SEPARATOR);
  print(HEADING);

  if (p == EDITION_UNREADABLE) {
    print(SEPARATOR);
    print(PRIMARY_ERROR);
    return p;
  }
  // The editions by the names every printer gives them (probe/edition.h).
  const char* names[MOST_EDITIONS];
  std::size_t count = editions_named(p, s, names);
  for (std::size_t i = 0; i < count; ++i) {
    print(ITEM);
    print_text(names[i]);
    print(BLANK_LINE);
  }
  if (s == EDITION_UNREADABLE) {
    print(SEPARATOR);
    print(SECONDARY_ERROR);
    end_run(EXIT_ERROR);
  }
  print(BLANK_LINE);
  if (p == EDITION_WINDOWING_NETWORK || s == EDITION_SLASH_2_NETWORK) {
    print(SEPARATOR);
    print(WILL_NOT);
    print(NETWORK_LAST);
  }

  if (p == EDITION_SLASH_2) {
    print(SEPARATOR);
    print(OVERWRITE_FIRST);
    print(OVERWRITE_LAST);
  } else if (s == EDITION_SLASH_2 || s == EDITION_SLASH_2_NETWORK) {
    print(SEPARATOR);
    print(WILL_NOT);
    print(SLASH_2_LAST);
  }
  return p;
}

}  // namespace tessaron
