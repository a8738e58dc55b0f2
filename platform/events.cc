// The table of events (platform/events.h).
#include "platform/events.h"

#include <cstddef>
#include <cstring>

#include "platform/plan.h"

namespace tessaron {

namespace {

event table[EVENT_TABLE_SIZE];
std::size_t count = 0;
// The last event that the full table did not keep.
event spare;
bool spare_is_latest = false;
std::size_t lost = 0;
std::size_t lost_leftovers = 0;
std::size_t reserved = 0;
std::uint8_t conversion_now = NO_CONVERSION;
event_reader readers[EVENT_READERS];
std::size_t reader_count = 0;

bool is_leftover(event_kind kind) {
  return kind == event_kind::leftover_removed ||
         kind == event_kind::leftover_would_remove ||
         kind == event_kind::leftover_left;
}

}  // namespace

void record_event(const event& given, const char* name) {
  // Made in its place in the table: the name is copied as far as it goes,
  // and the rest of the (long) name field is left alone.
  std::size_t room = is_leftover(given.kind) && reserved < EVENT_TABLE_SIZE
                         ? EVENT_TABLE_SIZE - reserved
                         : EVENT_TABLE_SIZE;
  bool fits = count < room;
  event& e = fits ? table[count++] : spare;
  spare_is_latest = !fits;
  if (!fits) {
    ++lost;
    if (is_leftover(given.kind)) ++lost_leftovers;
  }
  std::memcpy(&e, &given, offsetof(event, name));
  e.conversion = conversion_now;
  e.planned = dry_run();
  std::size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length >= sizeof e.name) length = sizeof e.name - 1;
  if (length > 0) std::memcpy(e.name, name, length);
  e.name[length] = 0;
  const char* full = name != nullptr ? name : "";
  for (std::size_t i = 0; i < reader_count; ++i) readers[i](e, full);
}

void record_failure(const char* file, const char* step, const char* reason) {
  event e = file_event(event_kind::failed, nullptr);
  e.step = step;
  e.reason = reason;
  record_event(e, file);
}

void record_failure(const char* file, const char* step, int error) {
  event e = file_event(event_kind::failed, nullptr);
  e.step = step;
  e.error = error;
  record_event(e, file);
}

void record_failure(const char* file, const char* step,
                    const failure_cause& cause) {
  event e = file_event(event_kind::failed, nullptr);
  e.step = step;
  e.reason = cause.reason;
  e.error = cause.error;
  e.bytes = event_size(cause.got);
  e.wanted = event_size(cause.wanted);
  record_event(e, file);
}

void add_event_reader(event_reader each) {
  for (std::size_t i = 0; i < reader_count; ++i)
    if (readers[i] == each) return;
  if (reader_count < EVENT_READERS) readers[reader_count++] = each;
}

std::size_t event_count() { return count; }
const event& event_at(std::size_t index) { return table[index]; }
std::size_t events_lost() { return lost; }
std::size_t events_lost(event_kind kind) {
  return is_leftover(kind) ? lost_leftovers : lost - lost_leftovers;
}

void forget_events() {
  count = 0;
  lost = 0;
  lost_leftovers = 0;
  spare_is_latest = false;
}

void set_event_conversion(std::uint8_t conversion) {
  conversion_now = conversion;
}

void reserve_events(std::size_t places) { reserved = places; }

bool is_failure(const event& e) {
  return e.kind == event_kind::failed || e.kind == event_kind::leftover_left ||
         e.kind == event_kind::kept;
}

const event* last_failure_of(std::uint8_t conversion) {
  return conversion_events_of(conversion).failure;
}

const event* latest_failure() {
  if (spare_is_latest && is_failure(spare)) return &spare;
  for (std::size_t i = count; i > 0; --i)
    if (is_failure(table[i - 1])) return &table[i - 1];
  return nullptr;
}

const event* failure_before(const event& e) {
  if (&e < table || &e >= table + count) return nullptr;
  for (const event* at = &e; at != table;) {
    --at;
    if (at->kind == event_kind::version_read) break;
    if (is_failure(*at)) return at;
  }
  return nullptr;
}

conversion_record conversion_events_of(std::uint8_t conversion) {
  conversion_record r = {};
  for (std::size_t i = 0; i < count; ++i) {
    const event& e = table[i];
    if (e.conversion != conversion) continue;
    switch (e.kind) {
      case event_kind::checked: r.checked = &e; break;
      case event_kind::created:
      case event_kind::replaced:
      case event_kind::would_create:
      case event_kind::would_replace:
      case event_kind::unchanged: r.done = &e; break;
      case event_kind::backup_kept:
      case event_kind::backup_would_keep:
      case event_kind::left_as_is: r.backup = &e; break;
      case event_kind::kept: r.kept = &e; break;
      case event_kind::dropped: r.dropped = &e; break;
      default: break;
    }
    if (is_failure(e)) r.failure = &e;
  }
  return r;
}

const char* event_word(event_kind kind) {
  switch (kind) {
    case event_kind::created: return "created";
    case event_kind::replaced: return "replaced";
    case event_kind::would_create: return "would create";
    case event_kind::would_replace: return "would replace";
    case event_kind::unchanged: return "unchanged";
    case event_kind::leftover_removed: return "removed";
    case event_kind::leftover_would_remove: return "would remove";
    case event_kind::leftover_left: return "left";
    case event_kind::backup_kept: return "kept";
    case event_kind::backup_would_keep: return "would keep";
    case event_kind::left_as_is: return "left as it is";
    case event_kind::dropped: return "dropped";
    default: return "";
  }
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
