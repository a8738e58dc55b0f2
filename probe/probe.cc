#include "probe/probe.h"

#include <cstdint>
#include <cstring>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/events.h"
#include "platform/plan.h"
#include "probe/edition.h"
#include "probe/outcome.h"
#include "probe/report.h"

namespace tessaron {

namespace {

// Whether each conversion of the table ran; what became of it is in its
// events.
bool attempted[CONVERSION_COUNT];

// Runs the conversions in the table's order while each succeeds; 1 when all
// of them did.
int run_conversions() {
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) {
    set_event_conversion(std::uint8_t(i));
    attempted[i] = true;
    if (outcome_on()) begin_conversion_outcome(i);
    int converted = CONVERSIONS[i].convert();
    if (outcome_on()) end_conversion_outcome(i);
    set_event_conversion(NO_CONVERSION);
    if (converted != 1) return 0;
  }
  return 1;
}

// The last event of |kind| of conversion |i|, or nullptr.
const event* last_of(std::size_t i, event_kind kind) {
  const event* found = nullptr;
  for (std::size_t n = 0; n < event_count(); ++n)
    if (event_at(n).conversion == i && event_at(n).kind == kind)
      found = &event_at(n);
  return found;
}

// Prints |name|, as the drive shows it below its root, as the person can
// use it (behind the directory given with -C).
void print_name(const char* name) {
  char named[host::LONGEST_PATH + host::PATH_SIZE];
  given_name(name, named, sizeof named);
  print_host_name(named);
}

// The lines of the plan for conversion |i|, from its events: the target,
// then each leftover beside it that the run would remove.
void print_planned(std::size_t i) {
  char shown[host::PATH_SIZE];
  shown_path(CONVERSIONS[i].target_path, shown);
  const event* checked = last_of(i, event_kind::checked);
  const char* target = checked != nullptr ? checked->name : shown;
  print_name(target);
  const event* planned = last_of(i, event_kind::would_create);
  if (planned == nullptr) planned = last_of(i, event_kind::would_replace);
  const event* unchanged = last_of(i, event_kind::unchanged);
  const event* backup = last_of(i, event_kind::backup_kept);
  const event* earlier = last_of(i, event_kind::left_as_is);
  if (!attempted[i]) {  // so an earlier conversion failed
    print_host_text(": not attempted: the ");
    print_host_text(CONVERSIONS[i - 1].name);
    print_host_text(" would not be converted");
  } else if (planned != nullptr) {
    print_host_text(planned->kind == event_kind::would_replace
                        ? ": would replace, "
                        : ": would create, ");
    char digits[24];
    print_host_text(decimal(planned->bytes, digits));
    print_host_text(" bytes");
    if (backup != nullptr) {
      print_host_text(", keeping the old one as ");
      print_host_text(backup->name);
    } else if (earlier != nullptr) {
      print_host_text("; the earlier backup ");
      print_host_text(earlier->name);
      print_host_text(" stays as it is");
    }
  } else if (unchanged != nullptr) {
    print_host_text(": unchanged, it holds these ");
    char digits[24];
    print_host_text(decimal(unchanged->bytes, digits));
    print_host_text(" bytes already");
  } else {
    // The failure, without the target's name when it is the target's own:
    // the line has named it already.
    print_host_text(": would fail: ");
    const event* failure = last_failure_of(std::uint8_t(i));
    if (failure == nullptr) {
      print_host_text("the conversion failed");
    } else {
      if (std::strcmp(failure->name, target) != 0 &&
          std::strcmp(failure->name, shown) != 0) {
        print_name(failure->name);
        print_host_text(": ");
      }
      print_host_text(failure->step);
      print_host_text(": ");
      char reason[256];
      failure_reason(*failure, reason);
      print_host_name(reason);
    }
  }
  print_host_text("\n");
  for (std::size_t n = 0; n < event_count(); ++n) {
    const event& e = event_at(n);
    if (e.conversion != i || e.kind != event_kind::leftover_would_remove)
      continue;
    print_host_text("would remove a leftover: ");
    print_name(e.name);
    print_host_text("\n");
  }
}

void print_plan() {
  print_host_text("\nDry run: nothing was written. The plan:\n");
  if (!attempted[0]) {
    print_host_text("no conversion runs, so nothing would be written\n");
    return;
  }
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) print_planned(i);
  if (events_lost() != 0) {
    char digits[24];
    print_host_text("and ");
    print_host_text(decimal(events_lost(), digits));
    print_host_text(" more leftovers, not listed\n");
  }
}

}  // namespace

void end_run(int status) {
  if (outcome_on()) {
    std::size_t ran = 0;
    while (ran < CONVERSION_COUNT && attempted[ran]) ++ran;
    finish_outcome(status, ran);
  } else if (dry_run()) {
    print_plan();
  }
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
