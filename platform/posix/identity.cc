#include "platform/posix/identity.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/posix/os.h"

namespace tessaron {

namespace {

// The longest user name and number that the account files' lines are read
// for; a longer field matches nothing.
constexpr std::size_t TOKEN_SIZE = 64;
// The most groups that root hands on to a user; any beyond are not given.
constexpr int GROUPS = 256;

TESSARON_RARELY_USED char refusal[160];
bool changed_identity = false;

// The account files' lines, field by field (':'), the fields from the
// fourth on also item by item (','), as |each|(field, token, length, line
// end) with a token of at most TOKEN_SIZE - 1 bytes (a longer one has
// length TOKEN_SIZE).
struct line_scanner {
  int field = 0;
  char token[TOKEN_SIZE] = {};
  std::size_t length = 0;

  template <typename Each>
  void feed(const char* bytes, std::size_t size, Each each) {
    for (std::size_t i = 0; i < size; ++i) {
      char c = bytes[i];
      bool line_end = c == '\n';
      if (line_end || c == ':' || (c == ',' && field >= 3)) {
        token[length < TOKEN_SIZE ? length : TOKEN_SIZE - 1] = 0;
        each(field, token, length, line_end);
        length = 0;
        if (line_end) field = 0;
        else if (c == ':') ++field;
        continue;
      }
      if (length < TOKEN_SIZE - 1) token[length] = c;
      if (length < TOKEN_SIZE) ++length;
    }
  }
  template <typename Each>
  void finish(Each each) {
    if (length > 0 || field > 0) feed("\n", 1, each);
  }
};

// A decimal id of at most 32 bits, as the account files write it.
bool parse_id(const char* token, std::size_t length, unsigned& id) {
  if (length == 0 || length > 10) return false;
  unsigned long long value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    value = value * 10 + unsigned(token[i] - '0');
  }
  if (value > 0xFFFFFFFFull) return false;
  id = unsigned(value);
  return true;
}

// What the account files tell of one user.
struct account {
  uid_t user;
  bool known = false;
  char name[TOKEN_SIZE] = {};
  gid_t groups[GROUPS] = {};
  int count = 0;

  void add(gid_t group) {
    for (int i = 0; i < count; ++i)
      if (groups[i] == group) return;
    if (count < GROUPS) groups[count++] = group;
  }
};

// The first line of /etc/passwd with the user's id: its name and group.
struct passwd_reader {
  account& found;
  line_scanner lines;
  char name[TOKEN_SIZE] = {};
  bool name_fits = false;
  bool ours = false;
  unsigned group = 0;
  bool group_read = false;

  void operator()(int field, const char* token, std::size_t length,
                  bool line_end) {
    unsigned id = 0;
    if (field == 0) {
      name_fits = length > 0 && length < TOKEN_SIZE;
      if (name_fits) std::memcpy(name, token, length + 1);
    } else if (field == 2) {
      ours = parse_id(token, length, id) && id == found.user;
    } else if (field == 3) {
      group_read = parse_id(token, length, group);
    }
    if (!line_end) return;
    if (ours && name_fits && group_read && !found.known) {
      found.known = true;
      std::memcpy(found.name, name, sizeof name);
      found.add(gid_t(group));
    }
    ours = group_read = name_fits = false;
  }
  void feed(const char* bytes, std::size_t size) {
    lines.feed(bytes, size, *this);
  }
  void finish() { lines.finish(*this); }
};

// Each line of /etc/group that lists the user's name among its members.
struct group_reader {
  account& found;
  line_scanner lines;
  unsigned group = 0;
  bool group_read = false;
  bool member = false;

  void operator()(int field, const char* token, std::size_t length,
                  bool line_end) {
    if (field == 2) group_read = parse_id(token, length, group);
    if (field == 3 && length < TOKEN_SIZE &&
        std::strcmp(token, found.name) == 0)
      member = true;
    if (!line_end) return;
    if (group_read && member) found.add(gid_t(group));
    group_read = member = false;
  }
  void feed(const char* bytes, std::size_t size) {
    lines.feed(bytes, size, *this);
  }
  void finish() { lines.finish(*this); }
};

// Reads the file |path| to its end through |reader|; false when it cannot.
template <typename Reader>
bool read_account_file(const char* path, Reader& reader) {
  int fd = os().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // A read of a regular file gives less than was asked only at its end:
  // the account files of most systems are read whole in one call.
  static char block[65536];
  for (;;) {
    ssize_t got = os().read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) reader.feed(block, std::size_t(got));
    if (got == ssize_t(sizeof block)) continue;
    int error = errno;
    os().close(fd);
    errno = error;
    if (got < 0) return false;
    reader.finish();
    return true;
  }
}

int refused(const char* format, unsigned first, unsigned second) {
  std::snprintf(refusal, sizeof refusal, format, first, second);
  return EPERM;
}

}  // namespace

int become_owner_of(const struct stat& status) {
  if (status.st_uid == 0) return 0;
  TESSARON_RARELY_USED static account found;
  found = account{};
  found.user = status.st_uid;
  passwd_reader users{found, {}};
  if (!read_account_file("/etc/passwd", users)) return errno;
  if (!found.known)
    return refused("uid %u is not in /etc/passwd, its groups unknown",
                   unsigned(status.st_uid), 0);
  group_reader memberships{found, {}};
  // Without /etc/group the user's primary group is all that is known.
  if (!read_account_file("/etc/group", memberships) && errno != ENOENT)
    return errno;
  // In this order: the groups and the group only while still root, the user
  // last, which drops root for good (real, effective and saved ids alike).
  if (os().setgroups(std::size_t(found.count), found.groups) != 0) return errno;
  if (os().setgid(found.groups[0]) != 0) return errno;
  if (os().setuid(status.st_uid) != 0) return errno;
  changed_identity = true;
  return 0;
}

const char* identity_refusal() { return refusal; }

int refuse_identity(const char* format, unsigned first, unsigned second) {
  return refused(format, first, second);
}

bool began_as_root() { return changed_identity || geteuid() == 0; }

bool in_group(gid_t group) {
  if (group == getegid()) return true;
  static gid_t groups[NGROUPS_MAX];
  int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

}  // namespace tessaron
