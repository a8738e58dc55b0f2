#include "platform/posix/temporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/events.h"
#include "platform/messages.h"
#include "platform/outcome_output.h"
#include "platform/posix/attributes.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"
#include "platform/replace.h"
#include "platform/temporary_name.h"
#include "platform/text.h"

namespace tessaron {

namespace {

using host::PATH_SIZE;

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void caught_signals(sigset_t& set) {
  sigemptyset(&set);
  for (int caught : CAUGHT_SIGNALS) sigaddset(&set, caught);
}

// While the procedure holds the interrupts (host::hold_interrupts), however
// deep its holds, an ending signal that comes is only noted, one flag a
// signal, and acted on when the last hold ends: holding costs no system
// call. The handler runs with all four blocked, and main code only reads
// the flags or clears one, so that no flag is lost to another's write.
volatile std::sig_atomic_t holds = 0;
volatile std::sig_atomic_t came[std::size(CAUGHT_SIGNALS)] = {};

// Removes the temporary file while the procedure's record says it is the
// probe's (platform/replace.h), then ends the process by the same signal,
// so that the caller sees it. Only async-signal-safe calls. A core dump
// (SIGQUIT's) would be a file in the drive's root: none is written.
void end_by_signal(int number) {
  remove_temporary_on_interrupt();
  write_interrupted_outcome();
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}

extern "C" void on_ending_signal(int number) {
  if (holds > 0) {
    for (std::size_t i = 0; i < std::size(CAUGHT_SIGNALS); ++i)
      if (CAUGHT_SIGNALS[i] == number) came[i] = 1;
    return;
  }
  end_by_signal(number);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file system without flock: no probe can lock there, so none removes
// another's temporary file either.
bool locks_unsupported(int error) {
  return error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOSYS || error == EINVAL;
}

// Whether the directory |dir_fd| folds case: |name| in upper case names the
// same file as |name| does.
bool folds_case(int dir_fd, const char* name) {
  char upper[TEMPORARY_NAME_SIZE];
  std::size_t i = 0;
  for (; name[i] != 0 && i + 1 < sizeof upper; ++i)
    upper[i] = ascii_upper(name[i]);
  upper[i] = 0;
  struct stat as_named, as_upper;
  return os().fstatat(dir_fd, name, &as_named, AT_SYMLINK_NOFOLLOW) == 0 &&
         os().fstatat(dir_fd, upper, &as_upper, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(as_named, as_upper);
}

}  // namespace

// Looks at the temporary file |name| of |dir_fd| (a regular file, its
// read-only attribute in either form, the lock of a live probe), asks
// |judge|, and removes it under its lock when the answer is remove.
host::leftover remove_if_stale(int dir_fd, const char* name,
                               const char* directory, bool on_fat,
                               host::candidate_judge judge, int& error) {
  using host::leftover;
  char shown[PATH_SIZE];
  std::snprintf(shown, sizeof shown, "%s/%s", directory, name);
  // Looked at first: only a regular file is opened, never through a link.
  struct stat held, named;
  const char* not_a_file = nullptr;
  host::name_facts facts;
  int fd = open_regular(dir_fd, name, O_RDONLY | O_NONBLOCK, held, not_a_file);
  if (fd < 0) {
    // A directory, a device, a FIFO, a link, another's hard link.
    error = errno;
    if (not_a_file == nullptr && error != ENOENT) return leftover::failed;
    facts.kind = error == ENOENT ? host::file_kind::none
                                 : host::file_kind::other;
    return judge(facts) == host::candidate_verdict::in_use
               ? leftover::in_use
               : leftover::not_ours;
  }
  facts.kind = host::file_kind::regular;
  facts.read_only = (held.st_mode & S_IWUSR) == 0;
  bool samba = false;
  if (!facts.read_only &&
      !samba_read_only(fd, shown, steps::CANNOT_REMOVE, samba)) {
    os().close(fd);  // reported: not a file one can know
    return leftover::not_ours;
  }
  facts.read_only = facts.read_only || samba;
  // Held by a live probe, or no locks here: not a leftover one can know.
  if (!facts.read_only && os().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    if (error != EWOULDBLOCK && !locks_unsupported(error)) {
      os().close(fd);
      return leftover::failed;
    }
    facts.held = true;
  }
  leftover result = leftover::not_ours;
  switch (judge(facts)) {
    case host::candidate_verdict::not_ours:
      break;
    case host::candidate_verdict::in_use:
      result = leftover::in_use;
      break;
    case host::candidate_verdict::remove:
      // Under the lock, so no writer holds it. Held open until its removal
      // is on the disk: on FAT its clusters are freed only at the last
      // close, and must not be seen free while its directory entry still
      // stands. There an fsync of the directory writes only those of its
      // sectors that Linux's driver ties to it, and the first cluster of a
      // directory made since the drive was mounted stays tied to its
      // parent: only a sync of the whole drive is sure to write the entry.
      if (os().fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !same_file(held, named))
        break;
      if (os().unlinkat(dir_fd, name, 0) == 0) {
        result = leftover::removed;
        if (on_fat) {
          os().syncfs(dir_fd);
        } else {
          os().fsync(dir_fd);
        }
      } else if (errno != ENOENT) {
        error = errno;
        result = leftover::failed;
      }
      break;
  }
  os().close(fd);
  return result;
}

namespace {

// Locks the new temporary file |fd|: 1 when it is locked and still stands
// under its name, 0 when a cleaner took the name away first, 2 when someone
// who opened it holds a lock on it (the name is dropped for another), -1
// (reported) on an error. Never waits for a lock.
int lock_temporary(int fd, int dir_fd, const char* name, const char* shown) {
  int locked;
  while ((locked = os().flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) return 2;
  if (locked != 0 && !locks_unsupported(errno)) {
    record_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  struct stat mine, named;
  if (os().fstat(fd, &mine) != 0) {
    record_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  if (os().fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    record_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  return same_file(mine, named) ? 1 : 0;
}

}  // namespace

void catch_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = on_ending_signal;
  // A call that a noted signal interrupts goes on; unnoted, none returns.
  action.sa_flags = SA_RESTART;
  caught_signals(action.sa_mask);
  // Each is set and told what it was in one call; one that the caller
  // ignores (as nohup does) is given back, and held meanwhile, so that if it
  // comes then it finds itself ignored again.
  host::hold_interrupts();
  for (std::size_t i = 0; i < std::size(CAUGHT_SIGNALS); ++i) {
    struct sigaction before;
    if (sigaction(CAUGHT_SIGNALS[i], &action, &before) == 0 &&
        before.sa_handler == SIG_IGN) {
      sigaction(CAUGHT_SIGNALS[i], &before, nullptr);
      came[i] = 0;
    }
  }
  host::release_interrupts();
}

void list_temporaries(int dir_fd, host::candidate_visitor each,
                      void* context) {
  // A candidate is a DOS name: the run's listing of the directory has it.
  if (for_each_listed(dir_fd, each, context)) return;
  int listed = os().openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* dir = os().fdopendir(listed);
  if (dir == nullptr) {
    os().close(listed);
    return;
  }
  // However fast someone adds names, the listing ends.
  for (std::size_t read = 0; read < DOS_DIRECTORY_ENTRIES; ++read) {
    struct dirent* entry = os().readdir(dir);
    if (entry == nullptr) break;
    each(entry->d_name, context);
  }
  os().closedir(dir);
}

bool directory_folds_case(int dir_fd, const char* name) {
  return folds_case(dir_fd, name);
}

host::creation create_locked_temporary(int dir_fd, const char* name,
                                       mode_t mode, const char* shown,
                                       const char* temporary_shown, int& out,
                                       int& error) {
  int fd = os().openat(dir_fd, name,
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode);
  error = errno;
  if (fd < 0) {
    if (error == EEXIST) return host::creation::name_taken;
    record_failure(shown, steps::CANNOT_CREATE, error);
    return host::creation::failed;
  }
  int locked = lock_temporary(fd, dir_fd, name, shown);
  if (locked == 1) {
    out = fd;
    return host::creation::made;
  }
  if (locked < 0 || locked == 2) {
    os().close(fd);
    // Left behind, it is a leftover for the next run; it is said here.
    int removal = remove_temporary_file(dir_fd, name);
    if (removal != 0) {
      record_failure(temporary_shown, steps::CANNOT_REMOVE, removal);
      return host::creation::failed;
    }
    if (locked < 0) return host::creation::failed;
    // Held by whoever opened it: the probe's own file went, and another
    // name is tried.
    error = EEXIST;
    return host::creation::name_taken;
  }
  // A cleaner removed the file before it was locked: the name is no longer
  // the probe's, so take another.
  os().close(fd);
  error = EEXIST;
  return host::creation::name_taken;
}

int rename_temporary(int dir_fd, const char* name, const char* target) {
  return os().renameat(dir_fd, name, dir_fd, target) != 0 ? errno : 0;
}

int rename_temporary_to_new(int dir_fd, const char* name,
                            const char* new_name) {
  int renamed = os().renameat_noreplace(dir_fd, name, dir_fd, new_name);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: the name is looked at first, which
    // another process could still take in between.
    struct stat there;
    if (os().fstatat(dir_fd, new_name, &there, AT_SYMLINK_NOFOLLOW) == 0)
      return EEXIST;
    if (errno != ENOENT) return errno;
    renamed = os().renameat(dir_fd, name, dir_fd, new_name);
  }
  return renamed != 0 ? errno : 0;
}

int remove_temporary_file(int dir_fd, const char* name) {
  int saved = errno;
  int error = 0;
  if (os().unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) error = errno;
  errno = saved;
  return error;
}

}  // namespace tessaron

namespace tessaron::host {

void hold_interrupts() { holds = holds + 1; }

void release_interrupts() {
  holds = holds - 1;
  if (holds > 0) return;
  for (std::size_t i = 0; i < std::size(CAUGHT_SIGNALS); ++i) {
    if (came[i] == 0) continue;
    // Ended here as the handler would have: with the others blocked, so
    // that none comes into the middle of it.
    sigset_t set;
    caught_signals(set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    end_by_signal(CAUGHT_SIGNALS[i]);
  }
}

}  // namespace tessaron::host
