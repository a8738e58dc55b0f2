// Which directory stands for the drive's root, and how the drive's files are
// shown to a person.
#pragma once

#include "platform/host.h"

namespace tessaron {

// Makes the directory |path|, as the person gave it, stand for the root of
// the default drive for the rest of the run (on Windows its drive also
// becomes the drive whose letter the conversions write, unless one was set);
// nullptr keeps the working directory. On POSIX, root run over a drive that
// is a user's becomes that user here (platform/posix/identity.h). Called once
// before anything on the drive is read. 0 on success, otherwise the host's
// error code (see host::describe_error).
int use_as_root(const char* path);

// A built-in DOS path as the drive shows it: on POSIX relative to the root,
// with slashes ("QVR/EZUSEROP.LD4"); on Windows as it is.
void shown_path(const char* dos_path, char (&out)[host::PATH_SIZE]);

// A built-in DOS path as the drive shows it, in the spelling found on the
// drive: where a lookup ignores case on a disk that keeps it (POSIX), each
// part as the drive spells it, and the built-in spelling only for a part
// that is not there; elsewhere as shown_path gives it. The name that every
// printer gives a file the run reads. A host's primitive (each host's
// drive.cc).
void found_path(const char* dos_path, char (&out)[host::PATH_SIZE]);

}  // namespace tessaron
