// The security descriptors that the Windows host gives what it creates. A
// temporary file that will replace a target is given no access wider than
// the target's while its content is written: the target's own DACL, or its
// owner's alone when that cannot be read. The turn's mutex may be waited on
// by every user's probe. Whose links may be followed.
#pragma once

#include <windows.h>

namespace tessaron {

struct file_security {
  SECURITY_ATTRIBUTES attributes;
  alignas(8) unsigned char descriptor[8192];
  alignas(8) unsigned char acl[256];
  alignas(8) unsigned char user[256];
};

// Fills |out| for the temporary file that will replace the existing file
// open as |target| (with READ_CONTROL), from that handle: ERROR_SUCCESS, or
// the error when not even the owner's alone could be made.
DWORD no_wider_than(HANDLE target, file_security& out);

// Whether a link or junction owned by |owner| may be followed: this user's
// own, the administrators' or the system's.
bool may_follow_links_of(PSID owner);

// For a named mutex that any user's probe may open, wait for and release.
SECURITY_ATTRIBUTES* turn_security();

}  // namespace tessaron
