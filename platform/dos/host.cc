// The host beneath the streams and the console on DOS, over INT 21h
// (platform/dos/calls.h).
//
// A target is replaced in the steps that DOS allows. Its attributes are
// looked at first (DOS keeps the read-only attribute, but DOSBox does not
// enforce it, so the probe does), and an existing target is opened for
// writing and closed at once, so that a file this user may not write is
// refused before anything changes. The new content goes to a temporary file
// (platform/temporary_name.h) in the target's directory, which is written,
// committed (function 68h, where the DOS version has it) and closed: within
// the room that DOS gave for the drive before the file was made (function
// 36h), and only if the size DOS then records is the bytes written. Then
// the old target is deleted and the temporary file is renamed to the
// target's name: DOS renames onto no existing name.
//
// Between that delete and that rename the drive holds no target, only the
// complete temporary file. A crash or a power cut there leaves it so; the
// next run removes that leftover and converts again from the sources, which
// no step ever changes. A failed rename is tried once more; if it fails
// again the complete temporary file is kept as that leftover, and named. No
// step can leave a partial target. The order of the steps is the shared
// procedure's (platform/replace.h); these are its primitives.
#include "platform/host.h"

#include <cstring>

#include "platform/diagnostic.h"
#include "platform/events.h"
#include "platform/directory.h"
#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "platform/replace_host.h"
#include "platform/temporary_name.h"
#include "platform/text.h"

namespace tessaron::dos {

int last_error = 0;
found_name last_found = {nullptr, 0, 0};

namespace {

using namespace steps;
using host::PATH_SIZE;

constexpr unsigned OPEN_READ = 0;
constexpr unsigned OPEN_WRITE = 1;
constexpr unsigned NOT_A_FILE = ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME;
// What a file that DOS creates has: the archive attribute alone.
constexpr unsigned KEPT = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM |
                          ATTRIBUTE_ARCHIVE;
// DOS takes at most this many bytes in one read or write.
constexpr std::size_t LARGEST_TRANSFER = 0xFE00;

// What the old target had, for the new one.
unsigned old_attributes = 0;

// The room for the temporary file being written, asked of DOS before it was
// made, and the bytes written to it. DOSBox's FAT driver, when no cluster is
// free at a new file's first write, reports every byte as written and puts
// them over other sectors (the root directory's); so the probe does not
// trust a write count there, and refuses a write that does not fit.
bool room_known = false;
std::uint32_t room = 0;
std::uint32_t written = 0;

int failed(int error) {
  last_error = error;
  return error;
}

bool append(char (&out)[PATH_SIZE], std::size_t& length, const char* text) {
  for (; *text != 0; ++text) {
    if (length + 1 >= sizeof out) return false;
    out[length++] = *text;
  }
  out[length] = 0;
  return true;
}

// The BIOS tick count (0040:006C), which the temporary names start from.
std::uint32_t ticks() {
  std::uint32_t count;
  asm volatile("push %%es\n\t"
               "mov $0x40, %%ax\n\t"
               "mov %%ax, %%es\n\t"
               "movl %%es:0x6C, %%eax\n\t"
               "pop %%es"
               : "=a"(count)
               :
               : "memory");
  return count;
}

// The candidate being handed over by list_leftovers, and the attributes
// its search gave: what remove_candidate reports of it.
const char* listed_name = nullptr;
unsigned listed_attributes = 0;

// Lists what an earlier run may have left in |directory| between deleting
// a target and renaming its temporary file: every name of the temporary
// names' pattern that a search for plain files finds (read-only ones too;
// hidden and system files and directories are not found), with its
// attributes, which the rules judge. The names are gathered first, then
// handed over (and removed), a bounded number of rounds, since a removal
// between find first and find next may end the search.
void list_leftovers(const char* directory, host::candidate_visitor each,
                    void* context) {
  char pattern[PATH_SIZE];
  std::size_t length = std::strlen(directory);
  if (length + 1 + sizeof TEMPORARY_PATTERN > sizeof pattern) return;
  std::memcpy(pattern, directory, length);
  pattern[length] = '\\';
  std::memcpy(pattern + length + 1, TEMPORARY_PATTERN, sizeof TEMPORARY_PATTERN);
  constexpr int GATHERED = 8;
  constexpr int LOOKED_AT = 512;  // entries of one round, at most
  for (int round = 0; round < 8; ++round) {
    char names[GATHERED][TEMPORARY_NAME_SIZE];
    unsigned attributes[GATHERED];
    int count = 0;
    find_record& record = transfer_area();
    int looked_at = 0;
    for (int found = int21().find_first(pattern, 0);
         found == 0 && count < GATHERED && looked_at++ < LOOKED_AT;
         found = int21().find_next()) {
      record.name[sizeof record.name - 1] = 0;
      if (std::strlen(record.name) + 1 > TEMPORARY_NAME_SIZE) continue;
      attributes[count] = record.attributes;
      std::memcpy(names[count++], record.name, TEMPORARY_NAME_SIZE);
    }
    for (int i = 0; i < count; ++i) {
      listed_name = names[i];
      listed_attributes = attributes[i];
      each(names[i], context);
    }
    listed_name = nullptr;
    if (count < GATHERED) return;
  }
}

// Asks DOS (function 36h) how much room the drive of |path| has for one new
// file: the free clusters but one, which is kept for the directory entries
// that the temporary file and its rename may need. A drive where 36h fails
// or says nothing useful (a network drive may) leaves the room unknown, and
// writes are not refused on that ground.
void measure_room(const char* path) {
  unsigned drive = 0;  // the default drive
  char letter = ascii_upper(path[0]);
  if (path[1] == ':' && letter >= 'A' && letter <= 'Z')
    drive = unsigned(letter - 'A') + 1;
  drive_space space{};
  room_known = int21().free_space(drive, space) == 0 &&
               space.sectors_per_cluster != 0 && space.bytes_per_sector != 0 &&
               space.total_clusters != 0 &&
               space.free_clusters <= space.total_clusters;
  written = 0;
  if (!room_known) return;
  std::uint32_t cluster =
      std::uint32_t(space.sectors_per_cluster) * space.bytes_per_sector;
  std::uint32_t clusters = space.free_clusters > 0 ? space.free_clusters - 1 : 0;
  room = clusters > 0xFFFFFFFFu / cluster ? 0xFFFFFFFFu : clusters * cluster;
}

host::file_kind kind_of(unsigned attributes) {
  return (attributes & ATTRIBUTE_DIRECTORY) != 0 ? host::file_kind::directory
         : (attributes & NOT_A_FILE) != 0        ? host::file_kind::other
                                                 : host::file_kind::regular;
}

// The directory, as the built-in paths name it (behind the one root of the
// run), that a target's look found to be one: the next target there (the
// start list's, beside the user options') is not looked up again. Nothing that the probe does removes or renames a
// directory, and no other program runs on DOS meanwhile. (A folder that
// DOSBox mounts is also the host's: if the host takes the directory away
// meanwhile, the target's own look-up, or the temporary file's creation,
// fails as this one would have.)
char found_directory[PATH_SIZE / 4];
std::size_t found_directory_length = std::size_t(-1);  // none yet

// look_at_target, with the old target's attributes when it exists.
bool look(const char* dos_path, host::target_names& names,
          host::name_facts& facts) {
  const char* slash = std::strrchr(dos_path, '\\');
  char target_room[PATH_SIZE];
  std::size_t length = std::strlen(dos_path);
  const char* target = slash == nullptr || length >= sizeof names.target
                           ? nullptr
                           : full_path(dos_path, target_room);
  if (target == nullptr) {
    record_failure(dos_path, CANNOT_CREATE, reasons::NAME_TOO_LONG);
    return false;
  }
  std::memcpy(names.target, dos_path, length + 1);
  std::memcpy(names.directory, dos_path, std::size_t(slash - dos_path));
  names.directory[slash - dos_path] = 0;
  names.temporary[0] = 0;
  // The target's path without its last part, which fits as the target did.
  char directory_room[PATH_SIZE];
  const char* directory = full_path(names.directory, directory_room);

  // The directory must be there: the root is, and is no file to look at;
  // nor is one that an earlier target's look found.
  unsigned attributes = 0;
  std::size_t directory_length = std::size_t(slash - dos_path);
  if (directory[0] != 0 && !(directory[1] == ':' && directory[2] == 0) &&
      (directory_length != found_directory_length ||
       std::memcmp(names.directory, found_directory, directory_length) != 0)) {
    int error = attributes_of(directory, attributes);
    if (error == 0 && (attributes & ATTRIBUTE_DIRECTORY) == 0)
      error = ERROR_PATH_NOT_FOUND;
    if (error != 0) {
      record_failure(dos_path,
                     error == ERROR_FILE_NOT_FOUND ||
                             error == ERROR_PATH_NOT_FOUND
                         ? CANNOT_CREATE
                         : CANNOT_LOOK_UP,
                     failed(error == ERROR_FILE_NOT_FOUND
                                ? ERROR_PATH_NOT_FOUND
                                : error));
      return false;
    }
    found_directory_length = std::size_t(-1);
    if (directory_length < sizeof found_directory) {
      std::memcpy(found_directory, names.directory, directory_length);
      found_directory_length = directory_length;
    }
  }
  int error = attributes_of(target, attributes);
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != 0) {
    record_failure(
        dos_path, error == ERROR_PATH_NOT_FOUND ? CANNOT_CREATE : CANNOT_LOOK_UP,
        failed(error));
    return false;
  }
  // DOS keeps the read-only attribute, but DOSBox does not enforce it: it
  // is read here, and a file that has it is not opened for writing.
  facts.kind = kind_of(attributes);
  facts.read_only = (attributes & ATTRIBUTE_READ_ONLY) != 0;
  old_attributes = attributes;
  if (facts.kind != host::file_kind::regular || facts.read_only) return true;
  // Whether this user could open it for writing in place. Nothing is
  // written.
  unsigned file;
  error = int21().open(target, OPEN_WRITE, file);
  if (error == ERROR_ACCESS_DENIED) {
    facts.writable = false;
    return true;
  }
  if (error != 0) {
    record_failure(dos_path, CANNOT_REPLACE, failed(error));
    return false;
  }
  // A handle that does not close may still hold the file: then it is not
  // deleted under it (DOSBox writes such a file's directory entry back when
  // the program ends, wherever that entry now lies).
  error = int21().close(file);
  if (error != 0) {
    record_failure(dos_path, CANNOT_REPLACE, failed(error));
    return false;
  }
  return true;
}

// The host path of the shown |path| (names.target or names.temporary):
// "" when it does not fit, which no call finds.
struct host_path {
  explicit host_path(const char* path) : text(full_path(path, room)) {
    if (text == nullptr) text = "";
  }
  char room[PATH_SIZE];
  const char* text;
};

}  // namespace

}  // namespace tessaron::dos

namespace tessaron::host {

using namespace tessaron::dos;
using namespace tessaron::steps;

bool open_source(const char* dos_path, handle& out) {
  char room[PATH_SIZE];
  const char* path = full_path(dos_path, room);
  if (path == nullptr) {
    record_failure(dos_path, CANNOT_OPEN, reasons::NAME_TOO_LONG);
    return false;
  }
  // What file_exists found just now, if it looked at this name.
  unsigned attributes = last_found.attributes;
  int error = 0;
  if (last_found.dos_path != dos_path || last_found.after != real::calls_made)
    error = attributes_of(path, attributes);
  if (error != 0) {
    record_failure(dos_path, CANNOT_OPEN, failed(error));
    return false;
  }
  if ((attributes & NOT_A_FILE) != 0) {
    record_failure(dos_path, CANNOT_OPEN, reasons::NOT_A_REGULAR_FILE);
    return false;
  }
  unsigned file;
  error = int21().open(path, OPEN_READ, file);
  if (error != 0) {
    record_failure(dos_path, CANNOT_OPEN, failed(error));
    return false;
  }
  out = handle(file);
  return true;
}

long read(handle file, void* buffer, std::size_t size) {
  if (size > LARGEST_TRANSFER) size = LARGEST_TRANSFER;
  unsigned got = 0;
  int error = int21().read(unsigned(file), buffer, unsigned(size), got);
  if (error != 0) {
    failed(error);
    return -1;  // the stream reports it
  }
  return long(got);
}

void close_source(handle file) { int21().close(unsigned(file)); }

bool look_at_target(const char* dos_path, target_names& names,
                    name_facts& facts) {
  return look(dos_path, names, facts);
}

// The procedure's primitives (platform/replace_host.h). One program runs at
// a time on DOS: there are no turns to take.
void lock_directory(const char*) {}
void unlock_directory() {}

// DOS raises Ctrl-C only within its own calls, never between a primitive
// and the procedure's change of its record that follows: nothing to hold
// back. Ctrl-C's handler (platform/dos/entry.cc) reads that record.
void hold_interrupts() {}
void release_interrupts() {}


std::uint32_t temporary_seed() { return ticks(); }

void list_candidates(const target_names& names, candidate_visitor each,
                     void* context) {
  host_path directory(names.directory);
  list_leftovers(directory.text, each, context);
}

// DOS matches names without regard to case (and gives them in upper case).
bool folds_case(const target_names&, const char*) { return true; }

// What the search gave of the candidate (its kind and read-only
// attribute) is what the rules judge; DOSBox does not enforce the
// read-only attribute, so only the judge keeps such a file. No live probe
// holds a leftover on DOS, which runs one program at a time; a file that
// another machine holds open on a shared drive is refused with a sharing
// or lock violation, and stays as in use.
leftover remove_candidate(const target_names& names, const char* name,
                          candidate_judge judge, int& error) {
  if (name != listed_name) return leftover::not_ours;  // not listed here
  name_facts listed;
  listed.kind = kind_of(listed_attributes);
  listed.read_only = (listed_attributes & ATTRIBUTE_READ_ONLY) != 0;
  if (judge(listed) != candidate_verdict::remove) return leftover::not_ours;
  char path[PATH_SIZE];
  std::size_t n = 0;
  host_path directory(names.directory);
  if (!append(path, n, directory.text) || !append(path, n, "\\") ||
      !append(path, n, name))
    return leftover::not_ours;
  error = int21().remove(path);
  if (error == 0) return leftover::removed;
  if (error == ERROR_FILE_NOT_FOUND) return leftover::not_ours;
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return leftover::in_use;
  return leftover::failed;
}

// Before any name is tried, the leftovers removed: the room on the drive.
bool prepare_temporary(const target_names& names, bool) {
  host_path target(names.target);
  measure_room(target.text);
  return true;
}

creation create_exclusive(const target_names& names, const char*, bool,
                          handle& out, int& error) {
  host_path path(names.temporary);
  unsigned file;
  error = path.text[0] == 0 ? ERROR_FILENAME_TOO_LONG
                            : int21().create_new(path.text, file);
  if (error == ERROR_FILE_EXISTS) return creation::name_taken;
  if (error != 0) {
    record_failure(names.target, CANNOT_CREATE, failed(error));
    return creation::failed;
  }
  out = handle(file);
  return creation::made;
}

// The attributes are given back once the new content has the name.
bool give_attached(handle, const target_names&, bool) { return true; }

// A failed write is reported by the stream, which knows the file.
bool write(handle file, const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    unsigned chunk = unsigned(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    // For DOSBox, which may not say when a write does not fit.
    if (room_known && chunk > room - written) {
      failed(ERROR_DISK_FULL);
      return false;
    }
    unsigned put = 0;
    int error = int21().write(unsigned(file), bytes, chunk, put);
    if (error != 0) {
      failed(error);
      return false;
    }
    if (put < chunk) {  // MS-DOS's way of saying that the disk is full
      failed(ERROR_DISK_FULL);
      return false;
    }
    written += put;
    bytes += put;
    size -= put;
  }
  return true;
}

bool commit(handle file, const target_names& names) {
  // Before DOS 3.3 there is no commit; the close writes the file back.
  int error = int21().commit(unsigned(file));
  if (error == 0 || error == ERROR_INVALID_FUNCTION) return true;
  record_failure(names.target, CANNOT_SYNC, failed(error));
  return false;
}

bool close_temporary(handle file, const target_names& names) {
  int error = int21().close(unsigned(file));
  if (error == 0) {
    // The size that DOS recorded must be the bytes written, or the file
    // does not take the target's place.
    host_path path(names.temporary);
    find_record& record = transfer_area();
    error = int21().find_first(path.text, 0);
    if (error == 0 && record.size != written) error = ERROR_WRITE_FAULT;
    if (error == 0) return true;
  }
  record_failure(names.target, CANNOT_WRITE, failed(error));
  return false;
}

void close_for_removal(handle file) { int21().close(unsigned(file)); }

bool open_old_target(const target_names& names, handle& out) {
  host_path target(names.target);
  unsigned file;
  if (target.text[0] == 0 || int21().open(target.text, OPEN_READ, file) != 0)
    return false;
  out = handle(file);
  return true;
}

// A handle that does not close may still hold the file (as in check):
// then the target is not deleted or renamed under it.
bool close_old_target(const target_names& names, handle file) {
  int error = int21().close(unsigned(file));
  if (error == 0) return true;
  record_failure(names.target, CANNOT_REPLACE, failed(error));
  return false;
}

// A replaced target keeps the old one's hidden, system and archive bits.
bool has_all_a_replacement_gets(const target_names&) { return true; }

bool look_at_backup(const char* backup_dos_path, target_names& names,
                    name_facts& facts) {
  std::size_t length = std::strlen(backup_dos_path);
  char room[PATH_SIZE];
  const char* path =
      length >= sizeof names.backup ? nullptr : full_path(backup_dos_path, room);
  if (path == nullptr) {
    record_failure(backup_dos_path, CANNOT_BACKUP, reasons::NAME_TOO_LONG);
    return false;
  }
  std::memcpy(names.backup, backup_dos_path, length + 1);
  unsigned attributes = 0;
  int error = attributes_of(path, attributes);
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != 0) {
    record_failure(names.backup, CANNOT_BACKUP, failed(error));
    return false;
  }
  facts.kind = kind_of(attributes);
  facts.read_only = (attributes & ATTRIBUTE_READ_ONLY) != 0;
  return true;
}

// The old target is renamed to the backup's name where it would be
// deleted (put_in_place): the very file, with its attributes and date.
backup_made keep_backup(const target_names&) { return backup_made::at_placing; }

// DOS renames onto no existing name.
bool put_backup(const target_names& names) {
  host_path temporary(names.temporary), backup(names.backup);
  int error = int21().rename(temporary.text, backup.text);
  if (error == 0) return true;
  record_failure(names.backup, CANNOT_BACKUP, failed(error));
  return false;
}

placed put_in_place(const target_names& names, bool exists, bool backup) {
  host_path target(names.target), temporary(names.temporary);
  if (exists && backup) {
    // In place of the delete; DOS renames onto no existing name, so an
    // earlier backup that came meanwhile stops the replacement here.
    host_path kept(names.backup);
    int error = int21().rename(target.text, kept.text);
    if (error != 0) {
      record_failure(names.backup, CANNOT_BACKUP, failed(error));
      return placed::failed;
    }
  } else if (exists) {
    int error = int21().remove(target.text);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) {
      record_failure(names.target, CANNOT_REPLACE, failed(error));
      return placed::failed;
    }
  }
  // From here the complete temporary file is the only copy of the content:
  // Ctrl-C leaves it.
  temporary_is_only_copy();
  int error = int21().rename(temporary.text, target.text);
  if (error != 0) error = int21().rename(temporary.text, target.text);
  if (error != 0) {
    record_failure(names.target, CANNOT_REPLACE, failed(error));
    return exists ? placed::only_copy_left : placed::failed;
  }
  // The new target keeps the old one's hidden, system and archive bits.
  if (exists && (old_attributes & KEPT) != ATTRIBUTE_ARCHIVE) {
    error = int21().set_attributes(target.text, old_attributes & KEPT);
    if (error != 0) {
      record_failure(names.target, CANNOT_REPLACE, failed(error));
      return placed::in_place_reported;
    }
  }
  return placed::done;
}

// Also Ctrl-C's, with close_for_removal (remove_temporary_on_interrupt).
int remove_temporary(const target_names& names) {
  host_path path(names.temporary);
  int error = int21().remove(path.text);
  return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}

// The source through CS (its segment override), the target through ES,
// which is the data's segment (platform/dos/exe.ld).
void copy_from_code(char* out, const char* from, std::size_t size) {
  asm volatile("rep movsb %%cs:(%%esi), %%es:(%%edi)"
               : "+D"(out), "+S"(from), "+c"(size)
               :
               : "memory");
}

void write_console(const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    unsigned chunk = unsigned(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    unsigned put = 0;
    if (int21().write(1, bytes, chunk, put) != 0 || put == 0) return;
    bytes += put;
    size -= put;
  }
}

// The JSON outcome's bytes (platform/output.h): DOS writes handle 1 as it
// is, with no console conversion of its own.
bool write_output(const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    unsigned chunk = unsigned(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    unsigned put = 0;
    int error = int21().write(1, at, chunk, put);
    if (error != 0 || put == 0) {
      dos::last_error = error != 0 ? error : dos::ERROR_DISK_FULL;
      return false;
    }
    at += put;
    size -= put;
  }
  return true;
}

// The lines come with their CR LF (platform/diagnostic.cc).
void write_error(const char* bytes, std::size_t size) {
  while (size > 0) {
    unsigned chunk = unsigned(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    unsigned put = 0;
    if (int21().write(2, bytes, chunk, put) != 0 || put == 0) return;
    bytes += put;
    size -= put;
  }
}

void describe_error(int error, char (&text)[256]) {
  static constexpr struct {
    int code;
    const char* text;
  } TEXTS[] = {
      {1, "invalid function"},
      {2, "file not found"},
      {3, "path not found"},
      {4, "too many open files"},
      {5, "access denied"},
      {6, "invalid handle"},
      {8, "insufficient memory"},
      {15, "invalid drive"},
      {18, "no more files"},
      {19, "disk write-protected"},
      {21, "drive not ready"},
      {23, "data error (CRC)"},
      {25, "seek error"},
      {27, "sector not found"},
      {29, "write fault"},
      {30, "read fault"},
      {31, "general failure"},
      {32, "sharing violation"},
      {33, "lock violation"},
      {39, "disk full"},
      {80, "file exists"},
      {82, "cannot make directory entry"},
      {83, "fail on INT 24h"},
      {ERROR_FILENAME_TOO_LONG, "name too long"},
  };
  const char* found = nullptr;
  for (const auto& entry : TEXTS)
    if (entry.code == error) found = entry.text;
  std::size_t length = 0;
  auto add = [&](const char* part) {
    for (; *part != 0 && length + 1 < sizeof text; ++part)
      text[length++] = *part;
  };
  if (found != nullptr) {
    add(found);
  } else {
    char digits[24];
    add("DOS error ");
    add(decimal(unsigned(error), digits));
  }
  text[length] = 0;
}

// The critical-error and Ctrl-C handlers are in place before main runs
// (platform/dos/entry.cc), so that they cover the whole run.
void start_process() {}

void exit(int status) {
  give_back_interrupts();
  int21().terminate(status);
  __builtin_unreachable();
}

}  // namespace tessaron::host
