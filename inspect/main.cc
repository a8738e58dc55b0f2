// tessaron-inspect: shows Tessaron's four record files field by field, by
// the names of the layouts that the probe's conversions use, and the version
// files as the probe reads them.
#include <cstring>

#include "inspect/inspect.h"
#include "inspect/inspect_options.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/host.h"
#include "platform/messages.h"

#ifndef TESSARON_VERSION
#error "TESSARON_VERSION is set by the build"
#endif

int main(int argc, char** argv) {
  using namespace tessaron;
  host::start_process();
  using namespace tessaron::inspect;
  constexpr int EXIT_USAGE = 64;
  set_program_name("tessaron-inspect");
  static inspect_options options;
  char message[USAGE_MESSAGE_SIZE];
  // On Windows the arguments in UTF-8, whatever the code page, and
  // QVR\*.LD4 stands for the files it matches.
  take_utf8_arguments(argc, argv);
  expand_file_arguments(argc, argv);
  switch (parse_options(argc, const_cast<const char**>(argv), options,
                        message)) {
    case parse_result::help:
      print_host_text(INSPECT_HELP);
      print_code_text(notices::REPORT_BUGS, sizeof notices::REPORT_BUGS);
      exit_process(0);
    case parse_result::version:
      print_host_text("tessaron-inspect " TESSARON_VERSION "\n");
      print_code_text(notices::COPYRIGHT, sizeof notices::COPYRIGHT);
      exit_process(0);
    case parse_result::usage_error:
      print_error(message);
      print_error_text(INSPECT_USAGE_HINT);
      host::exit(EXIT_USAGE);
    case parse_result::run:
      break;
  }
  int status = 0;
  bool first = true;
  const bool array = options.form == output_form::json;
  if (array) print_host_text("[\n");
  for (int i = 0; i < options.file_count; ++i) {
    const char* path = options.files[i];
    record_kind kind =
        options.as != record_kind::unknown ? options.as : kind_of_name(path);
    if (inspect_file(path, kind, options.form, first) == 0) {
      first = false;
    } else {
      status = 1;
    }
  }
  // Every file gave an object, shown or failed.
  if (array) print_host_text("\n]\n");
  exit_process(status);
}
