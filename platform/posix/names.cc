#include "platform/posix/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error_codes.h"
#include "platform/messages.h"
#include "platform/posix/identity.h"
#include "platform/posix/os.h"
#include "platform/text.h"

namespace tessaron {

namespace {

char fold(char c) { return ascii_upper(c); }

bool same_name(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return b[length] == 0;
}

// How a lookup ended, kept so that the same path fails the same way again.
struct outcome {
  lookup_result result;
  int error;
  const char* reason;
};

// The run's one listing of a directory: its short names.
struct listing {
  bool taken;
  bool whole;    // every short name is in |names|
  outcome how;   // a failed listing fails each search the same way
  int count;
  char (*names)[LISTED_NAME_SIZE];  // its slot's row of the run's names
};

// A directory of the drive, opened once: the root ("" as its key) and each
// directory below it, keyed by its built-in path as spelled ("\qvr" of the
// version files and "\QVR" of the settings are looked up each once, as on a
// file system that keeps case they may be two directories). Two keys that
// lead to the same entry of the same directory (both, on a drive whose
// directory is "QVR") share its descriptor and its listing: the later one
// is |shared| and closes nothing.
// The keys are the program's own paths, and a directory's name as shown is
// its key's components as found, which differ from them only in case: a
// slot holds both in a few bytes, so that a small run's slots share a page.
constexpr std::size_t DIRECTORY_KEY_SIZE = 64;
struct open_directory {
  bool used;
  bool shared;
  outcome how;
  int fd;
  signed char fat;  // on FAT: 1, 0, or -1 not asked yet
  listing listed;
  char key[DIRECTORY_KEY_SIZE];
  char shown[DIRECTORY_KEY_SIZE];  // "QVR"; "." for the root
};
constexpr int DIRECTORIES = 8;

// Lookups of files that failed, by built-in path.
struct failed_lookup {
  char dos_path[DIRECTORY_KEY_SIZE];  // a program's path, as a key is
  outcome how;
};
constexpr int FAILED_LOOKUPS = 8;

// The last source lookup that did not fail: its path, how it ended and what
// it found.
struct source_lookup {
  char dos_path[DIRECTORY_KEY_SIZE];
  lookup_result result;
  host_path found;
};

// What the run keeps of its lookups, in one record so that a small run
// touches few pages: what every run writes first, the directories' slots
// among it, then what only some runs need (failures, the last source, and
// the listed names, each slot's row written only when it is listed).
struct lookup_state {
  int directories_used;
  int next_failure;
  int failures_kept;  // slots written so far, up to FAILED_LOOKUPS
  bool runs_as_root;
  uid_t run_as;
  open_directory directories[DIRECTORIES];
  struct stat last_looked;
  // A source's name as the lookup last looked at it, by an O_PATH
  // descriptor that open_beneath takes instead of looking again.
  int held_fd;
  int held_dir;
  char held_name[HOST_NAME_SIZE];
  struct stat held_status;
  bool holds;
  failed_lookup failures[FAILED_LOOKUPS];
  source_lookup last_source;
  char listed_names[DIRECTORIES][LISTED_NAMES][LISTED_NAME_SIZE];
};
alignas(4096) lookup_state state;

open_directory (&directories)[DIRECTORIES] = state.directories;
// Slots are taken in order and given back all at once, so the used ones are
// the first |directories_used|: a lookup touches no slot beyond them.
int& directories_used = state.directories_used;

// The slots in use, for the loops below.
struct used_directories {
  open_directory* begin() const { return directories; }
  open_directory* end() const { return directories + directories_used; }
};

// Lookups of files that failed, by built-in path.
failed_lookup (&failures)[FAILED_LOOKUPS] = state.failures;
int& next_failure = state.next_failure;
int& failures_kept = state.failures_kept;

// Whether the run is root's, as it was when the drive's root was opened;
// false once root has become the drive's user.
bool& runs_as_root = state.runs_as_root;

// The user the run is, as it was when the drive's root was opened and as
// become_owner_on_the_way changed it: asked of the kernel once a run.
uid_t& run_as = state.run_as;

// On the drive's path, root becomes the owner of what |status| says.
int become_owner_on_the_way(const struct stat& status) {
  if (!runs_as_root) return 0;
  int error = become_owner_of(status);
  if (status.st_uid != 0 && error == 0) {
    runs_as_root = false;
    run_as = status.st_uid;
  }
  return error;
}

// The status of the last regular file that open_looked opened.
struct stat& last_looked = state.last_looked;

// Closes |fd| and sets errno to |error|: -1, for the failures below.
int failed_with(int fd, int error) {
  if (fd >= 0) os().close(fd);
  errno = error;
  return -1;
}

// Closes the look held for open_beneath, if any.
void drop_held_look() {
  if (!state.holds) return;
  state.holds = false;
  os().close(state.held_fd);
}

// Looks at |name| in |dir_fd| as itself by an O_PATH descriptor, held for
// open_beneath; 0 with |status|, or -1 with errno.
int look_and_hold(int dir_fd, const char* name, struct stat& status) {
  drop_held_look();
  int looked = os().openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (looked < 0) return -1;
  if (os().fstat(looked, &status) != 0) return failed_with(looked, errno);
  std::size_t length = std::strlen(name);
  if (length < sizeof state.held_name) {
    state.holds = true;
    state.held_fd = looked;
    state.held_dir = dir_fd;
    std::memcpy(state.held_name, name, length + 1);
    state.held_status = status;
  } else {
    os().close(looked);
  }
  return 0;
}

// The held look at |name| in |dir_fd|, taken (the caller closes it), or -1.
int take_held_look(int dir_fd, const char* name, struct stat& status) {
  if (!state.holds || state.held_dir != dir_fd ||
      std::strcmp(state.held_name, name) != 0)
    return -1;
  state.holds = false;
  status = state.held_status;
  return state.held_fd;
}

// A link on the way that may not be followed: why, by its owner.
int refused_link(int fd, const struct stat& link, const char*& reason) {
  reason = link.st_uid != run_as && link.st_uid != 0 ? reasons::FOREIGN_LINK
                                                        : reasons::LINK_TO_LINK;
  return failed_with(fd, ELOOP);
}

// Opens with |flags| the file that |looked| (an O_PATH descriptor of |name|
// in |dir_fd|, with |status|) stands for, and closes |looked|. A directory
// is opened through its own descriptor; a regular file through the
// descriptor's entry in /proc, so that what opens is the file that was looked
// at, never a device put in its place. Only where /proc is not mounted is it
// opened by name again, and must then be the same file.
int open_looked(int dir_fd, const char* name, int looked,
                const struct stat& status, int flags, const char*& reason) {
  if ((flags & O_DIRECTORY) != 0) {
    if (!S_ISDIR(status.st_mode)) return failed_with(looked, ENOTDIR);
    int fd = os().openat(looked, ".", flags | O_CLOEXEC, 0);
    int error = errno;
    os().close(looked);
    errno = error;
    return fd;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = reasons::NOT_A_REGULAR_FILE;
    return failed_with(looked, EINVAL);
  }
  // Another user's file linked in under a name of the drive: not this run's
  // to read, whatever the kernel allowed to link.
  if (status.st_nlink > 1 && status.st_uid != run_as) {
    reason = reasons::FOREIGN_HARD_LINK;
    return failed_with(looked, EPERM);
  }
  // Root's own run (a drive of root's that others may write in): nothing of
  // another user's is read, and no file of more than one name, which may be
  // root's own from anywhere.
  if (run_as == 0 && (status.st_uid != 0 || status.st_nlink > 1)) {
    reason = status.st_uid != 0 ? reasons::FOREIGN_SOURCE
                                : reasons::MORE_THAN_ONE_NAME;
    return failed_with(looked, EPERM);
  }
  last_looked = status;
  // "/proc/self/fd/N", without the cost of formatting it.
  char digits[12];
  std::size_t at = sizeof digits - 1;
  digits[at] = 0;
  unsigned rest = unsigned(looked);
  do {
    digits[--at] = char('0' + rest % 10);
  } while ((rest /= 10) != 0);
  char by_descriptor[32];
  join_texts(by_descriptor, "/proc/self/fd/", digits + at);
  int fd = os().open(by_descriptor, flags | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT && began_as_root()) {
    // By name, a device or FIFO put in the file's place could be opened:
    // not in a run that root began.
    reason = reasons::NOT_REOPENED;
    return failed_with(looked, ENOENT);
  }
  if (fd < 0 && errno == ENOENT) {
    fd = os().openat(dir_fd, name,
                     flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    struct stat opened;
    if (fd >= 0 && (os().fstat(fd, &opened) != 0 ||
                    opened.st_dev != status.st_dev ||
                    opened.st_ino != status.st_ino)) {
      os().close(fd);
      reason = reasons::CHANGED;
      return failed_with(looked, ESTALE);
    }
  }
  int error = errno;
  os().close(looked);
  errno = error;
  return fd;
}

// Opens |name| in |dir_fd|, looked at first as itself. A link is followed
// when it is this user's or root's; its text is walked a component at a
// time, each looked at as itself, and none of them, nor what it names, may
// be a link again. On the drive's path (|drive_path|: the drive's
// directories) root becomes the owner of another user's directory or link
// before it goes on.
int open_looked_at(int dir_fd, const char* name, int flags,
                   const char*& reason, bool drive_path) {
  if ((flags & O_DIRECTORY) != 0) {
    // A directory is opened at once: O_DIRECTORY opens nothing else.
    int fd = os().openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
      if (!drive_path || !runs_as_root) return fd;
      struct stat status;
      if (os().fstat(fd, &status) != 0) return failed_with(fd, errno);
      int error = become_owner_on_the_way(status);
      return error != 0 ? failed_with(fd, error) : fd;
    }
    if (errno != ELOOP && errno != ENOTDIR) return -1;
  }
  struct stat status;
  int looked = (flags & O_DIRECTORY) != 0
                   ? -1
                   : take_held_look(dir_fd, name, status);
  if (looked < 0) {
    looked = os().openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (looked < 0) return -1;
    if (os().fstat(looked, &status) != 0) return failed_with(looked, errno);
  }
  if (!S_ISLNK(status.st_mode))
    return open_looked(dir_fd, name, looked, status, flags, reason);
  if (drive_path) {
    int error = become_owner_on_the_way(status);
    if (error != 0) return failed_with(looked, error);
  }
  if (status.st_uid != run_as && status.st_uid != 0) {
    reason = reasons::FOREIGN_LINK;
    return failed_with(looked, ELOOP);
  }
  // The text of this very link, whose owner was just checked.
  char text[HOST_PATH_SIZE];
  ssize_t length = os().readlinkat(looked, "", text, sizeof text);
  int error = errno;
  os().close(looked);
  if (length < 0) return failed_with(-1, error);
  if (std::size_t(length) >= sizeof text) return failed_with(-1, ENAMETOOLONG);
  text[length] = 0;

  // Each directory of the text, from the link's directory or from "/".
  int parent = -1;  // dir_fd until a component is passed
  if (text[0] == '/') {
    parent = os().open("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent < 0) return -1;
  }
  const char* at = text;
  for (;;) {
    while (*at == '/') ++at;
    const char* end = at;
    while (*end != 0 && *end != '/') ++end;
    const char* after = end;
    while (*after == '/') ++after;
    char component[HOST_NAME_SIZE];
    std::size_t size = std::size_t(end - at);
    if (size >= sizeof component) return failed_with(parent, ENAMETOOLONG);
    std::memcpy(component, size == 0 ? "." : at, size == 0 ? 1 : size);
    component[size == 0 ? 1 : size] = 0;
    int from = parent >= 0 ? parent : dir_fd;
    looked = os().openat(from, component, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (looked < 0) return failed_with(parent, errno);
    if (os().fstat(looked, &status) != 0) {
      error = errno;
      os().close(looked);
      return failed_with(parent, error);
    }
    if (S_ISLNK(status.st_mode)) {
      if (parent >= 0) os().close(parent);
      return refused_link(looked, status, reason);
    }
    if (*after == 0) {
      // What the link names, opened as it was looked at.
      int fd = open_looked(from, component, looked, status, flags, reason);
      error = errno;
      if (parent >= 0) os().close(parent);
      errno = error;
      return fd;
    }
    if (!S_ISDIR(status.st_mode)) {
      os().close(looked);
      return failed_with(parent, ENOTDIR);
    }
    if (parent >= 0) os().close(parent);
    parent = looked;
    at = after;
  }
}

// The directory of the drive held as |fd|: the first to have opened it.
open_directory* holder_of(int fd) {
  if (fd < 0) return nullptr;
  for (open_directory& known : used_directories())
    if (!known.shared && known.fd == fd) return &known;
  return nullptr;
}

// The entries of a directory as the kernel gives them, a page at a time:
// only the start of the buffer is written for a directory of a few names.
alignas(8) unsigned char entry_block[4096];

// Calls |each| with the name of every entry of the open directory |dir_fd|,
// read from its start on the descriptor the run holds, and tells how the
// reading ended.
template <typename Each>
outcome read_entries(int dir_fd, Each each) {
  if (os().lseek(dir_fd, 0, SEEK_SET) != 0)
    return {lookup_result::failed, errno, nullptr};
  std::size_t read = 0;
  for (;;) {
    ssize_t size = os().getdents64(dir_fd, entry_block, sizeof entry_block);
    if (size < 0) return {lookup_result::failed, errno, nullptr};
    if (size == 0) return {lookup_result::found, 0, nullptr};
    for (ssize_t at = 0; at < size;) {
      // However fast someone adds names, the reading ends: a directory
      // longer than any DOS directory is no DOS drive's.
      if (read == DOS_DIRECTORY_ENTRIES)
        return {lookup_result::failed, 0, reasons::TOO_MANY_ENTRIES};
      ++read;
      const auto* entry =
          reinterpret_cast<const struct dirent64*>(entry_block + at);
      each(entry->d_name);
      at += entry->d_reclen;
    }
  }
}

// Of the names offered, the first in byte order that folds to |wanted|.
struct spelling_choice {
  const char* wanted;
  std::size_t length;
  bool any;
  char best[HOST_NAME_SIZE];

  void offer(const char* name) {
    if (!same_name(wanted, name, length)) return;
    if (any && std::strcmp(name, best) >= 0) return;
    std::memcpy(best, name, length + 1);
    any = true;
  }
};

// Takes the run's listing of |dir|, if it has none yet.
const listing& listing_of(open_directory& dir) {
  listing& listed = dir.listed;
  if (listed.taken) return listed;
  listed.taken = true;
  listed.whole = true;
  listed.count = 0;
  // A slot outside the table (none was left) keeps no names.
  bool kept = &dir >= directories && &dir < directories + DIRECTORIES;
  listed.names = kept ? state.listed_names[&dir - directories] : nullptr;
  if (!kept) listed.whole = false;
  listed.how = read_entries(dir.fd, [&listed](const char* name) {
    std::size_t size = std::strlen(name);
    if (size >= LISTED_NAME_SIZE) return;  // no DOS name
    // Past the room, the reading goes on to its end, so that a directory
    // too long for any lookup fails here; each search then reads it again.
    if (listed.count == LISTED_NAMES || listed.names == nullptr) {
      listed.whole = false;
      return;
    }
    std::memcpy(listed.names[listed.count++], name, size + 1);
  });
  return listed;
}

// Finds the entry |wanted| (|length| bytes) of the directory |in| and
// writes its spelling to |found|, and to |looked| and |status| what it saw
// of it (host_path).
outcome find_entry(open_directory& in, const char* wanted,
                   std::size_t length, char (&found)[HOST_NAME_SIZE],
                   int& looked, struct stat& status, bool hold = false) {
  int dir_fd = in.fd;
  looked = -1;
  if (length >= HOST_NAME_SIZE) return {lookup_result::failed, ENAMETOOLONG, nullptr};
  std::memcpy(found, wanted, length);
  found[length] = 0;
  // A source's own spelling is looked at as open_beneath would look at it,
  // and the look is held for it.
  if (hold ? look_and_hold(dir_fd, found, status) == 0
           : os().fstatat(dir_fd, found, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    looked = 1;
    return {lookup_result::found, 0, nullptr};
  }
  if (errno != ENOENT) return {lookup_result::failed, errno, nullptr};
  looked = 0;  // the built-in spelling is not there
  // Of every spelling that folds to |wanted|, the upper-case one comes first
  // in byte order, the order the listing below picks by: found as itself, it
  // saves the listing.
  char upper[HOST_NAME_SIZE];
  bool other = false;
  for (std::size_t i = 0; i <= length; ++i) {
    upper[i] = fold(found[i]);
    other = other || upper[i] != found[i];
  }
  if (other) {
    if (os().fstatat(dir_fd, upper, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      std::memcpy(found, upper, length + 1);
      looked = 1;
      return {lookup_result::found, 0, nullptr};
    }
    if (errno != ENOENT) return {lookup_result::failed, errno, nullptr};
  }

  // Another spelling: from the run's listing of the directory when it holds
  // every name of this length, or else from the directory itself.
  spelling_choice choice = {wanted, length, false, ""};
  const listing* listed = nullptr;
  if (length < LISTED_NAME_SIZE) {
    open_directory* holder = in.shared ? holder_of(in.fd) : &in;
    listed = &listing_of(holder != nullptr ? *holder : in);
    if (listed->how.result != lookup_result::found) return listed->how;
  }
  if (listed != nullptr && listed->whole) {
    for (int i = 0; i < listed->count; ++i) choice.offer(listed->names[i]);
  } else {
    outcome how = read_entries(
        dir_fd, [&choice](const char* name) { choice.offer(name); });
    if (how.result != lookup_result::found) return how;
  }
  if (!choice.any) return {lookup_result::missing, 0, nullptr};
  std::memcpy(found, choice.best, length + 1);
  looked = -1;
  return {lookup_result::found, 0, nullptr};
}

// "DIRECTORY/LEAF" as the drive shows it, or LEAF alone in the root.
template <std::size_t N>
bool join(char (&out)[N], bool at_root, const char* directory,
          const char* leaf) {
  return join_texts(out, at_root ? "" : directory, at_root ? "" : "/", leaf);
}

bool is_missing(int error) { return means_absent(error); }

// The directory whose built-in path is the first |length| bytes of
// |dos_path| ("" for the root, "\QVR" for QVR), opened at its first use.
open_directory& directory_of(const char* dos_path, std::size_t length) {
  TESSARON_RARELY_USED static open_directory no_room;
  if (length >= DIRECTORY_KEY_SIZE) {
    no_room = {};
    no_room.fd = -1;
    no_room.how = {lookup_result::failed, ENAMETOOLONG, nullptr};
    return no_room;
  }
  char key[DIRECTORY_KEY_SIZE];
  std::memcpy(key, dos_path, length);
  key[length] = 0;
  for (open_directory& known : used_directories())
    if (std::strcmp(known.key, key) == 0) return known;

  open_directory* slot =
      directories_used < DIRECTORIES ? &directories[directories_used] : &no_room;
  // Only what a new slot reads before it writes is cleared: its names and
  // its listing's names are written before they are read.
  open_directory& made = *slot;
  made.used = false;
  made.shared = false;
  made.how = {};
  made.fd = -1;
  made.fat = -1;
  made.shown[0] = 0;
  made.listed.taken = false;
  made.listed.whole = false;
  made.listed.how = {};
  made.listed.count = 0;
  std::memcpy(made.key, key, length + 1);
  if (slot == &no_room) {
    made.how = {lookup_result::failed, EMFILE, nullptr};
    return made;
  }
  made.used = true;
  ++directories_used;
  if (length == 0) {
    // The working directory's owner was looked at by use_as_root already.
    run_as = geteuid();
    runs_as_root = run_as == 0;
    std::strcpy(made.shown, ".");
    made.fd = os().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    made.how = made.fd >= 0 ? outcome{lookup_result::found, 0, nullptr}
                            : outcome{lookup_result::failed, errno, nullptr};
    return made;
  }
  std::size_t parent_length = length;
  while (dos_path[parent_length - 1] != '\\') --parent_length;
  --parent_length;  // the backslash before this component
  open_directory& parent = directory_of(dos_path, parent_length);
  const char* name = dos_path + parent_length + 1;
  std::size_t name_length = length - parent_length - 1;
  char found[HOST_NAME_SIZE];
  if (name_length >= sizeof found) {
    made.how = {lookup_result::failed, ENAMETOOLONG, nullptr};
    return made;
  }
  // Shown in its built-in spelling until it is found.
  std::memcpy(found, name, name_length);
  found[name_length] = 0;
  // The same entry under another key: each directory is opened from its
  // parent's descriptor, so the same path as shown is the same directory.
  auto share_known = [&made]() {
    for (const open_directory& known : used_directories())
      if (&known != &made && !known.shared && known.fd >= 0 &&
          std::strcmp(known.shown, made.shown) == 0) {
        made.shared = true;
        made.fd = known.fd;
        return true;
      }
    return false;
  };
  if (parent.how.result != lookup_result::found) {
    made.how = parent.how;
  } else if (join(made.shown, parent_length == 0, parent.shown, found) &&
             share_known()) {
    // Spelled as a directory already opened from this parent ("\QVR" after
    // "\qvr" found "QVR"): the exact spelling is there, as it was opened.
    made.how = {lookup_result::found, 0, nullptr};
    return made;
  } else {
    int looked = -1;
    struct stat status;
    made.how = find_entry(parent, name, name_length, found, looked, status);
  }
  if (!join(made.shown, parent_length == 0, parent.shown, found)) {
    made.how = {lookup_result::failed, ENAMETOOLONG, nullptr};
  }
  if (made.how.result != lookup_result::found) return made;
  if (share_known()) return made;
  const char* reason = nullptr;
  made.fd = open_looked_at(parent.fd, found, O_RDONLY | O_DIRECTORY, reason,
                           true);
  if (made.fd < 0) {
    if (reason != nullptr) {
      made.how = {lookup_result::failed, 0, reason};
    } else {
      // A file in place of the directory: nothing on that path exists.
      made.how = {is_missing(errno) ? lookup_result::missing
                                    : lookup_result::failed,
                  errno, nullptr};
    }
  }
  return made;
}

const outcome* failed_before(const char* dos_path) {
  for (int i = 0; i < failures_kept; ++i)
    if (std::strcmp(failures[i].dos_path, dos_path) == 0)
      return &failures[i].how;
  return nullptr;
}

source_lookup& last_source = state.last_source;

void remember_failure(const char* dos_path, const outcome& how) {
  if (std::strlen(dos_path) >= sizeof failures[0].dos_path) return;
  failed_lookup& slot = failures[next_failure];
  next_failure = (next_failure + 1) % FAILED_LOOKUPS;
  if (failures_kept < FAILED_LOOKUPS) ++failures_kept;
  join_texts(slot.dos_path, dos_path);
  slot.how = how;
}

lookup_result ended(host_path& out, const outcome& how) {
  out.reason = how.reason;
  errno = how.error;
  return how.result;
}

lookup_result resolve(const char* dos_path, host_path& out, bool new_leaf);

}  // namespace

lookup_result resolve_dos_path(const char* dos_path, host_path& out,
                               bool new_leaf) {
  out.text[0] = 0;
  out.leaf[0] = 0;
  std::strcpy(out.directory, ".");
  out.dir_fd = -1;
  out.reason = nullptr;
  out.looked = -1;
  if (!new_leaf && last_source.dos_path[0] != 0 &&
      std::strcmp(last_source.dos_path, dos_path) == 0) {
    out = last_source.found;
    errno = 0;
    return last_source.result;
  }
  lookup_result result = resolve(dos_path, out, new_leaf);
  if (!new_leaf && result != lookup_result::failed &&
      std::strlen(dos_path) < sizeof last_source.dos_path) {
    std::strcpy(last_source.dos_path, dos_path);
    last_source.result = result;
    last_source.found = out;
  }
  return result;
}

namespace {

lookup_result resolve(const char* dos_path, host_path& out, bool new_leaf) {
  std::size_t total = std::strlen(dos_path);
  if (total == 0 || dos_path[0] != '\\' || total >= HOST_PATH_SIZE) {
    errno = total >= HOST_PATH_SIZE ? ENAMETOOLONG : EINVAL;
    return lookup_result::failed;
  }
  const char* last = std::strrchr(dos_path, '\\');
  std::size_t dir_length = std::size_t(last - dos_path);
  const char* leaf = last + 1;
  std::size_t leaf_length = std::strlen(leaf);
  // No empty component anywhere.
  if (leaf_length == 0 || std::strstr(dos_path, "\\\\") != nullptr) {
    errno = EINVAL;
    return lookup_result::failed;
  }

  open_directory& directory = directory_of(dos_path, dir_length);
  bool at_root = dir_length == 0;
  static_assert(sizeof out.directory >= sizeof directory.shown);
  std::memcpy(out.directory, directory.shown, sizeof directory.shown);
  if (!join(out.text, at_root, directory.shown, leaf))
    return ended(out, {lookup_result::failed, ENAMETOOLONG, nullptr});
  if (directory.how.result != lookup_result::found)
    return ended(out, directory.how);
  out.dir_fd = directory.fd;

  if (const outcome* before = failed_before(dos_path))
    return ended(out, *before);
  outcome how = find_entry(directory, leaf, leaf_length, out.leaf,
                           out.looked, out.status, !new_leaf);
  if (how.result == lookup_result::missing && new_leaf)
    how.result = lookup_result::found;  // the built-in spelling
  if (how.result == lookup_result::failed) {
    remember_failure(dos_path, how);
    return ended(out, how);
  }
  if (how.result == lookup_result::missing) return ended(out, how);
  if (!join(out.text, at_root, directory.shown, out.leaf))
    return ended(out, {lookup_result::failed, ENAMETOOLONG, nullptr});
  return lookup_result::found;
}

}  // namespace

bool for_each_listed(int dir_fd, listed_visitor each, void* context) {
  open_directory* dir = holder_of(dir_fd);
  if (dir == nullptr) return false;
  const listing& listed = listing_of(*dir);
  if (!listed.whole || listed.how.result != lookup_result::found) return false;
  for (int i = 0; i < listed.count; ++i) each(listed.names[i], context);
  return true;
}

bool directory_on_fat(int dir_fd) {
  open_directory* dir = holder_of(dir_fd);
  if (dir != nullptr && dir->fat >= 0) return dir->fat == 1;
  struct statfs status;
  if (os().fstatfs(dir_fd, &status) != 0) return false;  // asked again
  bool fat = status.f_type == MSDOS_SUPER_MAGIC;
  if (dir != nullptr) dir->fat = fat ? 1 : 0;
  return fat;
}

void forget_directories() {
  drop_held_look();
  for (open_directory& directory : used_directories()) {
    if (!directory.shared && directory.fd >= 0) os().close(directory.fd);
    directory.used = false;
  }
  directories_used = 0;
  last_source.dos_path[0] = 0;
  last_source.result = {};
  failures_kept = 0;
  next_failure = 0;
}

int open_beneath(int dir_fd, const char* name, int flags,
                 const char*& reason) {
  return open_looked_at(dir_fd, name, flags, reason, false);
}

const struct stat& last_opened() { return last_looked; }

uid_t run_user() { return run_as; }

int open_regular(int dir_fd, const char* name, int flags, struct stat& status,
                 const char*& reason) {
  int looked = os().openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (looked < 0) return -1;
  if (os().fstat(looked, &status) != 0) return failed_with(looked, errno);
  return open_looked(dir_fd, name, looked, status, flags, reason);
}

}  // namespace tessaron
