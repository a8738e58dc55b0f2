#include "probe/probe.h"

#include <cstdint>
#include <cstring>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/directory.h"
#include "platform/events.h"
#include "platform/run_mode.h"
#include "probe/edition.h"
#include "probe/outcome.h"
#include "probe/report.h"

namespace tessaron {

namespace {

// Whether each conversion of the table ran; what became of it is in its
// events.
bool attempted[CONVERSION_COUNT];

// Every event of a run that converts fits in the table: the two version
// files', each conversion's that succeeded and the last one's, which may
// fail; only leftovers may be lost.
constexpr std::size_t VERSION_FILE_EVENTS = 2;
constexpr std::size_t places_for(std::size_t conversions) {
  return (conversions - 1) * MOST_EVENTS_OF_A_SUCCESS +
         MOST_EVENTS_OF_A_CONVERSION;
}
static_assert(VERSION_FILE_EVENTS + places_for(CONVERSION_COUNT) <=
              EVENT_TABLE_SIZE);

// Runs the conversions in the table's order while each succeeds; 1 when all
// of them did.
int run_conversions() {
  for (std::size_t i = 0; i < CONVERSION_COUNT; ++i) {
    set_event_conversion(std::uint8_t(i));
    reserve_events(places_for(CONVERSION_COUNT - i));
    attempted[i] = true;
    if (outcome_on()) begin_conversion_outcome(i);
    int converted = CONVERSIONS[i].convert();
    if (outcome_on()) end_conversion_outcome(i);
    set_event_conversion(NO_CONVERSION);
    if (converted != 1) return 0;
  }
  return 1;
}

// Prints |name|, as the drive shows it below its root, as the person can
// use it (behind the directory given with -C).
void print_name(const char* name) {
  char named[host::LONGEST_PATH + host::PATH_SIZE];
  given_name(name, named, sizeof named);
  print_host_name(named);
}

void print_number(std::uint64_t value) {
  char digits[24];
  print_host_text(decimal(value, digits));
}

// The lines of the plan for conversion |i|, from its events: the target,
// then each leftover beside it that the run would remove.
void print_planned(std::size_t i) {
  conversion_record r = conversion_events_of(std::uint8_t(i));
  char shown[host::PATH_SIZE];
  found_path(CONVERSIONS[i].target_path, shown);
  const char* target = r.checked() != nullptr ? r.checked()->name : shown;
  print_name(target);
  const event* planned = r.done();
  if (!attempted[i]) {
    print_host_text(": ");
    print_host_text(NOT_ATTEMPTED);
    print_host_text(": the ");
    print_host_text(CONVERSIONS[i - 1].name);
    print_host_text(" would not be converted");
  } else if (planned != nullptr && planned->kind != event_kind::unchanged) {
    print_host_text(": ");
    print_host_text(event_word(planned->kind));
    print_host_text(", ");
    print_number(planned->bytes);
    print_host_text(" bytes");
    if (r.backup() != nullptr && r.backup()->kind != event_kind::left_as_is) {
      print_host_text(", keeping the old one as ");
      print_name(r.backup()->name);
    } else if (r.backup() != nullptr) {
      print_host_text("; the earlier backup ");
      print_name(r.backup()->name);
      print_host_text(" stays as it is");
    }
  } else if (planned != nullptr) {
    print_host_text(": unchanged, it holds these ");
    print_number(planned->bytes);
    print_host_text(" bytes already");
  } else {
    // The failure, without the target's name when it is the target's own:
    // the line has named it already.
    print_host_text(": would fail: ");
    const event* failure = r.failure();
    if (failure == nullptr) {
      print_host_text("the conversion failed");
    } else {
      if (std::strcmp(failure->name, target) != 0) {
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
  // What the table could not keep: only leftovers (the table's size is
  // asserted above), counted as they were lost.
  if (std::size_t lost = leftovers_lost()) {
    print_host_text("and ");
    print_number(lost);
    print_host_text(" more leftovers, not listed\n");
  }
}

}  // namespace

bool conversion_attempted(std::size_t index) { return attempted[index]; }

const char* exit_meaning(int status) {
  // The installer's three, in the order of their numbers.
  static_assert(EXIT_ERROR == 0 && EXIT_WINDOWING_PRESENT == 1 &&
                EXIT_READY == 2);
  static constexpr const char* INSTALLERS[] = {"error", "windowing-present",
                                               "ready"};
  if (status >= 0 && status <= EXIT_READY) return INSTALLERS[status];
  return status == EXIT_USAGE ? "usage" : "no-input";
}

void end_run(int status) {
  if (outcome_on()) {
    finish_outcome(status);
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
