// The host's primitives over the drive in memory of tests/fake/drive.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/events.h"
#include "platform/directory.h"
#include "platform/drive.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/replace_host.h"
#include "tests/fake/drive.h"

namespace tessaron::fake {

namespace {

// The one drive that the primitives below share; the_drive() hands out this object itself, so a
// test changes its style, faults and files in place.
drive the;
// Set by fails() and by the not-found paths and never cleared on success, so it means something
// only directly after a failure.
int last_error = 0;

// An open file: a source being read or a temporary file being written.
struct open_file {
  bool in_use = false;
  // The drive's key, not a pointer to the record: reads and writes look the file up again, so its
  // entry must stay in the map while the handle is in use.
  std::string key;
  // Moved by reads only; write() appends to the content whatever this says.
  std::size_t position = 0;
};
open_file handles[4];

// Handles count from 1, so slot 0 is handle 1 and handle 0 must not be passed here.
open_file& opened(host::handle h) { return handles[h - 1]; }

host::handle open_handle(const std::string& path) {
  for (std::size_t i = 0; i < std::size(handles); ++i) {
    if (handles[i].in_use) continue;
    handles[i] = {true, path, 0};
    return host::handle(i + 1);
  }
  std::abort();  // more files open at once than any run opens
}

bool is_open(const std::string& path) {
  for (const open_file& f : handles)
    if (f.in_use && f.key == path) return true;
  return false;
}

// Counts a call of |c| and tells whether it fails.
bool fails(call c) {
  // Counted before the fault is weighed, so the first call of a kind is number 1 and a failed call
  // counts too.
  ++the.calls[int(c)];
  the.log.push_back(c);
  const fault& f = the.failing;
  if (f.at <= 0 || (f.on != call::any && f.on != c)) return false;
  // With |on| any, the log's length is the number of calls of all kinds. Take read, read, write
  // with |at| 2: on any, the second read fails; on write, nothing fails until a second write
  // comes.
  int count = f.on == call::any ? int(the.log.size()) : the.calls[int(c)];
  if (count != f.at && !(f.persistent && count > f.at)) return false;
  ++the.faults_met;
  last_error = FAULT_ERROR;
  return true;
}

// "QVR/NOTES.TXT" gives "QVR"; a key without a slash gives the empty string, which stands for the
// root.
std::string parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool directory_there(const std::string& path) {
  // The root has no entry in the map, so it has to be answered before the lookup.
  if (path.empty()) return true;
  auto found = the.files.find(path);
  return found != the.files.end() && found->second.directory;
}

}  // namespace

const char* call_name(call c) {
  // Built from the same list as the enum, with "any" last in both, so a call's number is its
  // name's index.
  static const char* const names[] = {
#define TESSARON_FAKE_NAME(name) #name,
      TESSARON_FAKE_CALLS(TESSARON_FAKE_NAME)
#undef TESSARON_FAKE_NAME
      "any"};
  return names[int(c)];
}

drive& the_drive() { return the; }

void reset() {
  the = drive();
  // Handles left open by a run that failed midway are freed too; otherwise the four slots would
  // run out over many cases.
  for (open_file& f : handles) f = open_file();
  last_error = 0;
}

// "\qvr\notes.txt" becomes "QVR/NOTES.TXT". Leading separators go, doubled ones inside stay, and a
// key passed in again comes out unchanged.
std::string key(const std::string& path) {
  std::string k;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == '/' && k.empty()) continue;
    k += c;
  }
  return k;
}

void make_dir(const std::string& path) { the.files[key(path)].directory = true; }

file& put(const std::string& path, const std::string& content) {
  file& f = the.files[key(path)];
  // Putting over an existing name clears its flags and attached data as well. The reference
  // returned lets the caller set new ones, and holds until the entry is erased or the drive reset.
  f = file();
  f.content = content;
  return f;
}

bool has(const std::string& path) { return the.files.count(key(path)) != 0; }

// The name must be there: the map's at() throws std::out_of_range otherwise.
const file& at(const std::string& path) { return the.files.at(key(path)); }

std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& [name, f] : the.files)
    if (!f.directory) names.push_back(name);
  return names;
}

}  // namespace tessaron::fake

namespace tessaron::host {

using namespace fake;
using namespace steps;

bool open_source(const char* dos_path, handle& out) {
  char shown[PATH_SIZE];
  shown_path(dos_path, shown);
  if (fails(call::open_source)) {
    record_failure(shown, CANNOT_OPEN, last_error);
    return false;
  }
  auto found = the.files.find(key(dos_path));
  if (found == the.files.end()) {
    last_error = NOT_FOUND_ERROR;
    record_failure(shown, CANNOT_OPEN, last_error);
    return false;
  }
  if (found->second.directory) {
    record_failure(shown, CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  out = open_handle(found->first);
  return true;
}

long read(handle h, void* buffer, std::size_t size) {
  // Nothing is recorded here: the caller gets -1 and last_error. The end of the file is 0, not a
  // failure.
  if (fails(call::read)) return -1;
  open_file& f = opened(h);
  const std::string& content = the.files.at(f.key).content;
  std::size_t left = content.size() - f.position;
  if (size > left) size = left;
  // With |read_piece| 107, a file of 366 bytes read through a larger buffer comes as 107, 107,
  // 107, 45 and then 0.
  if (the.read_piece != 0 && size > the.read_piece) size = the.read_piece;
  std::memcpy(buffer, content.data() + f.position, size);
  f.position += size;
  return long(size);
}

void close_source(handle h) { opened(h).in_use = false; }

namespace {

// What is under |path|, as a host finds it.
void look(const std::string& path, name_facts& facts) {
  auto found = the.files.find(path);
  // A name that is not there is no failure: the facts stay as the caller set them up.
  if (found == the.files.end()) return;
  const file& f = found->second;
  facts.kind = f.directory ? file_kind::directory : file_kind::regular;
  facts.read_only = f.read_only;
  if (f.directory) return;
  facts.writable = !f.not_writable;
  facts.owned_by_another = f.other_owner != 0;
  facts.owner = f.other_owner;
  facts.more_than_one_name = f.more_names;
  facts.owner_kept = !f.owner_not_kept;
  facts.attributes_readable = !f.attributes_unreadable;
  facts.changed = f.changing;
}

}  // namespace

bool look_at_target(const char* dos_path, target_names& names,
                    name_facts& facts) {
  shown_path(dos_path, names.target);
  const char* end = std::strrchr(names.target, PATH_SEPARATOR);
  // The separator itself is left out: "QVR/NOTES.TXT" gives length 3 and the directory "QVR". A
  // file in the root gives an empty directory, which key() maps to the root again.
  std::size_t length = end == nullptr ? 0 : std::size_t(end - names.target);
  std::memcpy(names.directory, names.target, length);
  names.directory[length] = 0;
  names.temporary[0] = 0;
  if (fails(call::look_at_target)) {
    record_failure(names.target, CANNOT_LOOK_UP, last_error);
    return false;
  }
  std::string target = key(dos_path);
  // A missing directory fails the look, while a missing target in an existing one goes on, since
  // it may be about to be created.
  if (!directory_there(parent(target))) {
    last_error = NOT_FOUND_ERROR;
    record_failure(names.target, CANNOT_LOOK_UP, last_error);
    return false;
  }
  look(target, facts);
  auto directory = the.files.find(parent(target));
  facts.directory_writable =
      directory == the.files.end() || !directory->second.takes_no_file;
  return true;
}

bool write(handle h, const void* data, std::size_t size) {
  std::string& content = the.files.at(opened(h).key).content;
  // A failing disk takes part of the bytes before it fails.
  bool failed = fails(call::write);
  // A failing write of 9 bytes still appends 4, so the temporary file is left with cut content
  // that must not take the target's place.
  content.append(static_cast<const char*>(data), failed ? size / 2 : size);
  return !failed;
}

void write_console(const unsigned char* bytes, std::size_t size) {
  the.console.append(reinterpret_cast<const char*>(bytes), size);
}

void write_error(const char* bytes, std::size_t size) {
  the.errors.append(bytes, size);
}

void describe_error(int error, char (&text)[256]) {
  std::snprintf(text, sizeof text, "%s",
                error == FAULT_ERROR       ? "the fake drive failed"
                : error == NOT_FOUND_ERROR ? "not there"
                                           : "unknown error");
}

void exit(int) { std::abort(); }

void start_process() {}

void lock_directory(const char*) {}
void unlock_directory() {}

void hold_interrupts() {}
void release_interrupts() {}

// Constant, so that repeated runs start alike and the K-th call of one run can be compared with
// that of the next.
std::uint32_t temporary_seed() { return 0xC0FFEE; }

void list_candidates(const target_names& names, candidate_visitor each,
                     void* context) {
  std::string directory = key(names.directory);
  // The names are gathered before any is visited, because a visitor may call remove_candidate, and
  // erasing the entry a loop over the map stands on would break that loop.
  std::vector<std::string> leaves;
  for (const auto& [name, f] : the.files) {
    if (f.directory || parent(name) != directory) continue;
    // For the directory "QVR" the first 4 characters go, the slash included; in the root nothing
    // is cut.
    leaves.push_back(name.substr(directory.empty() ? 0 : directory.size() + 1));
  }
  for (const std::string& leaf : leaves) each(leaf.c_str(), context);
}

bool folds_case(const target_names&, const char*) { return true; }

leftover remove_candidate(const target_names& names, const char* name,
                          candidate_judge judge, int& error) {
  std::string path = key(std::string(names.directory) + "/" + name);
  auto found = the.files.find(path);
  name_facts facts;
  if (found != the.files.end()) {
    facts.kind = found->second.directory ? file_kind::directory
                                         : file_kind::regular;
    facts.read_only = found->second.read_only;
    // A file counts as held if a test marked it so or if a handle here is open on it, so a run's
    // own open temporary file is reported as in use.
    facts.held = found->second.held || is_open(path);
  }
  candidate_verdict verdict = judge(facts);
  if (verdict == candidate_verdict::not_ours) return leftover::not_ours;
  if (verdict == candidate_verdict::in_use) return leftover::in_use;
  // Asked only after the judge has agreed, so names it turns down are not counted as removals and
  // cannot meet a fault.
  if (fails(call::remove_candidate)) {
    error = last_error;
    return leftover::failed;
  }
  the.files.erase(found);
  return leftover::removed;
}

bool prepare_temporary(const target_names& names, bool) {
  if (!fails(call::prepare_temporary)) return true;
  record_failure(names.target, CANNOT_CREATE, last_error);
  return false;
}

creation create_exclusive(const target_names& names, const char*, bool,
                          handle& out, int& error) {
  if (fails(call::create_exclusive)) {
    record_failure(names.target, CANNOT_CREATE, last_error);
    return creation::failed;
  }
  std::string path = key(names.temporary);
  // A taken name is handed back through |error| without a recorded failure, unlike the fault
  // above, so the caller can tell the two apart. The code differs from both named ones.
  if (the.files.count(path) != 0) {
    error = last_error = FAULT_ERROR + 1;
    return creation::name_taken;
  }
  // The empty record must exist before anything is written, because write() finds it by key.
  the.files[path] = file();
  out = open_handle(path);
  return creation::made;
}

bool give_attached(handle h, const target_names& names, bool exists) {
  if (fails(call::give_attached)) {
    record_failure(names.target, CANNOT_REPLACE, last_error);
    return false;
  }
  // |exists| must be true only while the old target is still in the drive. This has to run before
  // put_in_place, which drops the old record and what is attached to it.
  if (exists)
    the.files.at(opened(h).key).attached =
        the.files.at(key(names.target)).attached;
  return true;
}

bool commit(handle, const target_names& names) {
  if (!fails(call::commit)) return true;
  record_failure(names.target, CANNOT_SYNC, last_error);
  return false;
}

bool close_temporary(handle h, const target_names& names) {
  // Released before the fault is weighed, so even a failed close frees the slot and the file no
  // longer counts as held.
  opened(h).in_use = false;
  if (!fails(call::close_temporary)) return true;
  record_failure(names.target, CANNOT_WRITE, last_error);
  return false;
}

void close_for_removal(handle h) { opened(h).in_use = false; }

// The comparing reads the old target as a source is read; a backup is a
// copy of the old target's record, made at once.
bool open_old_target(const target_names& names, handle& out) {
  auto found = the.files.find(key(names.target));
  // Refused without a recorded failure or a counted call; reads through the handle given out do
  // count as call::read.
  if (found == the.files.end() || found->second.directory) return false;
  out = open_handle(found->first);
  return true;
}

bool close_old_target(const target_names&, handle h) {
  opened(h).in_use = false;
  return true;
}

bool has_all_a_replacement_gets(const target_names&) { return true; }

bool look_at_backup(const char* backup_dos_path, target_names& names,
                    name_facts& facts) {
  shown_path(backup_dos_path, names.backup);
  // Of a backup's name a host tells the kind and read-only attribute.
  auto found = the.files.find(key(backup_dos_path));
  if (found == the.files.end()) return true;
  facts.kind = found->second.directory ? file_kind::directory
                                       : file_kind::regular;
  facts.read_only = found->second.read_only;
  return true;
}

backup_made keep_backup(const target_names& names) {
  // Overwrites whatever stands under the backup's name, so look_at_backup's facts have to be
  // weighed first. The copy takes the flags and attached data along, and the target stays where it
  // is.
  the.files[key(names.backup)] = the.files.at(key(names.target));
  return backup_made::linked;
}

bool put_backup(const target_names& names) {
  record_failure(names.backup, CANNOT_BACKUP, reasons::NAME_TOO_LONG);
  return false;
}

placed put_in_place(const target_names& names, bool, bool) {
  std::string target = key(names.target);
  std::string temporary = key(names.temporary);
  bool old_gone = false;
  // A new target has nothing to remove, so both styles then go straight to the rename.
  if (the.style == placing::remove_then_rename && the.files.count(target)) {
    if (fails(call::remove_old)) {
      record_failure(names.target, CANNOT_REPLACE, last_error);
      return placed::failed;
    }
    the.files.erase(target);
    old_gone = true;
  }
  if (fails(call::rename)) {
    record_failure(names.target, CANNOT_REPLACE, last_error);
    // Once the old target is erased, a failed rename leaves the new content in the temporary file
    // alone, which must then not be removed. In one step, or for a new target, nothing has changed
    // yet.
    return old_gone ? placed::only_copy_left : placed::failed;
  }
  file moved = the.files.at(temporary);
  the.files.erase(temporary);
  // The whole record is replaced, so the target keeps only the attached data that give_attached
  // put on the temporary file.
  the.files[target] = moved;
  if (!fails(call::sync_directory)) return placed::done;
  record_failure(names.target, CANNOT_SYNC, last_error);
  // The new content already stands under the target's name, so a failed sync is reported but is
  // not a failed replacement.
  return placed::in_place_reported;
}

// Returns the error code, or 0 when done, and records nothing itself; a name already gone also
// gives 0.
int remove_temporary(const target_names& names) {
  if (fails(call::remove_temporary)) return last_error;
  the.files.erase(key(names.temporary));
  return 0;
}

}  // namespace tessaron::host

namespace tessaron {

int default_drive() { return 2; }

// True for a directory as well, since has() asks only whether the key exists.
bool file_exists(const char* dos_path) { return fake::has(dos_path); }

void found_path(const char* dos_path, char (&out)[host::PATH_SIZE]) {
  shown_path(dos_path, out);
}

int use_as_root(const char*) { return 0; }

int last_system_error() { return fake::last_error; }

}  // namespace tessaron

namespace tessaron::host {

// Files a person names are no part of a drive: none can be opened here.
bool open_input(const char* path, handle&, std::uint64_t&, bool&) {
  fake::last_error = fake::NOT_FOUND_ERROR;
  record_failure(path, steps::CANNOT_OPEN, fake::last_error);
  return false;
}

long read_input(handle file, void* buffer, std::size_t size) {
  return read(file, buffer, size);
}

}  // namespace tessaron::host
