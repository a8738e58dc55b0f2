// tessaron-probe: finds the installed editions of Tessaron on the default
// drive, reports them, and converts the plain edition's settings. Without
// arguments it does exactly what the installer expects; the options are for
// a person running it by hand (probe/options.h).
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "probe/edition.h"
#include "probe/options.h"
#include "probe/outcome.h"
#include "probe/probe.h"
#include "probe/report.h"

#ifndef TESSARON_VERSION
#error "TESSARON_VERSION is set by the build"
#endif

namespace {

using tessaron::EXIT_NO_INPUT;
using tessaron::EXIT_USAGE;

[[noreturn]] void usage_error(const char* message, bool json) {
  tessaron::print_error(message);
  tessaron::print_error_text(tessaron::PROBE_USAGE_HINT);
  if (json)
    tessaron::refused_outcome(EXIT_USAGE, nullptr, nullptr, message, 0);
  tessaron::host::exit(EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaron;
  host::start_process();
  set_program_name(PROBE_NAME);
  probe_options options;
  char message[USAGE_MESSAGE_SIZE];
  switch (parse_options(argc, argv, options, message)) {
    case parse_result::help:
      print_code_text(PROBE_HELP, PROBE_HELP_SIZE);
      print_code_text(notices::REPORT_BUGS, sizeof notices::REPORT_BUGS);
      exit_process(0);
    case parse_result::version:
      print_host_text(PROBE_NAME);
      print_host_text(" " TESSARON_VERSION "\n");
      print_code_text(notices::COPYRIGHT, sizeof notices::COPYRIGHT);
      exit_process(0);
    case parse_result::usage_error:
      usage_error(message, asks_for_json(argc, argv));
    case parse_result::run:
      break;
  }
  // Without -C, the working directory ("."): on POSIX root may become its
  // owner. Only a directory given with -C ends the run with 66; the
  // working directory that cannot be used is the report's error (status
  // 0), as the installer knows it, with the cause under -v.
  int unusable = use_as_root(options.directory);
  if (unusable != 0 && options.directory == nullptr) {
    set_drive_unusable(unusable);
  } else if (int error = unusable; error != 0) {
    char reason[256];
    host::describe_error(error, reason);
    const char* shown = options.directory != nullptr ? options.directory : ".";
    print_failure(shown, steps::CANNOT_USE_DIRECTORY, reason);
    if (options.json)
      refused_outcome(EXIT_NO_INPUT, shown, steps::CANNOT_USE_DIRECTORY, reason,
                      error);
    host::exit(EXIT_NO_INPUT);
  }
  if (options.letter >= 0) set_drive_letter(options.letter);
  set_verbose(options.verbose);
  set_keep_backups(options.backup);
  set_root_name(options.directory);
  set_given_root(options.directory);
  set_run_by_hand(argc > 1);
  if (options.json) start_outcome(options.directory, options.dry_run);
  run_probe(options.dry_run);
}
