// What a replacement takes over from the file it replaces beyond its owner:
// exactly the extended attributes the old file has, as far as this user can
// see them (user attributes, POSIX ACLs, security labels, Samba's DOS
// attributes; trusted.* only when root), never a capability; its mode, with
// set-ID bits only as this user's write would keep them; and the DOS
// read-only attribute that a Samba server keeps among them. Both files are
// open descriptors: no name is resolved here.
#pragma once

#include <sys/stat.h>

namespace tessaron {

// Copies every extended attribute of the open file |from| onto the open file
// |fd|, leaving alone those it holds already with the same value, except
// security.capability; then removes from |fd| the access ACL and every user.*
// and trusted.* attribute that |from| lacks (a directory's default ACL, say).
// security.* attributes the kernel gave |fd| stay. False, after reporting
// why for |shown|, when one cannot be kept or removed.
bool copy_attributes(int fd, int from, const char* shown);

// The permission bits for the replacement of the file |old|: its own, but
// set-user-ID, and set-group-ID with group execute, only when the probe runs
// as root (whose write keeps them, as the kernel's rule for a write has it);
// another user's write clears them. Set-group-ID without group execute stays
// only when this user is in the file's group, as only then could they set it.
mode_t replacement_mode(const struct stat& old);

// Whether Samba's user.DOSATTRIB of the open file |fd| has the read-only
// attribute; a value that is not Samba's record is ignored. False, reported
// for |shown| with |step|, when the attribute cannot be read.
bool samba_read_only(int fd, const char* shown, const char* step,
                     bool& read_only);

}  // namespace tessaron
