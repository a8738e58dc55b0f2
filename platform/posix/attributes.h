// What a replacement takes over from the file it replaces beyond owner and
// mode: every extended attribute this user can see (user attributes, POSIX
// ACLs, security labels, Samba's DOS attributes; trusted.* only when root);
// and the DOS read-only attribute that a Samba server keeps among them. Both
// files are open descriptors: no name is resolved here.
#pragma once

namespace tessaron {

// Copies every extended attribute of the open file |from| onto the open file
// |fd|, leaving alone those it holds already with the same value. False,
// after reporting why for |shown|, when one cannot be kept.
bool copy_attributes(int fd, int from, const char* shown);

// Whether Samba's user.DOSATTRIB of the open file |fd| has the read-only
// attribute; a value that is not Samba's record is ignored. False, reported
// for |shown| with |step|, when the attribute cannot be read.
bool samba_read_only(int fd, const char* shown, const char* step,
                     bool& read_only);

}  // namespace tessaron
