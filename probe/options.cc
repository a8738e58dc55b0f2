#include "probe/options.h"

#include <cstring>

#include "platform/arguments.h"
#include "platform/host.h"

namespace tessaron {

const char PROBE_HELP[] =
    "Usage: tessaron-probe [OPTION]...\n"
    "Find the installed editions of Tessaron on a drive, report them, and\n"
    "convert the plain edition's user options and start list.\n"
    "\n"
    "  -C, --directory=DIR  DIR stands for the drive's root (default: the\n"
    "                       working directory)\n"
    "      --letter=X       the drive's letter (A to Z) in the converted user\n"
    "                       options (default: C; on Windows the current drive)\n"
    "  -n, --dry-run        read everything and print the report, write\n"
    "                       nothing, then print what would be written\n"
    "  -v, --verbose        say on standard error why a step failed\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Long options may be shortened to any unique prefix (--dry, --verb).\n"
#if TESSARON_DOS_LIKE
    "/? prints this help too.\n"
#endif
    "\n"
    "Exit status: 0 error (unreadable version file or failed conversion),\n"
    "1 a windowing edition is installed, 2 ready; 64 a usage error,\n"
    "66 DIR cannot be used.\n"
    "\n";

const char PROBE_USAGE_HINT[] =
    "Try 'tessaron-probe --help' for more information.\n";

namespace {

// Writes "PREFIX'ARGUMENT'" into |message|, cut to fit.
void say(char (&message)[USAGE_MESSAGE_SIZE], const char* prefix,
         const char* argument) {
  std::size_t length = 0;
  auto add = [&](const char* text) {
    for (; *text != 0 && length + 1 < sizeof message; ++text)
      message[length++] = *text;
  };
  add(prefix);
  if (argument != nullptr) {
    add("'");
    add(argument);
    add("'");
  }
  message[length] = 0;
}

// A drive letter, A to Z in either case, as 0 to 25; -1 for anything else.
int parse_letter(const char* text) {
  if (text[0] == 0 || text[1] != 0) return -1;
  char c = text[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// The long options, each by its whole name or any unique prefix of it.
enum { HELP, VERSION, DRY_RUN, VERBOSE, LETTER, DIRECTORY };
constexpr long_option LONG_OPTIONS[] = {
    {"help", false},    {"version", false}, {"dry-run", false},
    {"verbose", false}, {"letter", true},   {"directory", true},
};
constexpr int LONG_OPTION_COUNT = int(sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0]);
static_assert(LONG_OPTION_COUNT == DIRECTORY + 1);

}  // namespace

parse_result parse_options(int argc, const char* const* argv,
                           probe_options& options,
                           char (&message)[USAGE_MESSAGE_SIZE]) {
  message[0] = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      if (i + 1 < argc) {
        say(message, "unexpected operand ", argv[i + 1]);
        return parse_result::usage_error;
      }
      break;
    }
    if (asks_for_help(arg)) return parse_result::help;
    if (arg[0] == '-' && arg[1] == '-') {
      const char* value = nullptr;
      int found = find_long_option(arg, LONG_OPTIONS, LONG_OPTION_COUNT, value,
                                   message, sizeof message);
      if (found < 0) return parse_result::usage_error;
      const long_option& option = LONG_OPTIONS[found];
      if (!option.takes_value && value != nullptr) {
        say(message, "option takes no value: ", arg);
        return parse_result::usage_error;
      }
      if (option.takes_value && value == nullptr) {
        if (i + 1 >= argc) {
          say(message, "option needs a value: ", arg);
          return parse_result::usage_error;
        }
        value = argv[++i];
      }
      switch (found) {
        case HELP:
          return parse_result::help;
        case VERSION:
          return parse_result::version;
        case DRY_RUN:
          options.dry_run = true;
          break;
        case VERBOSE:
          options.verbose = true;
          break;
        case LETTER:
          options.letter = parse_letter(value);
          if (options.letter < 0) {
            say(message, "not a drive letter (A to Z): ", value);
            return parse_result::usage_error;
          }
          break;
        default:  // DIRECTORY
          if (value[0] == 0) {
            say(message, "empty directory name for ", "--directory");
            return parse_result::usage_error;
          }
          options.directory = value;
          break;
      }
      continue;
    }
    if (arg[0] != '-' || arg[1] == 0) {
      say(message, "unexpected operand ", arg);
      return parse_result::usage_error;
    }
    // One or more short options: "-nv", "-C DIR", "-CDIR".
    for (const char* p = arg + 1; *p != 0; ++p) {
      switch (*p) {
        case 'h':
          return parse_result::help;
        case 'n':
          options.dry_run = true;
          break;
        case 'v':
          options.verbose = true;
          break;
        case 'C': {
          const char* value = p[1] != 0 ? p + 1 : nullptr;
          if (value == nullptr) {
            if (i + 1 >= argc) {
              say(message, "option needs a value: ", "-C");
              return parse_result::usage_error;
            }
            value = argv[++i];
          }
          if (value[0] == 0) {
            say(message, "empty directory name for ", "-C");
            return parse_result::usage_error;
          }
          options.directory = value;
          p = value + std::strlen(value) - 1;  // the rest was the value
          break;
        }
        default: {
          char option[3] = {'-', *p, 0};
          say(message, "unknown option ", option);
          return parse_result::usage_error;
        }
      }
    }
  }
  return parse_result::run;
}

}  // namespace tessaron
