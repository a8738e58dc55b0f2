#include "inspect/inspect_options.h"

#include <cstring>
#include <initializer_list>

#include "platform/arguments.h"
#include "platform/host.h"
#include "platform/text.h"

namespace tessaron::inspect {

const char INSPECT_HELP[] =
    "Usage: tessaron-inspect [OPTION]... FILE...\n"
    "Print every field of Tessaron's record files by its name, with its\n"
    "offset, size and value, and what the probe reads in its version files.\n"
    "A file is known by its name (without regard to case): LBL5.LD4,\n"
    "EZUSEROP.LD4, STRTLIST.LD4, EZSTRTLT.LD4, ASVER.LD4, OS2VER.LD4.\n"
    "\n"
    "      --as KIND     read every FILE as KIND: user-options-source,\n"
    "                    user-options, start-list-source, start-list or\n"
    "                    version-file\n"
    "      --json        print the same as one JSON array, the fields' names\n"
    "                    as keys\n"
    "      --json-lines  print JSON Lines: one object a line, each start-list\n"
    "                    entry on a line of its own\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "Long options may be shortened to any unique prefix (--vers, --he).\n"
#if TESSARON_DOS_LIKE
    "The options may also be given as /NAME, in either case (/JSON,\n"
    "/AS:start-list, /H); /?, -? and /HELP print this help too. Wildcards\n"
    "in FILE are expanded.\n"
#endif
    "\n"
    "Exit status: 0 all files shown, 1 a file missing, unreadable or of the\n"
    "wrong size, 64 a usage error.\n"
    "\n";

const char INSPECT_USAGE_HINT[] =
    "Try 'tessaron-inspect --help' for more information.\n";

namespace {

struct kind_entry {
  record_kind kind;
  const char* name;
  const char* file_name;
};

// Two rows may share a kind if they share its name too: kind_name takes the first match, --as the
// last.
constexpr kind_entry KINDS[] = {
    {record_kind::user_options_source, "user-options-source", "LBL5.LD4"},
    {record_kind::user_options, "user-options", "EZUSEROP.LD4"},
    {record_kind::start_list_source, "start-list-source", "STRTLIST.LD4"},
    {record_kind::start_list, "start-list", "EZSTRTLT.LD4"},
    {record_kind::version_file, "version-file", "ASVER.LD4"},
    {record_kind::version_file, "version-file", "OS2VER.LD4"},
};

char fold(char c) { return ascii_upper(c); }

// Equal only when both strings end at the same place, so "EZSTRTLT.LD4.bak" does not pass for
// "EZSTRTLT.LD4".
bool same_folded(const char* a, const char* b) {
  for (; *a != 0 && fold(*a) == fold(*b); ++a, ++b) {
  }
  return *a == 0 && *b == 0;
}

// Writes the prefix and the quoted argument, cut to 255 characters and the closing zero; a very
// long argument loses its end and the closing quote.
void say(char (&message)[USAGE_MESSAGE_SIZE], const char* prefix,
         const char* argument) {
  std::size_t length = 0;
  for (const char* part : {prefix, "'", argument, "'"})
    for (; *part != 0 && length + 1 < sizeof message; ++part)
      message[length++] = *part;
  message[length] = 0;
}

// The long options, each by its whole name or any unique prefix of it.
enum { HELP, VERSION, JSON, JSON_LINES, AS };
// find_long_option returns an index into this table, which is compared with the enumerators above,
// so the rows must stand in their order.
constexpr long_option LONG_OPTIONS[] = {{"help", false},
                                        {"version", false},
                                        {"json", false},
                                        {"json-lines", false},
                                        {"as", true}};
constexpr int LONG_OPTION_COUNT =
    int(sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0]);
// Checks the number of rows only, not their order.
static_assert(LONG_OPTION_COUNT == AS + 1);

}  // namespace

const char* kind_name(record_kind kind) {
  for (const kind_entry& entry : KINDS)
    if (entry.kind == kind) return entry.name;
  return "unknown";
}

// The last component of |path|.
static const char* last_component(const char* path) {
  // Both slashes and the colon separate on every host. A path that ends in one, such as
  // "EZSTRTLT.LD4/", leaves an empty name, which matches no row.
  const char* name = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  return name;
}

record_kind kind_of_name(const char* path) {
  const char* name = last_component(path);
  for (const kind_entry& entry : KINDS)
    if (same_folded(name, entry.file_name)) return entry.kind;
  return record_kind::unknown;
}

version_role role_of_name(const char* path) {
  const char* name = last_component(path);
  if (same_folded(name, "ASVER.LD4")) return version_role::primary;
  if (same_folded(name, "OS2VER.LD4")) return version_role::secondary;
  return version_role::none;
}

parse_result parse_options(int argc, const char** argv,
                           inspect_options& options,
                           char (&message)[USAGE_MESSAGE_SIZE]) {
  message[0] = 0;
  bool operands_only = false;
  // Each FILE moves down to the next free place behind argv[0]: never past
  // the argument being read, so nothing unread is overwritten.
  options.files = argv + 1;
  auto add_file = [&](const char* path) {
    argv[1 + options.file_count++] = path;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!operands_only && asks_for_help(arg)) return parse_result::help;
    // On DOS and Windows a long option may be given as /NAME, and -h as /H,
    // in either case, as the probe takes them; any other argument that
    // begins with a slash is a file there.
    const char* value = nullptr;
    int found = NO_SUCH_OPTION;
    if (!operands_only) {
      found = find_switch(arg, LONG_OPTIONS, LONG_OPTION_COUNT, value);
      if (host::DOS_LIKE && (arg[0] == '/' || arg[0] == '-') &&
          (arg[1] == 'h' || arg[1] == 'H') && arg[2] == 0)
        return parse_result::help;
    }
    if (found < 0) {
      if (operands_only || arg[0] != '-' || arg[1] == 0) {
        add_file(arg);
        continue;
      }
      if (std::strcmp(arg, "--") == 0) {
        operands_only = true;
        continue;
      }
      if (std::strcmp(arg, "-h") == 0) return parse_result::help;
      if (arg[1] != '-') {
        say(message, "unknown option ", arg);
        return parse_result::usage_error;
      }
      found = find_long_option(arg, LONG_OPTIONS, LONG_OPTION_COUNT, value,
                               message, sizeof message);
      if (found < 0) return parse_result::usage_error;
    }
    if (found != AS && value != nullptr) {
      say(message, "option takes no value: ", arg);
      return parse_result::usage_error;
    }
    if (found == HELP) return parse_result::help;
    if (found == VERSION) return parse_result::version;
    if (found == JSON || found == JSON_LINES) {
      options.form = found == JSON ? output_form::json : output_form::json_lines;
      continue;
    }
    if (value == nullptr) {
      if (i + 1 >= argc) {
        say(message, "option needs a value: ", arg);
        return parse_result::usage_error;
      }
      value = argv[++i];
    }
    options.as = record_kind::unknown;
    for (const kind_entry& entry : KINDS)
      if (std::strcmp(value, entry.name) == 0) options.as = entry.kind;
    if (options.as == record_kind::unknown) {
      say(message, "unknown kind for --as: ", value);
      return parse_result::usage_error;
    }
  }
  if (options.file_count == 0) {
    std::strcpy(message, "no FILE given");
    return parse_result::usage_error;
  }
  return parse_result::run;
}

}  // namespace tessaron::inspect
