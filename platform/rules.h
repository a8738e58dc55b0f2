// The rules of the replace procedure (platform/replace.h), over the facts
// that a host finds (platform/replace_host.h): which targets may be
// replaced, what a backup's name may hold, which files are leftovers of
// killed runs and how many a run examines. Each is stated here once, for
// every host; no host decides any of them, and the fake drive's suites
// (tests/fake_drive_test.cc) prove them for all.
#pragma once

#include "platform/replace_host.h"

namespace tessaron {

// Whether a target of |facts| (an existing one, or a new one of kind none)
// may not be written, or, with |backup|, whether no backup may be kept
// under a name of |facts|: reported for |shown| when not.
//
// A target:
//   - a file that changed at every look is not judged ("changed while it
//     was checked");
//   - only a regular file is replaced;
//   - another user's file stays theirs (named, so that whoever runs the
//     probe knows whom to ask);
//   - a file that another name may show elsewhere is not written (the host
//     looks in root's run alone);
//   - the read-only attribute is honoured, even for root;
//   - never broader than writing in place: the user must be one who could
//     open the target for writing, though a rename needs only the
//     directory;
//   - a replacement that would pass to another owner or group is not made;
//   - a file whose attributes cannot be read would lose them;
//   - the directory must take the temporary file that becomes the target.
//
// A backup's name: nothing there, and the backup is made; a file that the
// rules above would let be replaced, as far as a host looks at a backup's
// name (its kind and read-only attribute; in root's run on POSIX, its
// owner and names too), is an earlier backup, which
// stays; anything else (a directory, a read-only file, a name in another
// directory than the target's as it was looked up) stops the replacement.
bool refuse(const host::name_facts& facts, const char* shown, bool backup);

// Whether a file of |facts| under a leftover's name (platform/replace.h,
// is_leftover_name) is a leftover of a killed run: only a regular file
// without the read-only attribute, which a probe never leaves, is one; a
// running probe's (held) stays.
host::candidate_verdict judge_candidate(const host::name_facts& facts);

// How many leftovers' names one run examines in all, on every host, and so
// how long its cleaning can take, whatever someone adds meanwhile.
inline constexpr int CLEANING_CANDIDATES = 32;

}  // namespace tessaron
