// Whose run it is. Root works on a drive as the drive's own user: root walks
// the drive's path as itself, each component opened as itself, and at the
// drive's directory (or at QVR, when the drive is root's and QVR another
// user's) gives up root for that directory's owner, and keeps their identity
// to the end, so that the kernel decides what it may read, follow and write,
// exactly as in the user's own run, and what it makes is theirs. A link of
// another user on the way is followed as that user, and the drive it leads
// to must then be theirs. A path that root owns all the way stays root's run.
#pragma once

#include <sys/stat.h>

namespace tessaron {

// Called while the probe runs as root: when |status| (of the drive's
// directory, or of a link of another user on its way) belongs to another
// user, becomes that user: the groups that the system's account files
// (/etc/passwd, /etc/group, read as they are: a static program cannot trust
// NSS) give the user, and no others, then the user; each call checked. A
// user that /etc/passwd does not name is refused (EPERM, with
// identity_refusal() saying why), since no group of theirs can be known.
// 0 when nothing was to change or every call succeeded; otherwise the error
// of the call that failed, after which the caller must not go on.
int become_owner_of(const struct stat& status);

// Why root refused to become a user (EPERM from become_owner_of or from the
// walk to the drive), or "" when it did not.
const char* identity_refusal();
// Records why the walk to the drive gave up, for identity_refusal; EPERM.
int refuse_identity(const char* format, unsigned first, unsigned second);

// Whether the run began as root (root's own, or root's become the drive's
// user): such a run opens nothing by name that it could not open through
// the descriptor it looked at.
bool began_as_root();

// Whether the process belongs to group |group|.
bool in_group(gid_t group);

}  // namespace tessaron
