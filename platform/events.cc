// The table of events (platform/events.h).
#include "platform/events.h"

#include <cstddef>
#include <cstring>

#include "platform/run_mode.h"

namespace tessaron {

namespace {

// The table, and the names of its events, each behind the one before: room
// for every event's longest name, so no name is cut shorter for want of it.
// The first names follow the table on its page.
struct event_store {
  event table[EVENT_TABLE_SIZE];
  char names[EVENT_TABLE_SIZE * EVENT_NAME_SIZE];
};
TESSARON_NOT_ZEROED TESSARON_PAGE_ALIGNED event_store store;
event (&table)[EVENT_TABLE_SIZE] = store.table;
char (&names)[EVENT_TABLE_SIZE * EVENT_NAME_SIZE] = store.names;
std::size_t count = 0;
std::size_t names_used = 0;
// The last event that the full table did not keep (DOS has no reader of
// the latest failure, and keeps it only while its readers read it).
event spare;
TESSARON_RARELY_USED char spare_name[EVENT_NAME_SIZE];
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
  // Made in its place in the table: the name is copied as far as it goes
  // into the next free place of the pool.
  bool leftover = is_leftover(given.kind);
  std::size_t room = leftover && reserved < EVENT_TABLE_SIZE
                         ? EVENT_TABLE_SIZE - reserved
                         : EVENT_TABLE_SIZE;
  std::size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length >= EVENT_NAME_SIZE) length = EVENT_NAME_SIZE - 1;
  event* e = &spare;
  char* kept = spare_name;
  spare_is_latest = count >= room;
  if (!spare_is_latest) {
    e = &table[count++];
    kept = names + names_used;
    names_used += length + 1;
  } else {
    ++lost;
    if (leftover) ++lost_leftovers;
  }
  *e = given;
  e->conversion = conversion_now;
  e->planned = dry_run();
  if (length > 0) std::memcpy(kept, name, length);
  kept[length] = 0;
  e->name = kept;
  const char* full = name != nullptr ? name : "";
  for (std::size_t i = 0; i < reader_count; ++i) readers[i](*e, full);
}

void record_failure(const char* file, const char* step, const char* reason) {
  record_failure(file, step, failure_cause(reason));
}

void record_failure(const char* file, const char* step, int error) {
  record_failure(file, step, failure_cause(error));
}

void record_failure(const char* file, const char* step,
                    const failure_cause& cause) {
  event e = file_event(event_kind::failed, nullptr);
  e.step = step;
  e.reason = cause.reason;
  e.error = cause.error;
  // Every cause's numbers fit 32 bits (platform/events.h).
  e.bytes = static_cast<std::uint32_t>(cause.got);
  e.wanted = static_cast<std::uint32_t>(cause.wanted);
  record_event(e, file);
}

void add_event_reader(event_reader each) {
  if (reader_count < EVENT_READERS) readers[reader_count++] = each;
}

std::size_t event_count() { return count; }
const event& event_at(std::size_t index) { return table[index]; }
std::size_t events_lost() { return lost; }
std::size_t leftovers_lost() { return lost_leftovers; }

void forget_events() {
  count = 0;
  names_used = 0;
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

const event* latest_failure() {
  if (spare_is_latest && is_failure(spare)) return &spare;
  for (std::size_t i = count; i > 0; --i)
    if (is_failure(table[i - 1])) return &table[i - 1];
  return nullptr;
}

const event* failure_before(const event& e) {
  // A version file's failure is the event just before its own.
  if (&e <= table || &e >= table + count) return nullptr;
  const event* before = &e - 1;
  return before->conversion == NO_CONVERSION && is_failure(*before) ? before
                                                                    : nullptr;
}

namespace {

// The part of a conversion's record that each kind of event is.
using R = conversion_record;
constexpr std::uint8_t part_of(event_kind kind) {
  switch (kind) {
    case event_kind::checked: return R::CHECKED;
    case event_kind::created:
    case event_kind::replaced:
    case event_kind::would_create:
    case event_kind::would_replace:
    case event_kind::unchanged: return R::DONE;
    case event_kind::backup_kept:
    case event_kind::backup_would_keep:
    case event_kind::left_as_is: return R::BACKUP;
    case event_kind::kept: return R::KEPT;
    case event_kind::dropped: return R::DROPPED;
    default: return R::NONE;
  }
}

// The same, as a table by kind, made from part_of when the program is built.
constexpr std::size_t KINDS = std::size_t(event_kind::dropped) + 1;
struct parts_by_kind {
  std::uint8_t part[KINDS];
};
constexpr parts_by_kind make_parts() {
  parts_by_kind t{};
  for (std::size_t k = 0; k < KINDS; ++k)
    t.part[k] = part_of(static_cast<event_kind>(k));
  return t;
}
constexpr parts_by_kind PART_OF = make_parts();

}  // namespace

conversion_record conversion_events_of(std::uint8_t conversion) {
  conversion_record r = {};
  for (std::size_t i = 0; i < count; ++i) {
    const event& e = table[i];
    if (e.conversion != conversion) continue;
    std::uint8_t part = PART_OF.part[std::size_t(e.kind)];
    if (part != R::NONE) r.part[part] = &e;
    if (is_failure(e)) r.part[R::FAILURE] = &e;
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
  e.name = "";
  e.kind = kind;
  e.dos_path = dos_path;
  return e;
}

}  // namespace tessaron
