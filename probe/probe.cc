#include "probe/probe.h"

#include <cstring>

#include "convert/start_list.h"
#include "convert/user_options.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/plan.h"
#include "probe/edition.h"
#include "probe/report.h"

namespace tessaron {

namespace {

// What became of one conversion in a dry run.
struct outcome {
  bool attempted;
  char failure[3 * host::PATH_SIZE];  // the first failure it reported
};
outcome user_options_outcome;
outcome start_list_outcome;

int run_conversion(int (*convert)(), outcome& result) {
  forget_failure();
  result.attempted = true;
  int converted = convert();
  std::strncpy(result.failure, last_failure(), sizeof result.failure - 1);
  return converted;
}

// One line of the plan for the target |dos_path|.
void print_planned(const char* dos_path, const outcome& result,
                   const char* not_attempted) {
  const planned_target* target = planned(dos_path);
  char shown[host::PATH_SIZE];
  shown_path(dos_path, shown);
  print_host_text(target != nullptr ? target->shown : shown);
  if (!result.attempted) {
    print_host_text(": not attempted: ");
    print_host_text(not_attempted);
  } else if (target != nullptr && target->checked && target->complete) {
    print_host_text(target->exists ? ": would replace, " : ": would create, ");
    char digits[24];
    int n = sizeof digits - 1;
    digits[n] = 0;
    std::uint64_t size = target->size;
    do {
      digits[--n] = char('0' + size % 10);
      size /= 10;
    } while (size != 0);
    print_host_text(digits + n);
    print_host_text(" bytes");
  } else {
    print_host_text(": would fail: ");
    print_host_text(result.failure[0] != 0 ? result.failure
                                           : "the conversion failed");
  }
  print_host_text("\n");
}

void print_plan() {
  print_host_text("\nDry run: nothing was written. The plan:\n");
  if (!user_options_outcome.attempted) {
    print_host_text("no conversion runs, so nothing would be written\n");
    return;
  }
  print_planned(USER_OPTIONS_TARGET_PATH, user_options_outcome, "");
  print_planned(START_LIST_TARGET_PATH, start_list_outcome,
                "the user options would not be converted");
}

}  // namespace

void end_run(int status) {
  if (dry_run()) print_plan();
  exit_process(status);
}

void run_probe(bool dry) {
  set_dry_run(dry);
  int status;
  switch (report_installed()) {
    case EDITION_UNREADABLE:
      status = EXIT_ERROR;
      break;
    case 1:
      status = run_conversion(convert_user_options, user_options_outcome) ==
                           1 &&
                       run_conversion(convert_start_list, start_list_outcome) ==
                           1
                   ? EXIT_READY
                   : EXIT_ERROR;
      break;
    case 2:
    case 4:
      status = EXIT_WINDOWING_PRESENT;
      break;
    default:
      status = EXIT_READY;
      break;
  }
  end_run(status);
}

}  // namespace tessaron
