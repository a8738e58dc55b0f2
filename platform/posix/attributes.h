// What a replacement takes over from the file it replaces beyond owner and
// mode: every extended attribute (user attributes, POSIX ACLs, security
// labels, Samba's DOS attributes); and the DOS read-only attribute that a
// Samba server keeps among them.
#pragma once

namespace tessaron {

// Copies every extended attribute of the file |target| onto the file |fd|.
// False, after reporting why for |shown|, when one cannot be kept.
bool copy_attributes(int fd, const char* target, const char* shown);

// Whether Samba's user.DOSATTRIB of |target| has the read-only attribute; a
// value that is not Samba's record is ignored. False, reported for |shown|,
// when the attribute cannot be read.
bool samba_read_only(const char* target, const char* shown, bool& read_only);

}  // namespace tessaron
