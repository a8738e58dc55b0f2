#include "probe/options.h"

#include <cstring>

#include "platform/arguments.h"
#include "platform/diagnostic.h"
#include "platform/host.h"
#include "platform/text.h"

namespace tessaron {

// The program's name as its users type it, in its messages and help.
#ifdef TESSARON_HOST_DOS
#define TESSARON_PROBE_NAME "TPROBE"
#else
#define TESSARON_PROBE_NAME "tessaron-probe"
#endif
// The help as each host's users ask for it, in the usage error's hint.
#if TESSARON_DOS_LIKE
#define TESSARON_HELP_OPTION "/?"
#else
#define TESSARON_HELP_OPTION "--help"
#endif
const char PROBE_NAME[] = TESSARON_PROBE_NAME;

#if TESSARON_DOS_LIKE
// Each host's defaults: there the drive's root is the current drive's, and
// its letter is the drive's own.
#define TESSARON_DEFAULTS                                                    \
  "  -C, --directory=DIR  DIR, another drive or directory, stands for the\n" \
  "                       drive's root (default: the current drive's root)\n" \
  "      --letter=X       the drive's letter (A to Z) in the converted user\n" \
  "                       options (default: the drive's own letter)\n"
#else
#define TESSARON_DEFAULTS                                                    \
  "  -C, --directory=DIR  DIR stands for the drive's root (default: the\n"   \
  "                       working directory)\n"                              \
  "      --letter=X       the drive's letter (A to Z) in the converted user\n" \
  "                       options (default: C)\n"
#endif

TESSARON_IN_CODE const char PROBE_HELP[] =
    "Usage: " TESSARON_PROBE_NAME " [OPTION]...\n"
    "Find the installed editions of Tessaron on a drive, report them, and\n"
    "convert the plain edition's user options and start list.\n"
    "\n"
#if TESSARON_DOS_LIKE
    "  -b, --backup         keep a replaced target beside it, as QVR\\EZUSEROP.BAK\n"
    "                       and QVR\\EZSTRTLT.BAK (an existing backup stays)\n"
#else
    "  -b, --backup         keep a replaced target beside it, as QVR/EZUSEROP.BAK\n"
    "                       and QVR/EZSTRTLT.BAK (an existing backup stays)\n"
#endif
    TESSARON_DEFAULTS
    "  -n, --dry-run        read everything and print the report, write\n"
    "                       nothing, then print what would be written\n"
    "  -v, --verbose        say on standard error what changed and what failed\n"
    "      --json           print the outcome as one JSON object, not the report\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Long options may be shortened to any unique prefix (--dry, --verb).\n"
#if TESSARON_DOS_LIKE
    "The short options may also be given as /X, in either case (/N, -V,\n"
    "/c DIR), and the long ones as /NAME (/JSON, /LETTER:E).\n"
    "/?, -? and /HELP print this help too.\n"
#endif
    "\n"
    "Exit status: 0 error (unreadable version file or failed conversion),\n"
    "1 a windowing edition is installed, 2 ready; 64 a usage error,\n"
    "66 DIR cannot be used.\n"
    "\n";
#undef TESSARON_DEFAULTS
const std::size_t PROBE_HELP_SIZE = sizeof PROBE_HELP;
static_assert(sizeof PROBE_HELP <= TEXT_SCRATCH_SIZE,
              "print_code_text copies the help out whole");

const char PROBE_USAGE_HINT[] =
    "Try '" TESSARON_PROBE_NAME " " TESSARON_HELP_OPTION "' for more information.\n";
#undef TESSARON_PROBE_NAME
#undef TESSARON_HELP_OPTION

namespace {

// Writes "PREFIX'ARGUMENT'" into |message|, cut to fit.
void say(char (&message)[USAGE_MESSAGE_SIZE], const char* prefix,
         const char* argument) {
  std::size_t length = 0;
  auto add = [&](const char* text) {
    // One byte is held back for the terminating 0, so at most 255 characters are stored. Once the
    // buffer is full the later pieces add nothing, and a long argument loses its closing quote.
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

// A drive letter, A to Z in either case, alone or as a drive ("d:"), as 0
// to 25; -1 for anything else.
int parse_letter(const char* text) {
  // The tests run left to right and stop early, so no character behind the terminator is read. "d"
  // and "D:" both give 3; "d:x", "dd" and an empty text give -1.
  if (text[0] == 0 || (text[1] != 0 && (text[1] != ':' || text[2] != 0)))
    return -1;
  char c = text[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// The long options, each by its whole name or any unique prefix of it.
enum { HELP, VERSION, DRY_RUN, VERBOSE, LETTER, DIRECTORY, JSON, BACKUP };
// In the order of the enum above: the index that find_long_option returns is used both to pick the
// entry here and as the case in parse_options.
constexpr long_option LONG_OPTIONS[] = {
    {"help", false},    {"version", false}, {"dry-run", false},
    {"verbose", false}, {"letter", true},   {"directory", true},
    {"json", false},    {"backup", false},
};
constexpr int LONG_OPTION_COUNT = int(sizeof LONG_OPTIONS / sizeof LONG_OPTIONS[0]);
// Catches an entry added on one side only; it compares counts, so the order is still kept by hand.
static_assert(LONG_OPTION_COUNT == BACKUP + 1);

// DOS and Windows people give switches as /X as well as -X, and in either
// case: no two short options differ only in case, so -c is -C and /N is -n.
constexpr bool DOS_SWITCHES = host::DOS_LIKE;

// Gives the letter that the switch in parse_options knows: on DOS-like hosts 'N' becomes 'n' and
// 'c' becomes 'C', while 'C' stays, being the one capital among the cases. Elsewhere case counts,
// and -N is unknown.
char short_option(char c) {
  if (!DOS_SWITCHES) return c;
  if (c == 'c') return 'C';
  return c >= 'A' && c <= 'Z' && c != 'C' ? char(c - 'A' + 'a') : c;
}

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
    // A long option, as --NAME or (on DOS and Windows) as /NAME.
    const char* value = nullptr;
    int found = find_switch(arg, LONG_OPTIONS, LONG_OPTION_COUNT, value);
    if (found >= 0 || (arg[0] == '-' && arg[1] == '-')) {
      if (found < 0)
        found = find_long_option(arg, LONG_OPTIONS, LONG_OPTION_COUNT, value,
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
        case BACKUP:
          options.backup = true;
          break;
        case JSON:
          options.json = true;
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
    bool slashed = DOS_SWITCHES && arg[0] == '/';
    if ((arg[0] != '-' && !slashed) || arg[1] == 0) {
      say(message, "unexpected operand ", arg);
      return parse_result::usage_error;
    }
    // One or more short options: "-nv", "-C DIR", "-CDIR"; on DOS and
    // Windows also "/N", "/N/V", "/C DIR".
    for (const char* p = arg + 1; *p != 0; ++p) {
      if (slashed && *p == '/') continue;
      switch (short_option(*p)) {
        case 'h':
          return parse_result::help;
        case 'n':
          options.dry_run = true;
          break;
        case 'v':
          options.verbose = true;
          break;
        case 'b':
          options.backup = true;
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
          char option[3] = {arg[0], *p, 0};
          say(message, "unknown option ", option);
          return parse_result::usage_error;
        }
      }
    }
  }
  return parse_result::run;
}

bool asks_for_json(int argc, const char* const* argv) {
  char message[USAGE_MESSAGE_SIZE];
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    const char* value = nullptr;
    if (find_switch(argv[i], LONG_OPTIONS, LONG_OPTION_COUNT, value) == JSON &&
        value == nullptr)
      return true;
    if (argv[i][0] != '-' || argv[i][1] != '-') continue;
    if (find_long_option(argv[i], LONG_OPTIONS, LONG_OPTION_COUNT, value,
                         message, sizeof message) == JSON &&
        value == nullptr)
      return true;
  }
  return false;
}

}  // namespace tessaron
