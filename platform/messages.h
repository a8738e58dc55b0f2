// The words of every failure that -v reports, shared by the hosts and both
// programs: a line is "FILE: STEP: REASON", with STEP one of |steps| and
// REASON one of |reasons| or the host's own text for its error code. The
// manual pages list each of them word for word.
#pragma once

#include "platform/host.h"

namespace tessaron {

namespace steps {
inline constexpr char CANNOT_OPEN[] = "cannot open";
inline constexpr char CANNOT_READ[] = "cannot read";
inline constexpr char CANNOT_LOOK_UP[] = "cannot look up";
inline constexpr char CANNOT_CREATE[] = "cannot create";
inline constexpr char CANNOT_REPLACE[] = "cannot replace";
inline constexpr char CANNOT_WRITE[] = "cannot write";
inline constexpr char CANNOT_SYNC[] = "cannot sync";
inline constexpr char CANNOT_REMOVE[] = "cannot remove";
// A replaced target that -b was to keep under its backup name.
inline constexpr char CANNOT_BACKUP[] = "cannot keep backup";
inline constexpr char TOO_SHORT[] = "too short";
// tessaron-inspect's own: a file of a size that its kind cannot have, and a
// file whose kind its name does not tell.
inline constexpr char WRONG_SIZE[] = "wrong size";
inline constexpr char CANNOT_TELL_KIND[] = "cannot tell the kind";
// A version file that holds no edition code.
inline constexpr char NO_EDITION_CODE[] = "no edition code";
// A drive (the directory that stands for its root) without version files.
inline constexpr char NO_VERSION_FILE[] = "no version file";
// The directory given with -C, which cannot stand for the drive's root.
inline constexpr char CANNOT_USE_DIRECTORY[] = "cannot use directory";
}  // namespace steps

namespace reasons {
inline constexpr char NOT_A_REGULAR_FILE[] = "not a regular file";
inline constexpr char READ_ONLY[] = "read-only attribute set";
inline constexpr char NOT_WRITABLE[] = "not writable by this user";
// DOS's word for the same refusal: DOS has no users.
inline constexpr char ACCESS_DENIED[] = "access denied";
inline constexpr char OWNER_NOT_KEPT[] = "owner cannot be kept";
// A target of another user than the one the probe runs as, by number (a
// static program cannot trust the system's user database for a name).
inline constexpr char OWNED_BY_ANOTHER[] = "belongs to uid %s, not to this user";
inline constexpr char NAME_TOO_LONG[] = "name too long";
// A link on the drive that neither this user nor root made: not followed.
inline constexpr char FOREIGN_LINK[] = "a link of another user, not followed";
// A link whose text runs through a link, or names one: not followed further.
inline constexpr char LINK_TO_LINK[] = "a link to a link, not followed";
// A source that is another user's file, linked in under more than one name.
inline constexpr char FOREIGN_HARD_LINK[] =
    "a hard link to another user's file, not opened";
// In root's own run, a source that another user owns: its bytes could be
// theirs, or lead the drive's user to root's.
inline constexpr char FOREIGN_SOURCE[] =
    "belongs to another user, not read in root's run";
// A file that was looked at and cannot be opened through that same
// descriptor (no /proc): in a run that began as root, not opened by name.
inline constexpr char NOT_REOPENED[] =
    "cannot be reopened as the file looked at (no /proc), not opened";
// A source whose conversion would be larger than a file on a DOS drive.
inline constexpr char TOO_LARGE_FOR_DOS[] =
    "its conversion would exceed 4 GiB - 1 bytes, more than DOS holds";
// A directory with more entries than a DOS directory can hold.
inline constexpr char TOO_MANY_ENTRIES[] =
    "more than 65536 entries, no DOS directory";
// The target's directory, where the temporary file would be made.
inline constexpr char DIRECTORY_NOT_WRITABLE[] =
    "directory not writable by this user";
// An existing target whose extended attributes this user may not read (a
// write-only file): they could not be kept.
inline constexpr char ATTRIBUTES_UNREADABLE[] =
    "attributes not readable by this user";
// A target that was replaced again and again while it was checked.
inline constexpr char CHANGED[] = "changed while it was checked";
// An existing target whose bytes changed while they were compared with the
// new content.
inline constexpr char CHANGED_WHILE_READ[] = "changed while it was read";
inline constexpr char NO_DRIVE_LETTER[] =
    "the current directory has no drive letter";
// A source or temporary file that a link or junction puts off the drive.
inline constexpr char OFF_THE_DRIVE[] = "leads off the drive";
// A source that is also found under another name (a hard link), which may
// lie in a directory the drive's user cannot read.
inline constexpr char MORE_THAN_ONE_NAME[] = "has more than one name, not read";
// The temporary file named holds a target's new content: the old target is
// gone and the new content could not take its name.
inline constexpr char NEW_CONTENT_KEPT[] =
    "the target is gone; its new content is kept here";
inline constexpr char NAME_THE_KIND[] =
    "name it with --as user-options-source|user-options|start-list-source|"
    "start-list";
inline constexpr char ENDED_EARLY[] = "the file ended early";
inline constexpr char ENDS_BEFORE_LINE_3[] =
    "the file ends before its third line";
inline constexpr char NO_CODE_ON_LINE_3[] =
    "its third line does not begin with a code";
inline constexpr char CODE_0_ON_LINE_3[] = "its third line holds the code 0";
// Filled in with the two version files' paths as the drive shows them.
inline constexpr char NEITHER_VERSION_FILE[] = "neither %s nor %s is there";
}  // namespace reasons

// What -v says of a file that the run changed: "FILE: created, 221 bytes",
// "FILE: replaced, 221 bytes", "removed a leftover: FILE"; and of one it
// kept or left alone (-b, a target already converted), as "FILE: TEXT".
namespace changes {
inline constexpr char CREATED[] = "created";
inline constexpr char REPLACED[] = "replaced";
inline constexpr char REMOVED_LEFTOVER[] = "removed a leftover";
inline constexpr char BACKUP_KEPT[] = "kept: the replaced target as it was";
inline constexpr char BACKUP_LEFT[] =
    "left as it is: an earlier backup (remove it to keep a fresh one)";
inline constexpr char UNCHANGED[] =
    "unchanged: it holds the new content already";
// A source's trailing piece, fewer bytes than a record.
inline constexpr char DROPPED[] = "dropped a trailing piece";
}  // namespace changes

// The FILE of a failure to write the output that is the program's result.
inline constexpr char STANDARD_OUTPUT[] = "standard output";

// What both programs print for --help and --version besides their own
// lines; printed only whole, by print_code_text (platform/console.h).
namespace notices {
TESSARON_IN_CODE inline constexpr char REPORT_BUGS[] =
    "Report bugs to the issue tracker of tessaron-probe.\n";
TESSARON_IN_CODE inline constexpr char COPYRIGHT[] =
    "Copyright (C) 2026 Tessaron maintainers. All rights reserved.\n"
    "Distributed by the Tessaron maintainers for the installation of the\n"
    "windowing edition of Tessaron, under the terms of use and redistribution\n"
    "under which Tessaron itself was received.\n";
}  // namespace notices

}  // namespace tessaron
