#include "platform/posix/temporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/diagnostic.h"
#include "platform/posix/os.h"
#include "platform/messages.h"
#include "platform/temporary_name.h"

namespace tessaron {

namespace {

using host::PATH_SIZE;

// The temporary file being written, for the signal handler: set only while
// the caught signals are blocked, and only while the file is the probe's own.
char pending_temporary[PATH_SIZE];
volatile std::sig_atomic_t pending = 0;

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void caught_signals(sigset_t& set) {
  sigemptyset(&set);
  for (int caught : CAUGHT_SIGNALS) sigaddset(&set, caught);
}

// Holds the caught signals back while a temporary file changes hands.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    caught_signals(set);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t saved_;
};

// Removes the temporary file, then ends the process by the same signal,
// so that the caller sees it. Only async-signal-safe calls. A core dump
// (SIGQUIT's) would be a file in the drive's root: none is written.
extern "C" void end_by_signal(int number) {
  if (pending != 0) os().unlink(pending_temporary);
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

// The temporary file's name (platform/temporary_name.h) in the target's
// directory. The digits start from the process id and go on with a count of
// the names tried, so that two probes try different names.
bool temporary_name(host::target_names& names) {
  static unsigned tried = 0;
  char name[TEMPORARY_NAME_SIZE];
  make_temporary_name(std::uint32_t(getpid()), tried++, name);
  int length = std::snprintf(names.temporary, sizeof names.temporary, "%s/%s",
                             names.directory, name);
  return length > 0 && std::size_t(length) < sizeof names.temporary;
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

// Removes the temporary file |path| if it is left from a run that was killed
// outright: a regular file that no live probe holds locked.
void remove_if_stale(const char* path) {
  int fd = os().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                               O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat held, named;
  if (os().fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      os().flock(fd, LOCK_EX | LOCK_NB) == 0 && os().lstat(path, &named) == 0 &&
      same_file(held, named))
    os().unlink(path);  // under the lock, so no writer holds it
  os().close(fd);
}

// Locks the new temporary file |fd|: 1 when it is locked and still stands
// under its name, 0 when a cleaner took the name away first, -1 (reported) on
// an error.
int lock_temporary(int fd, const char* path, const char* shown) {
  int locked;
  while ((locked = os().flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && !locks_unsupported(errno)) {
    report_system_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  struct stat mine, named;
  if (os().fstat(fd, &mine) != 0) {
    report_system_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  if (os().lstat(path, &named) != 0) {
    if (errno == ENOENT) return 0;
    report_system_failure(shown, steps::CANNOT_CREATE, errno);
    return -1;
  }
  return same_file(mine, named) ? 1 : 0;
}

}  // namespace

void catch_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = end_by_signal;
  caught_signals(action.sa_mask);
  for (int caught : CAUGHT_SIGNALS) {
    struct sigaction before;
    if (sigaction(caught, nullptr, &before) == 0 &&
        before.sa_handler != SIG_IGN)
      sigaction(caught, &action, nullptr);
  }
}

void remove_stale_temporaries(const char* directory) {
  DIR* dir = os().opendir(directory);
  if (dir == nullptr) return;
  while (struct dirent* entry = os().readdir(dir)) {
    if (!is_temporary_name(entry->d_name, true)) continue;
    char path[PATH_SIZE];
    int length = std::snprintf(path, sizeof path, "%s/%s", directory,
                               entry->d_name);
    if (length > 0 && std::size_t(length) < sizeof path) remove_if_stale(path);
  }
  os().closedir(dir);
}

int create_temporary(host::target_names& names, const char* shown) {
  for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    if (!temporary_name(names)) {
      report_system_failure(shown, steps::CANNOT_CREATE, ENAMETOOLONG);
      return -1;
    }
    int fd;
    int error;
    {
      signals_held held;
      fd = os().open(names.temporary,
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
      error = errno;
      if (fd >= 0) {
        std::memcpy(pending_temporary, names.temporary, PATH_SIZE);
        pending = 1;
      }
    }
    if (fd < 0) {
      if (error == EEXIST) continue;
      report_system_failure(shown, steps::CANNOT_CREATE, error);
      return -1;
    }
    int locked = lock_temporary(fd, names.temporary, shown);
    if (locked == 1) return fd;
    if (locked < 0) {
      os().close(fd);
      remove_temporary(names);
      return -1;
    }
    // A cleaner removed the file before it was locked: the name is no longer
    // the probe's, so take another.
    signals_held held;
    os().close(fd);
    pending = 0;
  }
  report_system_failure(shown, steps::CANNOT_CREATE, EEXIST);
  return -1;
}


int rename_temporary(const host::target_names& names) {
  signals_held held;
  if (os().rename(names.temporary, names.target) != 0) return errno;
  pending = 0;
  return 0;
}

void remove_temporary(const host::target_names& names) {
  signals_held held;
  os().unlink(names.temporary);
  pending = 0;
}

}  // namespace tessaron
