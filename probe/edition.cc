#include "probe/edition.h"

#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The host's error of a working directory that cannot be used; 0 when it
// can.
int unusable = 0;

// Records what the version file |dos_path| gave, and whether it is there,
// and gives the code.
int read_as(const char* dos_path, int code, bool found) {
  char shown[host::PATH_SIZE];
  found_path(dos_path, shown);
  event e = file_event(event_kind::version_read, dos_path);
  e.code = code;
  e.exists = found;
  record_event(e, shown);
  return code;
}

// The edition code of |dos_path| (probe/edition.h, read_edition_code).
int read_code(const char* dos_path, bool& found) {
  if (unusable != 0) {
    char shown[host::PATH_SIZE];
    shown_path(dos_path, shown);
    record_failure(shown, steps::CANNOT_LOOK_UP, unusable);
    found = true;
    return EDITION_UNREADABLE;
  }
  found = file_exists(dos_path);
  if (!found) return EDITION_ABSENT;
  // A file that cannot be opened has said why (platform/diagnostic.h).
  in_file* file = open_in_file(dos_path, read_mode::text);
  if (file == nullptr) return EDITION_UNREADABLE;
  char line[1][VERSION_LINE_SIZE];
  int count = 0;
  int code = read_edition_lines(file, line, 1, count);
  close_in_file(file);
  return code;
}

}  // namespace

void set_drive_unusable(int error) { unusable = error; }

int read_edition_code(const char* dos_path) {
  bool found = false;
  int code = read_code(dos_path, found);
  return read_as(dos_path, code, found);
}

int read_edition_lines(in_file* file, char (*lines)[VERSION_LINE_SIZE],
                       int room, int& count) {
  for (count = 0; count < 3; ++count) {
    char* line = lines[count < room ? count : room - 1];
    if (!read_line(file, line, VERSION_LINE_SIZE)) {
      // A read that failed has said why; the end of the data has not.
      if (!read_failed(file))
        record_failure(in_file_name(file), steps::NO_EDITION_CODE,
                       reasons::ENDS_BEFORE_LINE_3);
      return EDITION_UNREADABLE;
    }
  }

  const char* line = lines[2 < room ? 2 : room - 1];
  int code = EDITION_UNREADABLE;
  if (is_digit(line[0])) {
    code = line[0] - '0';
    if (is_digit(line[1])) code = 10 * code + (line[1] - '0');
    if (code == EDITION_UNREADABLE)
      record_failure(in_file_name(file), steps::NO_EDITION_CODE,
                     reasons::CODE_0_ON_LINE_3);
  } else if (line[0] == '\x01') {
    code = 1;
  } else {
    record_failure(in_file_name(file), steps::NO_EDITION_CODE,
                   reasons::NO_CODE_ON_LINE_3);
  }
  return code;
}

const char* edition_name(int code, bool primary) {
  // Tested before |primary|, so that a secondary file names the /2 edition for any code but these
  // two.
  if (code == EDITION_UNREADABLE || code == EDITION_ABSENT) return nullptr;
  // Any code that the secondary file holds is the /2 edition.
  if (!primary) return "Vorlex Plus Tessaron/2";
  switch (code) {
    case EDITION_PLAIN: return "Vorlex Plus Tessaron";
    case EDITION_WINDOWING:
    case EDITION_WINDOWING_NETWORK: return "Vorlex Plus Windowing Tessaron";
    case EDITION_SLASH_2: return "Vorlex Plus Tessaron/2";
    default: return "Unknown Tessaron";
  }
}

std::size_t editions_named(int primary, int secondary,
                           const char* (&names)[MOST_EDITIONS]) {
  std::size_t count = 0;
  if (const char* name = edition_name(primary, true)) names[count++] = name;
  // An unreadable file ends the report before the editions after it.
  if (primary == EDITION_UNREADABLE || secondary == EDITION_UNREADABLE)
    return count;
  if (const char* name = edition_name(secondary, false)) names[count++] = name;
  if (primary == EDITION_WINDOWING_NETWORK ||
      secondary == EDITION_SLASH_2_NETWORK)
    names[count++] = NETWORK_EDITION;
  return count;
}

}  // namespace tessaron
