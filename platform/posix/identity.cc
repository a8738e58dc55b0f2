#include "platform/posix/identity.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/os.h"

namespace tessaron {

int become_owner_of(const struct stat& status) {
  if (status.st_uid == 0) return 0;
  // In this order: the groups and the group only while still root, the user
  // last, which drops root for good (real, effective and saved ids alike).
  if (os().setgroups(0, nullptr) != 0) return errno;
  if (os().setgid(status.st_gid) != 0) return errno;
  if (os().setuid(status.st_uid) != 0) return errno;
  return 0;
}

bool in_group(gid_t group) {
  if (group == getegid()) return true;
  static gid_t groups[NGROUPS_MAX];
  int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

}  // namespace tessaron
