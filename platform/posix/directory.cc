// The drive's root on POSIX: the working directory, or the directory given,
// walked by use_as_root one component at a time.
#include "platform/directory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/posix/identity.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"

namespace tessaron {

namespace {

// As many links as the kernel follows in one path.
constexpr int LINKS_ON_THE_WAY = 40;

// Closes |fd| and gives |error| back, for the walk's failures.
int closed(int fd, int error) {
  if (fd >= 0) os().close(fd);
  return error;
}

// Root's walk to |path|: from "/" or the working directory, each component
// opened as itself (never through a link) relative to the one before, and
// looked at, whoever owns it. A link of root's is followed by walking its
// text the same way; ".." is the parent of the directory reached so far,
// looked at like any other. At a link of another user the probe becomes that
// user and the kernel resolves the rest from there as it would for them, and
// the drive reached must be theirs; else the probe becomes the owner of the
// drive's directory itself (platform/posix/identity.h), not of any directory
// above it. The directory reached becomes the working directory.
int walk_as_root(const char* path) {
  char pending[host::LONGEST_PATH];
  std::size_t length = std::strlen(path);
  if (length >= sizeof pending) return ENAMETOOLONG;
  std::memcpy(pending, path, length + 1);
  // Until the first component is passed: "/" or the working directory,
  // which no call needs opened (the first is opened from AT_FDCWD).
  int at_dir = AT_FDCWD;
  bool from_top = pending[0] == '/';
  std::size_t at = 0;
  int links = 0;
  uid_t linked_by = 0;  // the user whose link the rest was followed as
  struct stat drive;    // at_dir's status, once a component is passed
  bool looked = false;
  for (;;) {
    while (pending[at] == '/') ++at;
    if (pending[at] == 0) break;
    std::size_t end = at;
    while (pending[end] != 0 && pending[end] != '/') ++end;
    // The component, behind "/" while it is the first of an absolute path.
    char name[NAME_MAX + 2];
    std::size_t prefix = at_dir == AT_FDCWD && from_top ? 1 : 0;
    if (end - at + prefix >= sizeof name) return closed(at_dir, ENAMETOOLONG);
    name[0] = '/';
    std::memcpy(name + prefix, pending + at, end - at);
    name[prefix + end - at] = 0;
    if (std::strcmp(name + prefix, ".") == 0) {
      at = end;
      continue;
    }
    int next = os().openat(at_dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) return closed(at_dir, errno);
    struct stat status;
    if (os().fstat(next, &status) != 0) {
      int error = errno;
      os().close(next);
      return closed(at_dir, error);
    }
    if (S_ISLNK(status.st_mode) && status.st_uid != 0) {
      // Another user's link: the rest of the path, this link with it, as
      // they would follow it; the drive it leads to must be theirs.
      os().close(next);
      int error = become_owner_of(status);
      if (error != 0) return closed(at_dir, error);
      // From "/" itself, with the slash before it, for the first one.
      const char* rest = pending + at - prefix;
      int reached =
          os().openat(at_dir, rest, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      error = errno;
      closed(at_dir, 0);
      if (reached < 0) return error;
      at_dir = reached;
      linked_by = status.st_uid;
      break;
    }
    if (S_ISLNK(status.st_mode)) {
      // Root's own link: its text takes its place on the path.
      if (++links > LINKS_ON_THE_WAY) {
        os().close(next);
        return closed(at_dir, ELOOP);
      }
      char text[host::LONGEST_PATH];
      ssize_t got = os().readlinkat(next, "", text, sizeof text);
      int error = errno;
      os().close(next);
      if (got < 0) return closed(at_dir, error);
      std::size_t rest = std::strlen(pending + end);
      if (std::size_t(got) + rest >= sizeof pending)
        return closed(at_dir, ENAMETOOLONG);
      std::memmove(pending + got, pending + end, rest + 1);
      std::memcpy(pending, text, std::size_t(got));
      at = 0;
      if (pending[0] == '/') {
        closed(at_dir, 0);
        at_dir = AT_FDCWD;
        from_top = true;
      }
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      os().close(next);
      return closed(at_dir, ENOTDIR);
    }
    closed(at_dir, 0);
    at_dir = next;
    drive = status;
    looked = true;
    at = end;
  }
  // The drive itself: its owner's run from here (or, followed as the user
  // whose link led here, theirs only).
  if (at_dir == AT_FDCWD || linked_by != 0 || !looked) {
    if ((at_dir == AT_FDCWD
             ? os().fstatat(AT_FDCWD, from_top ? "/" : ".", &drive, 0)
             : os().fstat(at_dir, &drive)) != 0)
      return closed(at_dir, errno);
  }
  int error = 0;
  if (linked_by == 0) {
    error = become_owner_of(drive);
  } else if (drive.st_uid != linked_by) {
    error = refuse_identity("the drive belongs to uid %u, the link on its way "
                            "to uid %u", unsigned(drive.st_uid),
                            unsigned(linked_by));
  }
  if (error != 0) return closed(at_dir, error);
  if (at_dir == AT_FDCWD)  // "/" or "." itself
    return os().chdir(from_top ? "/" : ".") != 0 ? errno : 0;
  if (os().fchdir(at_dir) != 0) return closed(at_dir, errno);
  os().close(at_dir);
  return 0;
}

}  // namespace

int use_as_root(const char* path) {
  if (path == nullptr) {
    // The working directory, where the run stands already: whose it is.
    struct stat here;
    if (geteuid() != 0) return 0;
    if (os().fstatat(AT_FDCWD, ".", &here, 0) != 0) return errno;
    return become_owner_of(here);
  }
  int error = 0;
  if (geteuid() == 0) {
    error = walk_as_root(path);
  } else if (os().chdir(path) != 0) {
    // Not root: the kernel follows the path as for any of this user's runs.
    error = errno;
  }
  if (error != 0) return error;
  forget_directories();  // opened again from the new root
  return 0;
}

int last_system_error() { return errno; }

}  // namespace tessaron
