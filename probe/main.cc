// tessaron-probe: finds the installed editions of Tessaron on the default
// drive, reports them, and converts the plain edition's settings. Without
// arguments it does exactly what the installer expects; the options are for
// a person running it by hand (probe/options.h).
#include <cstring>
#include <initializer_list>

#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/host.h"
#include "probe/options.h"
#include "probe/probe.h"

#ifndef TESSARON_VERSION
#error "TESSARON_VERSION is set by the build"
#endif

namespace {

// A usage error: sysexits' EX_USAGE, never one of the installer's statuses.
constexpr int EXIT_USAGE = 64;

[[noreturn]] void usage_error(const char* message) {
  tessaron::print_error(message);
  tessaron::host::write_error(tessaron::PROBE_USAGE_HINT,
                              std::strlen(tessaron::PROBE_USAGE_HINT));
  tessaron::host::exit(EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaron;
  host::start_process();
  probe_options options;
  char message[USAGE_MESSAGE_SIZE];
  switch (parse_options(argc, argv, options, message)) {
    case parse_result::help:
      print_host_text(PROBE_HELP);
      exit_process(0);
    case parse_result::version:
      print_host_text("tessaron-probe " TESSARON_VERSION "\n");
      exit_process(0);
    case parse_result::usage_error:
      usage_error(message);
    case parse_result::run:
      break;
  }
  if (options.directory != nullptr) {
    int error = use_as_root(options.directory);
    if (error != 0) {
      char reason[256];
      host::describe_error(error, reason);
      char text[USAGE_MESSAGE_SIZE + 256];
      std::size_t length = 0;
      for (const char* part : {"cannot use directory '", options.directory,
                               "': ", static_cast<const char*>(reason)})
        for (; *part != 0 && length + 1 < sizeof text; ++part)
          text[length++] = *part;
      text[length] = 0;
      usage_error(text);
    }
  }
  if (options.letter >= 0) set_drive_letter(options.letter);
  set_verbose(options.verbose);
  run_probe(options.dry_run);
}
