// The replace procedure (platform/replace.h) over the host's primitives.
#include "platform/replace.h"

#include <cstring>

#include "platform/diagnostic.h"
#include "platform/events.h"
#include "platform/messages.h"
#include "platform/replace_host.h"
#include "platform/temporary_name.h"

namespace tessaron {

namespace {

using namespace steps;

// The state of the run's temporary file (one at a time).
temporary_state state = temporary_state::none;

// Names tried in this run, counted over every target, so that no two
// targets of a run try the same names.
unsigned tried = 0;

// names.directory, the host's separator and |leaf| in |out|; false when it
// does not fit. The root is "" on every host: on POSIX a name there has no
// separator before it, on a DOS-like host it has its backslash.
bool join(const char* directory, const char* leaf,
          char (&out)[host::PATH_SIZE]) {
  std::size_t length = std::strlen(directory);
  bool separator = length > 0 || host::DOS_LIKE;
  std::size_t leaf_length = std::strlen(leaf);
  if (length + (separator ? 1 : 0) + leaf_length + 1 > sizeof out)
    return false;
  std::memcpy(out, directory, length);
  if (separator) out[length++] = host::PATH_SEPARATOR;
  std::memcpy(out + length, leaf, leaf_length + 1);
  return true;
}

struct cleaning {
  const host::target_names* names;
};

void clean_one(const char* name, void* context) {
  const host::target_names& names = *static_cast<cleaning*>(context)->names;
  if (!is_leftover_name(names, name)) return;
  int error = 0;
  host::leftover result = host::remove_candidate(names, name, error);
  if (result == host::leftover::in_use || result == host::leftover::not_ours)
    return;
  char shown[host::PATH_SIZE];
  if (!join(names.directory, name, shown)) return;
  event e = file_event(result == host::leftover::removed
                           ? event_kind::leftover_removed
                           : event_kind::leftover_left,
                       nullptr);
  if (result == host::leftover::failed) {
    e.step = CANNOT_REMOVE;
    e.error = error;
  }
  record_event(e, shown);
}

// Whether an earlier target's plan has the leftover |shown| already (a
// second target in the same directory): the run would remove it once.
bool planned_already(const char* shown) {
  for (std::size_t n = 0; n < event_count(); ++n)
    if (event_at(n).kind == event_kind::leftover_would_remove &&
        std::strcmp(event_at(n).name, shown) == 0)
      return true;
  return false;
}

void plan_one(const char* name, void* context) {
  const host::target_names& names = *static_cast<cleaning*>(context)->names;
  char shown[host::PATH_SIZE];
  if (!is_leftover_name(names, name) || !join(names.directory, name, shown) ||
      planned_already(shown))
    return;
  record_event(file_event(event_kind::leftover_would_remove, nullptr), shown);
}

// Removes the leftovers of killed runs in the target's directory.
void remove_leftovers(const host::target_names& names) {
  cleaning context = {&names};
  host::list_candidates(names, clean_one, &context);
}

// Removes the closed temporary file, reporting when it cannot.
void remove(const host::target_names& names) {
  int error = host::remove_temporary(names);
  state = temporary_state::none;
  if (error != 0) report_system_failure(names.temporary, CANNOT_REMOVE, error);
}

}  // namespace

bool is_leftover_name(const host::target_names& names, const char* name) {
  return is_temporary_name(name, false) ||
         (is_temporary_name(name, true) && host::folds_case(names, name));
}

void plan_leftovers(const host::target_names& names) {
  cleaning context = {&names};
  host::list_candidates(names, plan_one, &context);
}

bool start_replace(const char* dos_path, host::target_names& names,
                   bool& exists, host::handle& out) {
  exists = false;
  {
    host::begin_turn(dos_path);
    bool checked = host::check_target(dos_path, names, exists);
    if (checked) remove_leftovers(names);
    host::end_turn();
    if (!checked) return false;
  }
  event e = file_event(event_kind::checked, dos_path);
  e.exists = exists;
  record_event(e, names.target);
  if (!host::prepare_temporary(names, exists)) return false;

  std::uint32_t seed = host::temporary_seed();
  int error = 0;
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    char name[TEMPORARY_NAME_SIZE];
    make_temporary_name(seed, tried++, name);
    if (!join(names.directory, name, names.temporary)) {
      report_failure(names.target, CANNOT_CREATE, reasons::NAME_TOO_LONG);
      return false;
    }
    host::creation made =
        host::create_exclusive(names, name, exists, out, error);
    if (made == host::creation::failed) return false;
    if (made == host::creation::name_taken) continue;
    state = temporary_state::open;
    if (!host::copy_attached(out, names, exists)) {
      abandon_replace(out, names);
      return false;
    }
    return true;
  }
  report_system_failure(names.target, CANNOT_CREATE, error);
  return false;
}

bool finish_replace(const char* dos_path, host::handle file,
                    const host::target_names& names, bool exists) {
  if (!host::commit(file, names)) {
    abandon_replace(file, names);
    return false;
  }
  host::begin_turn(dos_path);
  bool closed = host::close_temporary(file, names);
  state = temporary_state::closed;
  host::placed result = closed ? host::put_in_place(names, exists)
                               : host::placed::failed;
  host::end_turn();
  switch (result) {
    case host::placed::done:
      state = temporary_state::none;
      return true;
    case host::placed::in_place_reported:
      state = temporary_state::none;
      return false;
    case host::placed::failed:
      remove(names);
      return false;
    case host::placed::kept:
      break;
  }
  state = temporary_state::kept;
  event e = file_event(event_kind::kept, nullptr);
  e.step = CANNOT_REPLACE;
  e.reason = reasons::NEW_CONTENT_KEPT;
  record_event(e, names.temporary);
  return false;
}

void abandon_replace(host::handle file, const host::target_names& names) {
  if (state != temporary_state::open) return;
  host::drop_temporary(file);
  remove(names);
}

}  // namespace tessaron
