// The probe's command line. Without arguments the probe does what the
// installer expects of it; the options are for a person running it by hand.
#pragma once

#include <cstddef>

namespace tessaron {

struct probe_options {
  const char* directory = nullptr;  // -C DIR: DIR stands for the drive's root
  int letter = -1;                  // --letter X: 0 for A, ...; -1 for none
  bool dry_run = false;             // -n, --dry-run
  bool verbose = false;             // -v, --verbose
  bool backup = false;              // -b, --backup
  bool json = false;                // --json: the outcome as a JSON object
};

enum class parse_result {
  run,          // go ahead with |options|
  help,         // -h, --help: print the help and stop
  version,      // --version: print the version and stop
  usage_error,  // |message| says what is wrong
};

inline constexpr std::size_t USAGE_MESSAGE_SIZE = 256;

// Reads the arguments from left to right. --help and --version take effect
// where they stand, so that anything behind them is not looked at; the first
// argument that is wrong ends the reading with a usage error. Options may be
// given in any order; a later -C or --letter overrides an earlier one.
parse_result parse_options(int argc, const char* const* argv,
                           probe_options& options,
                           char (&message)[USAGE_MESSAGE_SIZE]);

// Whether the arguments ask for --json (in any of its prefixes) before a
// "--": for a command line that parse_options finds wrong, whose usage
// error is then said as an outcome object too.
bool asks_for_json(int argc, const char* const* argv);

// The program's name in its messages and --version: TPROBE on DOS.
extern const char PROBE_NAME[];
// The texts that --help and --version print (line feeds as "\n").
// The help is in the code's segment on DOS (platform/host.h): printed by
// print_code_text, never read otherwise.
extern const char PROBE_HELP[];
extern const std::size_t PROBE_HELP_SIZE;
extern const char PROBE_USAGE_HINT[];

}  // namespace tessaron
