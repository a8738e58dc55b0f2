// The replace procedure (platform/replace.h) over the host's primitives.
#include "platform/replace.h"

#include <cstring>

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

// Whether an earlier target of this run was checked in names.directory: its
// leftovers are gone then, and one that another probe leaves there since is
// the next run's to remove. Two names are in one directory when neither has
// a separator after the first byte where they differ.
bool cleaned_already(const host::target_names& names) {
  for (std::size_t n = 0; n < event_count(); ++n) {
    const char* earlier = event_at(n).name;
    // A name cut short to fit is no proof of its directory.
    if (event_at(n).kind != event_kind::checked ||
        std::strlen(earlier) + 1 >= EVENT_NAME_SIZE)
      continue;
    std::size_t same = 0;
    while (earlier[same] != 0 && earlier[same] == names.target[same]) ++same;
    if (std::strchr(earlier + same, host::PATH_SEPARATOR) == nullptr &&
        std::strchr(names.target + same, host::PATH_SEPARATOR) == nullptr)
      return true;
  }
  return false;
}

// Removes the leftovers of killed runs in the target's directory, once a
// run.
// Calls |each| with the candidates of the target's directory, once a run:
// the real run removes them, a dry run plans their removal.
void visit_leftovers(const host::target_names& names,
                     void (*each)(const char* name, void* context)) {
  if (cleaned_already(names)) return;
  cleaning context = {&names};
  host::list_candidates(names, each, &context);
}

void remove_leftovers(const host::target_names& names) {
  visit_leftovers(names, clean_one);
}

// Removes the closed temporary file, reporting when it cannot.
void remove(const host::target_names& names) {
  int error = host::remove_temporary(names);
  state = temporary_state::none;
  if (error != 0) record_failure(names.temporary, CANNOT_REMOVE, error);
}


// Tries names until one is created, as names.temporary, and gives it what
// the drive attaches to the old target. False, reported, with no temporary
// file left.
bool create_temporary(host::target_names& names, bool exists,
                      host::handle& out) {
  std::uint32_t seed = host::temporary_seed();
  int error = 0;
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    char name[TEMPORARY_NAME_SIZE];
    make_temporary_name(seed, tried++, name);
    if (!join(names.directory, name, names.temporary)) {
      record_failure(names.target, CANNOT_CREATE, reasons::NAME_TOO_LONG);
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
  record_failure(names.target, CANNOT_CREATE, error);
  return false;
}

// The pieces in which a backup is copied (POSIX alone copies one).
constexpr std::size_t COPY_CHUNK = 64 * 1024;

// Copies the old target into a temporary file that has all it has, commits
// it and gives it the backup's name. Failures are reported for the backup.
[[maybe_unused]] bool copy_backup(host::target_names& names) {
  host::handle out;
  if (!create_temporary(names, true, out)) return false;
  host::handle in;
  if (!host::open_old_target(names, in)) {
    abandon_replace(out, names);
    return false;
  }
  static unsigned char chunk[COPY_CHUNK];
  bool copied = true;
  for (;;) {
    long got = host::read(in, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      record_failure(names.target, CANNOT_READ, last_system_error());
      copied = false;
      break;
    }
    if (!host::write(out, chunk, std::size_t(got))) {
      record_failure(names.backup, CANNOT_WRITE, last_system_error());
      copied = false;
      break;
    }
  }
  copied = host::close_old_target(names, in) && copied;
  if (!copied || !host::commit(out, names)) {
    abandon_replace(out, names);
    return false;
  }
  bool closed = host::close_temporary(out, names);
  state = temporary_state::closed;
  if (!closed || !host::put_backup(names)) {
    remove(names);
    return false;
  }
  state = temporary_state::none;
  return true;
}

}  // namespace

bool is_leftover_name(const host::target_names& names, const char* name) {
  return is_temporary_name(name, false) ||
         (is_temporary_name(name, true) && host::folds_case(names, name));
}

void plan_leftovers(const host::target_names& names) {
  // As the real run removes them: once for the directory, so that the
  // leftovers the table could not keep are not counted again.
  visit_leftovers(names, plan_one);
}

bool check_replace(const char* dos_path, host::target_names& names,
                   bool& exists) {
  exists = false;
  names.backup[0] = 0;
  host::begin_turn(dos_path);
  bool checked = host::check_target(dos_path, names, exists);
  if (checked) remove_leftovers(names);
  host::end_turn();
  if (!checked) return false;
  event e = file_event(event_kind::checked, dos_path);
  e.exists = exists;
  record_event(e, names.target);
  return true;
}

bool start_replace(host::target_names& names, bool exists,
                   host::handle& out) {
  if (!host::prepare_temporary(names, exists)) return false;
  return create_temporary(names, exists, out);
}

backup_plan plan_backup(const char* backup_dos_path,
                        host::target_names& names) {
  switch (host::check_backup(backup_dos_path, names)) {
    case host::backup_name::free:
      return backup_plan::make;
    case host::backup_name::taken:
      record_event(file_event(event_kind::left_as_is, backup_dos_path),
                   names.backup);
      return backup_plan::none;
    case host::backup_name::failed:
      break;
  }
  return backup_plan::failed;
}

bool make_backup(const char* dos_path, host::target_names& names,
                 bool& at_placing) {
  at_placing = false;
  switch (host::keep_backup(names)) {
    case host::backup_made::kept:
      break;
    case host::backup_made::at_placing:
      at_placing = true;
      return true;
    case host::backup_made::failed:
      return false;
    case host::backup_made::copy:
      if constexpr (!host::BACKUP_BY_COPY) {
        return false;  // never asked for
      } else if (!copy_backup(names)) {
        return false;
      }
      break;
  }
  record_event(file_event(event_kind::backup_kept, dos_path), names.backup);
  return true;
}

bool finish_replace(const char* dos_path, host::handle file,
                    const host::target_names& names, bool exists,
                    bool backup_at_placing) {
  if (!host::commit(file, names)) {
    abandon_replace(file, names);
    return false;
  }
  host::begin_turn(dos_path);
  bool closed = host::close_temporary(file, names);
  state = temporary_state::closed;
  host::placed result =
      closed ? host::put_in_place(names, exists, backup_at_placing)
             : host::placed::failed;
  host::end_turn();
  if (backup_at_placing && (result == host::placed::done ||
                            result == host::placed::in_place_reported))
    record_event(file_event(event_kind::backup_kept, dos_path), names.backup);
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
