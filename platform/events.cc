// The table of events (platform/events.h).
#include "platform/events.h"

#include <cstddef>
#include <cstring>

#include "platform/diagnostic.h"

namespace tessaron {

namespace {

event table[EVENT_TABLE_SIZE];
std::size_t count = 0;
std::size_t lost = 0;
std::uint8_t conversion_now = NO_CONVERSION;
event_listener listener = nullptr;

// Leftovers, which can be any number, leave this many places free for the
// events of the targets that follow them.
constexpr std::size_t KEPT_FOR_TARGETS = 6;
static_assert(KEPT_FOR_TARGETS < EVENT_TABLE_SIZE);

bool is_leftover(event_kind kind) {
  return kind == event_kind::leftover_removed ||
         kind == event_kind::leftover_would_remove;
}

bool is_failure(event_kind kind) {
  return kind == event_kind::failed || kind == event_kind::leftover_left ||
         kind == event_kind::kept;
}

}  // namespace

void record_event(const event& given, const char* name) {
  // Made in its place in the table: the name is copied as far as it goes,
  // and the rest of the (long) name field is left alone.
  std::size_t room = is_leftover(given.kind)
                         ? EVENT_TABLE_SIZE - KEPT_FOR_TARGETS
                         : EVENT_TABLE_SIZE;
  event spare;  // an event that the full table does not keep
  event& e = count < room ? table[count++] : spare;
  if (&e == &spare) ++lost;
  std::memcpy(&e, &given, offsetof(event, name));
  e.conversion = conversion_now;
  std::size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length >= sizeof e.name) length = sizeof e.name - 1;
  if (length > 0) std::memcpy(e.name, name, length);
  e.name[length] = 0;
  const char* full = name != nullptr ? name : "";
  if (e.step != nullptr) {
    show_failure(e, full);
  } else {
    show_change(e, full);
  }
  if (listener != nullptr) listener(e, full);
}

void set_event_listener(event_listener each) { listener = each; }

std::size_t event_count() { return count; }
const event& event_at(std::size_t index) { return table[index]; }
std::size_t events_lost() { return lost; }

void forget_events() {
  count = 0;
  lost = 0;
}

void set_event_conversion(std::uint8_t conversion) {
  conversion_now = conversion;
}

const event* last_failure_of(std::uint8_t conversion) {
  const event* found = nullptr;
  for (std::size_t i = 0; i < count; ++i)
    if (table[i].conversion == conversion && is_failure(table[i].kind))
      found = &table[i];
  return found;
}

event file_event(event_kind kind, const char* dos_path) {
  // All but the name, which record_event fills.
  event e;
  std::memset(&e, 0, offsetof(event, name));
  e.name[0] = 0;
  e.kind = kind;
  e.dos_path = dos_path;
  return e;
}

}  // namespace tessaron
