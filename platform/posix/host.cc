// The host beneath the streams and the console on POSIX systems: files
// named through the case-insensitive lookup, targets replaced by rename, and
// every call on the drive through the os() table (start_process alone opens
// /dev/null directly, for a standard stream that the caller left closed).
//
// Every step works on the directory descriptors that the lookup opened once
// (platform/posix/names.h) or on a file's own descriptor, so that a person
// who may write the drive cannot send a later step elsewhere by renaming or
// linking a name. A target is written to a temporary file
// (platform/posix/temporary.h) in its directory, which is given the old
// target's owner, group and extended attributes while only its owner may
// open it, and the old target's permission bits last, just before it is
// renamed over it.
#include "platform/host.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/events.h"
#include "platform/posix/attributes.h"
#include "platform/posix/identity.h"
#include "platform/posix/names.h"
#include "platform/messages.h"
#include "platform/posix/os.h"
#include "platform/posix/temporary.h"
#include "platform/replace_host.h"
#include "platform/text.h"

namespace tessaron::host {

namespace {

using namespace steps;

// How often a target that changes while it is checked (another probe putting
// its own in place) is looked at before the check gives up.
constexpr int TARGET_LOOKS = 4;

// The files as reports name them: the source being read, the target being
// written (one of each at a time).
char source_shown[PATH_SIZE];
char target_shown[PATH_SIZE];

// The target being checked or written: its open directory and its name
// there, and the file it replaces, open, with its status.
struct target_state {
  int dir_fd;
  char leaf[HOST_NAME_SIZE];
  int old_fd;  // -1 for a new target, and once its attributes are copied
  struct stat old;
  bool replacing;  // a temporary file stands in for |old|: its mode is due
  int keeper;      // holds the lock of the closed temporary file: -1, none
  bool on_fat;     // the directory lies on FAT (sync_before_rename_on_fat)
};
target_state current = {-1, "", -1, {}, false, -1, false};

// The source being read, and how much of it: never more than LARGEST_SOURCE.
struct {
  int fd;
  std::uint64_t read;
} source = {-1, 0};

// Whether standard output is a terminal: 1 or 0, -1 until it is asked (with
// the records beside it, not on a page of its own as a guarded static).
signed char stdout_is_terminal = -1;

// The backup's name in the target's directory, as look_at_backup found it.
TESSARON_RARELY_USED char backup_leaf[HOST_NAME_SIZE];

// Errors of a link that the file system does not make (FAT), or does not
// let this user make (protected hard links): the backup is then a copy.
// The temporary file's name in its directory: names.temporary after its
// last separator (the directory's descriptor is current.dir_fd).
const char* temporary_leaf(const target_names& names) {
  const char* slash = std::strrchr(names.temporary, '/');
  return slash != nullptr ? slash + 1 : names.temporary;
}

bool links_unsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EMLINK || error == ENOSYS || error == EXDEV;
}

void show(char (&shown)[PATH_SIZE], const host_path& path,
          const char* dos_path) {
  join_texts(shown, path.text[0] != 0 ? path.text : dos_path);
}

// A lookup that did not find the file: reported for |shown| with |step|
// when it is missing, and as a failed lookup otherwise.
void report_lookup(lookup_result found, const host_path& path,
                   const char* shown, const char* step) {
  if (found == lookup_result::missing) {
    record_failure(shown, step, ENOENT);
  } else if (path.reason != nullptr) {
    record_failure(shown, step, path.reason);
  } else {
    record_failure(shown, CANNOT_LOOK_UP, errno);
  }
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = os().write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    data += put;
    size -= std::size_t(put);
  }
  return true;
}

// A file system that cannot sync a directory says so with one of these; the
// rename is then as durable as that file system makes it.
bool sync_unsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// The group a new file in the directory |dir_fd| gets: the directory's own
// where it is set-group-ID, else this process's.
bool new_file_group(int dir_fd, gid_t& group) {
  struct stat directory;
  if (os().fstat(dir_fd, &directory) != 0) return false;
  group = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : getegid();
  return true;
}

// Whether a check that answered |error| was this user refused by the
// kernel (a fact), rather than a call that failed.
bool refused(int error) { return error == EACCES || error == EPERM; }

// Syncs the names of the target's directory: on FAT the whole drive, since
// Linux's driver ties the first cluster of a directory made since the mount
// to its parent, and an fsync of the directory leaves a change there
// unwritten (see remove_if_stale).
int sync_names() {
  return current.on_fat ? os().syncfs(current.dir_fd)
                        : os().fsync(current.dir_fd);
}

void close_old() {
  if (current.old_fd >= 0) os().close(current.old_fd);
  current.old_fd = -1;
}

file_kind kind_of(const struct stat& status) {
  return S_ISREG(status.st_mode)   ? file_kind::regular
         : S_ISDIR(status.st_mode) ? file_kind::directory
                                   : file_kind::other;
}

// What the existing target |status| is (platform/replace_host.h), with it
// opened (current.old_fd) for its attributes; |changed| when the file under
// the name is no longer the one of |status|. False, reported, when a call
// failed.
bool look_at_existing(const struct stat& status, name_facts& facts,
                      bool& changed) {
  facts.kind = kind_of(status);
  // The DOS read-only attribute: the owner's write bit, honoured even for
  // root, or Samba's record of it (below).
  facts.read_only = (status.st_mode & S_IWUSR) == 0;
  if (facts.kind != file_kind::regular) return true;
  // The run's user (root's run works as the drive's owner, and root's own
  // run as root) owns what it replaces; in root's run, a file of more than
  // one name may be seen elsewhere, by anyone who may read that other
  // name's directory.
  facts.owned_by_another = status.st_uid != run_user();
  facts.owner = status.st_uid;
  facts.more_than_one_name = run_user() == 0 && status.st_nlink > 1;
  if (os().faccessat(current.dir_fd, current.leaf, W_OK,
                     AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    if (!refused(errno)) {
      record_failure(target_shown, CANNOT_REPLACE, errno);
      return false;
    }
    facts.writable = false;
  }
  // Only root may give a file away. A group that a new file here gets
  // anyway (a set-group-ID directory's) is kept unchanged.
  if (run_user() != 0) {
    gid_t given = 0;
    if (!new_file_group(current.dir_fd, given)) {
      record_failure(target_shown, CANNOT_REPLACE, errno);
      return false;
    }
    facts.owner_kept = status.st_uid == run_user() &&
                       (status.st_gid == given || in_group(status.st_gid));
  }
  // Its attributes are read on the file itself, opened without following a
  // link or waiting; a file that this user may write but not read (mode
  // 0200) has attributes it cannot see.
  current.old_fd = os().openat(
      current.dir_fd, current.leaf,
      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (current.old_fd < 0) {
    if (!refused(errno)) {
      record_failure(target_shown, CANNOT_REPLACE, errno);
      return false;
    }
    facts.attributes_readable = false;
    return true;
  }
  if (os().fstat(current.old_fd, &current.old) != 0) {
    record_failure(target_shown, CANNOT_REPLACE, errno);
    close_old();
    return false;
  }
  if (current.old.st_dev != status.st_dev ||
      current.old.st_ino != status.st_ino) {
    // Another probe may just have put its new target in place: looked at
    // again by the caller.
    close_old();
    changed = true;
    return true;
  }
  bool samba = false;
  if (!samba_read_only(current.old_fd, target_shown, CANNOT_REPLACE, samba)) {
    close_old();
    return false;
  }
  facts.read_only = facts.read_only || samba;
  return true;
}

// look_at_target; an existing target is left open as current.old_fd.
bool look_at(const char* dos_path, target_names& names, name_facts& facts) {
  close_old();
  current.replacing = false;
  host_path path;
  lookup_result found = resolve_dos_path(dos_path, path, true);
  show(target_shown, path, dos_path);
  join_texts(names.target, target_shown);
  join_texts(names.directory, path.directory);
  names.temporary[0] = 0;
  if (found != lookup_result::found) {
    report_lookup(found, path, target_shown, CANNOT_CREATE);
    return false;
  }
  current.dir_fd = path.dir_fd;
  std::memcpy(current.leaf, path.leaf, sizeof current.leaf);

  for (int look = 0;; ++look) {
    // The lookup has just looked at the name: the first look is its own.
    struct stat status = path.status;
    bool there;
    if (look == 0 && path.looked >= 0) {
      there = path.looked == 1;
      if (!there) errno = ENOENT;
    } else {
      there = os().fstatat(current.dir_fd, current.leaf, &status,
                           AT_SYMLINK_NOFOLLOW) == 0;
    }
    facts = name_facts();
    if (!there) {
      if (errno != ENOENT) {
        record_failure(target_shown, CANNOT_LOOK_UP, errno);
        return false;
      }
      break;
    }
    bool changed = false;
    if (!look_at_existing(status, facts, changed)) return false;
    if (!changed) break;
    if (look + 1 == TARGET_LOOKS) {
      facts.changed = true;
      break;
    }
  }
  // Whether the directory takes a new file: the temporary file, which
  // becomes the target.
  if (os().faccessat(current.dir_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    if (!refused(errno)) {
      record_failure(target_shown,
                            facts.kind == file_kind::none ? CANNOT_CREATE
                                                          : CANNOT_REPLACE,
                            errno);
      close_old();
      return false;
    }
    facts.directory_writable = false;
  }
  current.on_fat = directory_on_fat(current.dir_fd);
  return true;
}

// Linux's FAT driver writes a file's directory entry (its first cluster and
// size) only with the file's inode, and its table of clusters with any
// fsync on the drive, in no order of the probe's choosing. Before the
// rename, the temporary file's data and then the clusters it was given are
// written, but not its entry, which stays empty on the disk: a power cut
// leaves at most an empty temporary file and clusters that no file holds,
// never an entry over free clusters, nor two entries over the same ones.
// After the rename the file (its entry in the target's place) is synced
// before the directory (the temporary file's entry gone), and the old
// target is held open meanwhile, so that its clusters are freed only once
// the new entry is on the disk.
bool sync_before_rename_on_fat(int fd, int dir_fd) {
  return os().sync_data(fd) == 0 &&
         (os().fsync(dir_fd) == 0 || sync_unsupported(errno));
}

}  // namespace

bool open_source(const char* dos_path, handle& out) {
  host_path path;
  lookup_result found = resolve_dos_path(dos_path, path, false);
  show(source_shown, path, dos_path);
  if (found != lookup_result::found) {
    report_lookup(found, path, source_shown, CANNOT_OPEN);
    return false;
  }
  // Looked at first, without following another's link: only a regular file
  // is opened, so no FIFO can hold the probe and no device is ever opened.
  const char* reason = nullptr;
  int fd = open_beneath(path.dir_fd, path.leaf, O_RDONLY | O_NONBLOCK, reason);
  if (fd < 0) {
    if (reason != nullptr) {
      record_failure(source_shown, CANNOT_OPEN, reason);
    } else {
      record_failure(source_shown, CANNOT_OPEN, errno);
    }
    return false;
  }
  // No more than a conversion can use, however sparse the file: refused
  // before anything is written, and read only so far (read, below).
  if (std::uint64_t(last_opened().st_size) > LARGEST_SOURCE) {
    os().close(fd);
    record_failure(source_shown, CANNOT_OPEN, reasons::TOO_LARGE_FOR_DOS);
    return false;
  }
  source.fd = fd;
  source.read = 0;
  out = fd;
  return true;
}

long read(handle file, void* buffer, std::size_t size) {
  bool counted = int(file) == source.fd;
  if (counted && size > LARGEST_SOURCE - source.read) {
    // One byte past the bound tells a file that has grown beyond it.
    size = std::size_t(LARGEST_SOURCE - source.read) + 1;
  }
  for (;;) {
    ssize_t got = os().read(int(file), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;  // the stream reports it
    if (counted) {
      source.read += std::uint64_t(got);
      if (source.read > LARGEST_SOURCE) {
        errno = EFBIG;
        return -1;
      }
    }
    return long(got);
  }
}

void close_source(handle file) {
  if (int(file) == source.fd) source.fd = -1;
  os().close(int(file));
}

// An existing target stays open (its attributes are read from it) until
// they are copied, or until the next target is looked at.
bool look_at_target(const char* dos_path, target_names& names,
                    name_facts& facts) {
  return look_at(dos_path, names, facts);
}

// The procedure's primitives (platform/replace_host.h). No other probe is
// waited for: the temporary file's lock tells a live one from a leftover.
void lock_directory(const char*) {}
void unlock_directory() {}

// hold_interrupts and release_interrupts block the ending signals
// (platform/posix/temporary.cc).

// The digits start from the process id and go on with a count of the names
// tried, so that two probes try different names.
std::uint32_t temporary_seed() { return std::uint32_t(getpid()); }

void list_candidates(const target_names&, candidate_visitor each,
                     void* context) {
  list_temporaries(current.dir_fd, each, context);
}

bool folds_case(const target_names&, const char* name) {
  return directory_folds_case(current.dir_fd, name);
}

leftover remove_candidate(const target_names& names, const char* name,
                          candidate_judge judge, int& error) {
  return remove_if_stale(current.dir_fd, name, names.directory,
                         current.on_fat, judge, error);
}

bool prepare_temporary(const target_names&, bool) { return true; }

// In place of a file, the temporary file is its owner's alone until it has
// the old file's owner, group and attributes; its mode comes last (commit).
// A new target is made as any new file here is: 0666 under the umask or the
// directory's default ACL.
creation create_exclusive(const target_names& names, const char* name,
                          bool exists, handle& out, int& error) {
  int fd = -1;
  creation made =
      create_locked_temporary(current.dir_fd, name, exists ? 0600 : 0666,
                              target_shown, names.temporary, fd, error);
  if (made == creation::failed) close_old();
  if (made == creation::made) out = fd;
  return made;
}

bool give_attached(handle file, const target_names&, bool exists) {
  if (!exists) return true;
  int fd = int(file);
  bool dressed = true;
  if (os().fchown(fd, current.old.st_uid, current.old.st_gid) != 0) {
    record_failure(target_shown, CANNOT_REPLACE, errno);
    dressed = false;
  }
  dressed = dressed && copy_attributes(fd, current.old_fd, target_shown);
  // The old target stays open: a backup's copy and the replacement both
  // take its attributes, and the new bytes are compared with its own.
  current.replacing = true;
  return dressed;
}

// A failed write is reported by the stream, which knows the file.
bool write(handle file, const void* data, std::size_t size) {
  return write_all(int(file), static_cast<const unsigned char*>(data), size);
}

bool commit(handle file, const target_names&) {
  // The old target's mode, last: after the owner, which clears the set-id
  // bits, and after the ACL, so that nobody it leaves out could open the
  // file meanwhile; set-ID bits only as this user's write would keep them.
  if (current.replacing) {
    current.replacing = false;
    if (os().fchmod(int(file), replacement_mode(current.old)) != 0) {
      record_failure(target_shown, CANNOT_REPLACE, errno);
      return false;
    }
  }
  if (!(current.on_fat
            ? sync_before_rename_on_fat(int(file), current.dir_fd)
            : os().fsync(int(file)) == 0)) {
    record_failure(target_shown, CANNOT_SYNC, errno);
    return false;
  }
  return true;
}

bool close_temporary(handle file, const target_names&) {
  // The lock must outlive the close until the rename, or another probe
  // could take the file for stale in between: a second descriptor of the
  // same open file keeps it, and syncs the file after the rename.
  current.keeper = os().dup(int(file));
  if (current.keeper < 0) {
    record_failure(target_shown, CANNOT_REPLACE, errno);
    os().close(int(file));
    return false;
  }
  // A file system may report a failed write-back only when the file closes.
  if (os().close(int(file)) != 0) {
    record_failure(target_shown, CANNOT_WRITE, errno);
    os().close(current.keeper);
    current.keeper = -1;
    return false;
  }
  return true;
}

// Also from the signal handler: a store and a close.
void close_for_removal(handle file) {
  current.replacing = false;
  os().close(int(file));
}

bool open_old_target(const target_names&, handle& out) {
  // A second descriptor of the file that was checked, read from its start.
  int fd = os().dup(current.old_fd);
  if (fd < 0 || os().lseek(fd, 0, SEEK_SET) != 0) {
    if (fd >= 0) os().close(fd);
    return false;
  }
  out = fd;
  return true;
}

// Only read: a failed close loses nothing.
bool close_old_target(const target_names&, handle file) {
  os().close(int(file));
  return true;
}

// A replacement is given the old target's owner, group, mode and extended
// attributes: an existing target has what it would have.
bool has_all_a_replacement_gets(const target_names&) { return true; }

bool look_at_backup(const char* backup_dos_path, target_names& names,
                    name_facts& facts) {
  host_path path;
  lookup_result found = resolve_dos_path(backup_dos_path, path, true);
  join_texts(names.backup, path.text[0] != 0 ? path.text : backup_dos_path);
  if (found != lookup_result::found) {
    report_lookup(found, path, names.backup, CANNOT_BACKUP);
    return false;
  }
  if (path.dir_fd != current.dir_fd) {  // the lookups are kept for the run
    facts.changed = true;
    return true;
  }
  std::memcpy(backup_leaf, path.leaf, sizeof backup_leaf);
  struct stat status;
  if (os().fstatat(current.dir_fd, backup_leaf, &status,
                   AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    record_failure(names.backup, CANNOT_BACKUP, errno);
    return false;
  }
  facts.kind = kind_of(status);
  facts.read_only = (status.st_mode & S_IWUSR) == 0;
  // In root's run, the backup's name is root's alone, as the target is.
  if (run_user() == 0 && facts.kind == file_kind::regular) {
    facts.owned_by_another = status.st_uid != 0;
    facts.owner = status.st_uid;
    facts.more_than_one_name = status.st_nlink > 1;
  }
  return true;
}

// A second name of the old target, made before anything else: the target
// keeps its own name all along, and the backup is the very file, with its
// owner, mode and attributes.
backup_made keep_backup(const target_names& names) {
  if (os().linkat(current.dir_fd, current.leaf, current.dir_fd, backup_leaf,
                  0) == 0)
    return backup_made::linked;
  if (links_unsupported(errno)) return backup_made::copy;
  record_failure(names.backup, CANNOT_BACKUP, errno);
  return backup_made::failed;
}

bool put_backup(const target_names& names) {
  int error = rename_temporary_to_new(current.dir_fd,
                                      temporary_leaf(names), backup_leaf);
  os().close(current.keeper);
  current.keeper = -1;
  if (error != 0) {
    record_failure(names.backup, CANNOT_BACKUP, error);
    return false;
  }
  if (sync_names() != 0 && !sync_unsupported(errno)) {
    record_failure(names.backup, CANNOT_SYNC, errno);
    return false;
  }
  return true;
}

placed put_in_place(const target_names& names, bool, bool) {
  close_old();
  // On FAT the old target stays open until its replacement is on the disk,
  // so that its clusters are freed only then (see sync_before_rename_on_fat).
  int old_held = current.on_fat
                     ? os().openat(current.dir_fd, current.leaf,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                       O_NOCTTY | O_CLOEXEC, 0)
                     : -1;
  int error = rename_temporary(current.dir_fd, temporary_leaf(names),
                               current.leaf);
  if (error != 0) {
    if (old_held >= 0) os().close(old_held);
    os().close(current.keeper);
    current.keeper = -1;
    record_failure(target_shown, CANNOT_REPLACE, error);
    return placed::failed;
  }
  // From here the target holds its complete new content; a failed sync
  // means only that it may not yet be on disk. On FAT the renamed file's
  // directory entry is written only with the file: the file first, through
  // the descriptor that kept its lock. Elsewhere the file was synced before
  // the rename, and the directory holds the rename.
  bool synced = !current.on_fat || os().fsync(current.keeper) == 0;
  synced = synced && (sync_names() == 0 || sync_unsupported(errno));
  error = errno;
  // Synced and closed once already: these closes have nothing to report.
  os().close(current.keeper);
  current.keeper = -1;
  if (old_held >= 0) os().close(old_held);
  if (!synced) {
    record_failure(target_shown, CANNOT_SYNC, error);
    return placed::in_place_reported;
  }
  return placed::done;
}

// Also from the signal handler (remove_temporary_on_interrupt): one
// unlinkat, relative to the directory that the target's look opened.
int remove_temporary(const target_names& names) {
  return remove_temporary_file(current.dir_fd, temporary_leaf(names));
}

void write_console(const unsigned char* bytes, std::size_t size) {
  // On a terminal the code page 437 bytes are shown as UTF-8; anywhere
  // else they go out as they are.
  if (stdout_is_terminal < 0)
    stdout_is_terminal = isatty(STDOUT_FILENO) == 1 ? 1 : 0;
  if (stdout_is_terminal == 0) {
    write_all(STDOUT_FILENO, bytes, size);
    return;
  }
  unsigned char shown[4 * 256];
  while (size > 0) {
    std::size_t length = 0;
    for (; size > 0 && length + 4 <= sizeof shown; ++bytes, --size) {
      unsigned char utf8[4];
      std::size_t n = cp437_to_utf8(*bytes, utf8);
      std::memcpy(shown + length, utf8, n);
      length += n;
    }
    write_all(STDOUT_FILENO, shown, length);
  }
}

void write_error(const char* bytes, std::size_t size) {
  write_all(STDERR_FILENO, reinterpret_cast<const unsigned char*>(bytes), size);
}

void describe_error(int error, char (&text)[256]) {
  // Root's refusal to become the drive's user says whom it concerns.
  const char* refusal = identity_refusal();
  join_texts(text, error == EPERM && refusal[0] != 0 ? refusal
                                                     : std::strerror(error));
}

void exit(int status) { _exit(status); }

namespace {

// Closes every descriptor above 2: close_range where the kernel has it
// (5.9 on), else each one up to the file limit's ceiling.
void close_inherited() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  struct rlimit limit;
  rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : 1024;
  if (top == RLIM_INFINITY || top > 1u << 20) top = 1u << 20;
  for (rlim_t fd = 3; fd < top; ++fd) ::close(int(fd));
}

}  // namespace

// Before the program runs: a standard stream that the caller left closed is
// opened on /dev/null, so that no file the probe opens can take its number
// and receive the report; a reader that goes away early only loses the
// report, instead of ending the probe in the middle of a conversion; and the
// signals are set up.
void start_process() {
  // Nothing that the caller (root, say) left open reaches the drive's user:
  // every descriptor above the standard streams is closed first.
  close_inherited();
  // One call tells which of the three are closed (POLLNVAL); they are
  // opened in order, so each open takes the lowest closed number.
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) < 0) {
    for (pollfd& stream : standard)
      stream.revents = fcntl(stream.fd, F_GETFD) == -1 ? POLLNVAL : 0;
  }
  for (const pollfd& stream : standard) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream.fd) ::close(opened);
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit fails the write (EFBIG) instead of ending the probe.
  std::signal(SIGXFSZ, SIG_IGN);
  catch_ending_signals();
}

}  // namespace tessaron::host
