// The replace procedure (platform/replace.h) over the host's primitives.
#include "platform/replace.h"

#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/run_mode.h"
#include "platform/replace_host.h"
#include "platform/rules.h"
#include "platform/temporary_name.h"

namespace tessaron {

namespace {

using namespace steps;

// The run's temporary file (one at a time), the one record of it: its
// state, and, while it is the probe's, its handle and names. An interrupt
// handler reads it (remove_temporary_on_interrupt); it is changed only
// with the host's interrupts held, the handle and names before the state.
volatile std::sig_atomic_t state = std::sig_atomic_t(temporary_state::none);
host::handle owned_file = 0;
const host::target_names* owned_names = nullptr;

void set_state(temporary_state to) { state = std::sig_atomic_t(to); }
temporary_state current_state() { return temporary_state(state); }

// Holds back the host's interrupt while the temporary file changes hands
// (host::hold_interrupts).
class interrupts_held {
 public:
  interrupts_held() { host::hold_interrupts(); }
  ~interrupts_held() { host::release_interrupts(); }
  interrupts_held(const interrupts_held&) = delete;
  interrupts_held& operator=(const interrupts_held&) = delete;
};

// Names tried in this run, counted over every target, so that no two
// targets of a run try the same names.
unsigned tried = 0;

void discard_temporary(host::handle file, const host::target_names& names);
bool is_leftover_name(const host::target_names& names, const char* name);

// The run's choices: a dry run (platform/run_mode.h), backups kept (-b).
bool dry = false;
bool backups = false;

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

// Leftovers' names examined in this run (CLEANING_CANDIDATES at most).
int examined = 0;

void clean_one(const char* name, void* context) {
  const host::target_names& names = *static_cast<cleaning*>(context)->names;
  if (!is_leftover_name(names, name) || examined >= CLEANING_CANDIDATES)
    return;
  ++examined;
  int error = 0;
  host::leftover result =
      host::remove_candidate(names, name, judge_candidate, error);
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

// Calls |each| with the candidates of the target's directory, once a run:
// the real run removes them, a dry run plans their removal.
void visit_leftovers(const host::target_names& names,
                     void (*each)(const char* name, void* context)) {
  if (cleaned_already(names)) return;
  // A run begins with an empty record (a test's runs, in one process).
  if (event_count() == 0) examined = 0;
  cleaning context = {&names};
  host::list_candidates(names, each, &context);
}

// Removes the leftovers of killed runs in the target's directory, once a
// run.
void remove_leftovers(const host::target_names& names) {
  visit_leftovers(names, clean_one);
}

// Looks at the target |dos_path| (host::look_at_target) and decides, by
// the rules (platform/rules.h), whether it may be written. False, reported.
bool check_target(const char* dos_path, host::target_names& names,
                  bool& exists) {
  host::name_facts facts;
  exists = false;
  if (!host::look_at_target(dos_path, names, facts)) return false;
  exists = facts.kind != host::file_kind::none;
  return !refuse(facts, names.target, false);
}

// Removes the closed temporary file, reporting when it cannot.
void discard_closed_temporary(const host::target_names& names) {
  int error;
  {
    interrupts_held held;
    // No longer the probe's once its removal is asked for (DOS may raise
    // Ctrl-C within that call).
    set_state(temporary_state::none);
    error = host::remove_temporary(names);
  }
  if (error != 0) record_failure(names.temporary, CANNOT_REMOVE, error);
}


// Tries names until one is created, as names.temporary, and gives it what
// the drive attaches to the old target. False, reported, with no temporary
// file left.
bool try_temporary_names(host::target_names& names, bool exists,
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
    host::creation made;
    {
      interrupts_held held;
      made = host::create_exclusive(names, name, exists, out, error);
      if (made == host::creation::made) {
        owned_file = out;
        owned_names = &names;
        set_state(temporary_state::open);
      }
    }
    if (made == host::creation::failed) return false;
    if (made == host::creation::name_taken) continue;
    if (!host::give_attached(out, names, exists)) {
      discard_temporary(out, names);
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
  if (!try_temporary_names(names, true, out)) return false;
  host::handle in;
  if (!host::open_old_target(names, in)) {
    discard_temporary(out, names);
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
    discard_temporary(out, names);
    return false;
  }
  interrupts_held held;
  // The handle is the host's to close from here, whatever the close says.
  set_state(temporary_state::closed);
  bool closed = host::close_temporary(out, names);
  if (!closed || !host::put_backup(names)) {
    discard_closed_temporary(names);
    return false;
  }
  set_state(temporary_state::none);
  return true;
}

// Whether |name| (a directory entry as the drive spells it) is a leftover
// temporary file's name: exactly the upper-case name a probe writes, or in
// another case where the directory folds case.
bool is_leftover_name(const host::target_names& names, const char* name) {
  return is_temporary_name(name, false) ||
         (is_temporary_name(name, true) && host::folds_case(names, name));
}

// A dry run's look at the leftovers beside a checked target: each one that
// the real run would try to remove is recorded as leftover_would_remove,
// once for a directory; nothing is opened or removed.
void plan_leftovers(const host::target_names& names) {
  // As the real run removes them: once for the directory, so that the
  // leftovers the table could not keep are not counted again.
  visit_leftovers(names, plan_one);
}

// Checks the target |dos_path| and removes the leftovers beside it (a dry
// run: records those it would remove); nothing else is written. |exists|
// says whether it replaces a file. False, reported.
bool check_replace(const char* dos_path, host::target_names& names,
                   bool& exists) {
  exists = false;
  names.backup[0] = 0;
  // A dry run removes nothing, so it needs no turn with other probes.
  bool planned = dry_run();
  if (!planned) host::lock_directory(dos_path);
  bool checked = check_target(dos_path, names, exists);
  if (checked) (planned ? plan_leftovers : remove_leftovers)(names);
  if (!planned) host::unlock_directory();
  if (!checked) return false;
  event e = file_event(event_kind::checked, dos_path);
  e.exists = exists;
  record_event(e, names.target);
  return true;
}

// Creates the temporary file for the checked target, open for writing as
// |out|. False, reported, with no temporary file left.
bool start_replace(host::target_names& names, bool exists,
                   host::handle& out) {
  if (!host::prepare_temporary(names, exists)) return false;
  return try_temporary_names(names, exists, out);
}

// What becomes of the backup of a target that is replaced (-b).
enum class backup_plan {
  none,    // an earlier backup is there and stays (event_kind::left_as_is)
  make,    // the old target is to be kept under names.backup
  failed,  // reported: no backup can be kept there, so nothing is replaced
};
// Looks at |backup_dos_path| for the checked, existing target.
backup_plan plan_backup(const char* backup_dos_path,
                        host::target_names& names) {
  host::name_facts facts;
  if (!host::look_at_backup(backup_dos_path, names, facts) ||
      refuse(facts, names.backup, true))
    return backup_plan::failed;
  if (facts.kind == host::file_kind::none) return backup_plan::make;
  record_event(file_event(event_kind::left_as_is, backup_dos_path),
               names.backup);
  return backup_plan::none;
}

// Keeps the old target under names.backup before its replacement is
// written: as the host keeps it (a hard link), or as a committed copy that
// takes the name only when complete. |at_placing|: the host keeps it in
// finish_replace instead. Records event_kind::backup_kept once it is there.
// False, reported, with the old target untouched.
bool make_backup(const char* dos_path, host::target_names& names,
                 bool& at_placing) {
  at_placing = false;
  switch (host::keep_backup(names)) {
    case host::backup_made::linked:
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

// Commits, closes and puts the written temporary file in the target's
// place; with |backup_at_placing| the host keeps the old target under
// names.backup as it does. True when the complete new content stands under
// the target's name and on disk.
bool finish_replace(const char* dos_path, host::handle file,
                    const host::target_names& names, bool exists,
                    bool backup_at_placing) {
  if (!host::commit(file, names)) {
    discard_temporary(file, names);
    return false;
  }
  host::lock_directory(dos_path);
  host::placed result;
  {
    interrupts_held held;
    // The handle is the host's to close from here, whatever the close says.
    set_state(temporary_state::closed);
    bool closed = host::close_temporary(file, names);
    result = closed ? host::put_in_place(names, exists, backup_at_placing)
                    : host::placed::failed;
    set_state(result == host::placed::only_copy_left ? temporary_state::kept
              : result == host::placed::failed       ? temporary_state::closed
                                                     : temporary_state::none);
  }
  host::unlock_directory();
  if (backup_at_placing && (result == host::placed::done ||
                            result == host::placed::in_place_reported))
    record_event(file_event(event_kind::backup_kept, dos_path), names.backup);
  switch (result) {
    case host::placed::done:
      return true;
    case host::placed::in_place_reported:
      return false;
    case host::placed::failed:
      discard_closed_temporary(names);
      return false;
    case host::placed::only_copy_left:
      break;
  }
  event e = file_event(event_kind::kept, nullptr);
  e.step = CANNOT_REPLACE;
  e.reason = reasons::NEW_CONTENT_KEPT;
  record_event(e, names.temporary);
  return false;
}

// Closes and removes the temporary file.
void discard_temporary(host::handle file, const host::target_names& names) {
  interrupts_held held;
  if (current_state() != temporary_state::open) return;
  host::close_for_removal(file);
  discard_closed_temporary(names);
}

// The pieces in which an old target is read to be compared.
constexpr std::size_t COMPARE_CHUNK = host::COMPARE_CHUNK_SIZE;
unsigned char compared[COMPARE_CHUNK];

// FNV-1a over |size| bytes, going on from |digest|.
std::uint32_t digest_of(std::uint32_t digest, const unsigned char* data,
                        std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    digest = (digest ^ data[i]) * 16777619u;
  return digest;
}
constexpr std::uint32_t DIGEST_START = 2166136261u;

// Reads |size| bytes of the old target into |out|: how many came (fewer at
// its end), or -1 on an error.
long read_old(host::handle old, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    long n = host::read(old, out + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return long(got);
}

// Whether the old target's next |size| bytes are |data|. A read that fails
// counts as a difference: the target is then replaced as usual.
bool same_as_old(replacement& r, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    std::size_t take = size < sizeof compared ? size : sizeof compared;
    if (read_old(r.old, compared, take) != long(take) ||
        std::memcmp(compared, data, take) != 0)
      return false;
    data += take;
    size -= take;
  }
  return true;
}

// False, reported, when the old target's handle did not close.
bool stop_comparing(replacement& r) {
  if (!r.comparing) return true;
  r.comparing = false;
  return host::close_old_target(r.names, r.old);
}

// Writes the first |total| bytes, which were the old target's, to the new
// temporary file: read from the old target again, and checked against what
// was compared, so that a target written meanwhile is not half taken over.
bool copy_same_bytes(replacement& r) {
  if (r.total == 0) return true;
  host::handle old;
  if (!host::open_old_target(r.names, old)) {
    record_failure(r.names.target, CANNOT_READ, last_system_error());
    return false;
  }
  std::uint64_t left = r.total;
  std::uint32_t digest = DIGEST_START;
  bool copied = true;
  while (copied && left > 0) {
    std::size_t take = left < sizeof compared ? std::size_t(left)
                                              : sizeof compared;
    if (read_old(old, compared, take) != long(take)) {
      record_failure(r.names.target, CANNOT_REPLACE,
                     reasons::CHANGED_WHILE_READ);
      copied = false;
    } else if (!host::write(r.file, compared, take)) {
      record_failure(r.names.target, CANNOT_WRITE, last_system_error());
      copied = false;
    }
    digest = digest_of(digest, compared, take);
    left -= take;
  }
  copied = host::close_old_target(r.names, old) && copied;
  if (copied && digest != r.digest) {
    record_failure(r.names.target, CANNOT_REPLACE, reasons::CHANGED_WHILE_READ);
    copied = false;
  }
  return copied;
}

// The new content is not the old target's: the comparing ends, the backup
// is kept (in a dry run, planned), and the temporary file is made and given
// the bytes that were the same (in a dry run, nothing is made). False,
// reported, with the old target untouched.
bool begin_writing(replacement& r) {
  if (!stop_comparing(r)) return false;
  if (r.backup_path != nullptr && r.exists) {
    backup_plan plan = plan_backup(r.backup_path, r.names);
    if (plan == backup_plan::failed) return false;
    if (plan == backup_plan::make) {
      if (r.planned) {
        record_event(file_event(event_kind::backup_would_keep, r.backup_path),
                     r.names.backup);
      } else if (!make_backup(r.backup_path, r.names, r.backup_at_placing)) {
        return false;
      }
    }
  }
  if (r.planned) return true;
  if (!start_replace(r.names, r.exists, r.file)) return false;
  r.started = true;
  return copy_same_bytes(r);
}

}  // namespace

void remove_temporary_on_interrupt() {
  temporary_state found = current_state();
  set_state(temporary_state::none);
  if (found == temporary_state::open) host::close_for_removal(owned_file);
  if (found == temporary_state::open || found == temporary_state::closed)
    host::remove_temporary(*owned_names);
}

void host::temporary_is_only_copy() {
  interrupts_held held;
  set_state(temporary_state::kept);
}

void set_dry_run(bool on) { dry = on; }
bool dry_run() { return dry; }

void set_keep_backups(bool on) { backups = on; }
bool keep_backups() { return backups; }

bool begin_replacement(replacement& r, const char* dos_path,
                       const char* backup_path) {
  r.planned = dry;
  r.exists = false;
  r.comparing = false;
  r.started = false;
  r.backup_at_placing = false;
  r.backup_path = backups ? backup_path : nullptr;
  r.digest = DIGEST_START;
  r.total = 0;
  r.dos_path = dos_path;
  if (!check_replace(dos_path, r.names, r.exists)) return false;
  // An existing target is compared with the new content before anything
  // is written; a new one, and one that cannot be read now, is started at
  // once.
  if (r.exists && host::open_old_target(r.names, r.old)) {
    r.comparing = true;
  } else if (!begin_writing(r)) {
    if (r.started) discard_temporary(r.file, r.names);
    return false;
  }
  return true;
}

bool write_replacement(replacement& r, const unsigned char* data,
                       std::size_t size) {
  if (r.comparing) {
    if (same_as_old(r, data, size)) {
      r.digest = digest_of(r.digest, data, size);
      r.total += size;
      return true;
    }
    if (!begin_writing(r)) return false;
  }
  if (!r.planned && !host::write(r.file, data, size)) {
    record_failure(r.names.target, CANNOT_WRITE, last_system_error());
    return false;
  }
  r.total += size;
  return true;
}

bool end_replacement(replacement& r, bool complete) {
  if (complete && r.comparing) {
    // All the new bytes were the old target's: the same file, if the old
    // one ends there too and has all that a replacement would have.
    if (read_old(r.old, compared, 1) == 0 && host::has_all_a_replacement_gets(r.names)) {
      // Nothing is changed, so a handle that does not close costs nothing.
      stop_comparing(r);
      event e = file_event(event_kind::unchanged, r.dos_path);
      e.bytes = static_cast<std::uint32_t>(r.total);  // under 4 GiB
      record_event(e, r.names.target);
      return true;
    }
    complete = begin_writing(r);
  }
  if (!stop_comparing(r)) complete = false;
  if (!complete) {
    if (r.started) discard_temporary(r.file, r.names);
    return false;
  }
  if (!r.planned && !finish_replace(r.dos_path, r.file, r.names, r.exists,
                                    r.backup_at_placing))
    return false;
  event_kind done = r.planned ? (r.exists ? event_kind::would_replace
                                          : event_kind::would_create)
                              : (r.exists ? event_kind::replaced
                                          : event_kind::created);
  event e = file_event(done, r.dos_path);
  e.bytes = static_cast<std::uint32_t>(r.total);  // under 4 GiB
  record_event(e, r.names.target);
  return true;
}

}  // namespace tessaron
