#include "probe/probe.h"

#include <cstring>
#include <initializer_list>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/plan.h"
#include "probe/edition.h"
#include "probe/report.h"

namespace tessaron {

namespace {

// What became of each conversion of the table, for the dry run's plan.
struct outcome {
  bool attempted;
  char failure[3 * host::PATH_SIZE];  // the first failure it reported
  planned_target target;
};
outcome outcomes[CONVERSION_COUNT];

// Runs the conversions in the table's order while each succeeds; 1 when all
// of them did.
int run_conversions() {
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) {
    outcome& result = outcomes[i];
    forget_failure();
    plan_next_target(&result.target);
    result.attempted = true;
    int converted = CONVERSIONS[i].convert();
    std::strncpy(result.failure, last_failure(), sizeof result.failure - 1);
    if (converted != 1) return 0;
  }
  return 1;
}

// One line of the plan for conversion |i|.
void print_planned(std::size_t i) {
  const outcome& result = outcomes[i];
  const planned_target& target = result.target;
  char shown[host::PATH_SIZE];
  shown_path(CONVERSIONS[i].target_path, shown);
  print_host_name(target.started ? target.shown : shown);
  if (!result.attempted) {  // so an earlier conversion failed
    print_host_text(": not attempted: the ");
    print_host_text(CONVERSIONS[i - 1].name);
    print_host_text(" would not be converted");
  } else if (target.started && target.checked && target.complete) {
    print_host_text(target.exists ? ": would replace, " : ": would create, ");
    char digits[24];
    int n = sizeof digits - 1;
    digits[n] = 0;
    std::uint64_t size = target.size;
    do {
      digits[--n] = char('0' + size % 10);
      size /= 10;
    } while (size != 0);
    print_host_text(digits + n);
    print_host_text(" bytes");
  } else {
    // The failure, without the target's name when it is the target's own:
    // the line has named it already.
    const char* failure =
        result.failure[0] != 0 ? result.failure : "the conversion failed";
    for (const char* name : {target.shown, static_cast<const char*>(shown)}) {
      std::size_t n = std::strlen(name);
      if (n > 0 && std::strncmp(failure, name, n) == 0 &&
          failure[n] == ':' && failure[n + 1] == ' ') {
        failure += n + 2;
        break;
      }
    }
    print_host_text(": would fail: ");
    print_host_name(failure);
  }
  print_host_text("\n");
}

void print_plan() {
  print_host_text("\nDry run: nothing was written. The plan:\n");
  if (!outcomes[0].attempted) {
    print_host_text("no conversion runs, so nothing would be written\n");
    return;
  }
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) print_planned(i);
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
    case EDITION_PLAIN:
      status = run_conversions() == 1 ? EXIT_READY : EXIT_ERROR;
      break;
    case EDITION_WINDOWING:
    case EDITION_WINDOWING_NETWORK:
      status = EXIT_WINDOWING_PRESENT;
      break;
    default:
      status = EXIT_READY;
      break;
  }
  end_run(status);
}

}  // namespace tessaron
