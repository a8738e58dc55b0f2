// Whose run it is. Root works on a user's drive as that user: at the first
// directory or link on the drive's path, or at the drive's QVR, that belongs
// to a user other than root, the probe gives up root for that user and keeps
// their identity to the end, so that the kernel decides what it may read,
// follow and write, exactly as in the user's own run, and what it makes is
// theirs. A path that root owns all the way stays root's run.
#pragma once

#include <sys/stat.h>

namespace tessaron {

// Called while the probe runs as root: when |status| (of a directory or
// link met on the drive's path) belongs to another user, becomes that user:
// no
// supplementary groups (a static program cannot trust the system's group
// database), the group of |status| as its only group, then the user; each
// call checked. 0 when nothing was to change or every call succeeded;
// otherwise the error of the call that failed, after which the caller must
// not go on.
int become_owner_of(const struct stat& status);

// Whether the process belongs to group |group|.
bool in_group(gid_t group);

}  // namespace tessaron
