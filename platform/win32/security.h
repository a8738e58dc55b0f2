// The security descriptors that the Windows host gives what it creates. A
// temporary file that will replace a target is given no access wider than
// the target's while its content is written: the target's own DACL, or its
// owner's alone when that cannot be read. The turn's mutex may be waited on
// by every user's probe.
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
// |target|: ERROR_SUCCESS, or the error when not even the owner's alone
// could be made.
DWORD no_wider_than(const wchar_t* target, file_security& out);

// For a named mutex that any user's probe may open, wait for and release.
SECURITY_ATTRIBUTES* turn_security();

}  // namespace tessaron
