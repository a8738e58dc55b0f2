// The words of every failure that -v reports, shared by the hosts and both
// programs: a line is "FILE: STEP: REASON", with STEP one of |steps| and
// REASON one of |reasons| or the host's own text for its error code. The
// manual pages list each of them word for word.
#pragma once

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
inline constexpr char TOO_SHORT[] = "too short";
// tessaron-inspect's own: a file of a size that its kind cannot have, and a
// file whose kind its name does not tell.
inline constexpr char WRONG_SIZE[] = "wrong size";
inline constexpr char CANNOT_TELL_KIND[] = "cannot tell the kind";
}  // namespace steps

namespace reasons {
inline constexpr char NOT_A_REGULAR_FILE[] = "not a regular file";
inline constexpr char READ_ONLY[] = "read-only attribute set";
inline constexpr char NOT_WRITABLE[] = "not writable by this user";
inline constexpr char OWNER_NOT_KEPT[] = "owner cannot be kept";
inline constexpr char NAME_TOO_LONG[] = "name too long";
// A link on the drive that neither this user nor root made: not followed.
inline constexpr char FOREIGN_LINK[] = "a link of another user, not followed";
// A link whose target is a link again: not followed further.
inline constexpr char LINK_TO_LINK[] = "a link to a link, not followed";
// The target's directory, where the temporary file would be made.
inline constexpr char DIRECTORY_NOT_WRITABLE[] =
    "directory not writable by this user";
// An existing target whose extended attributes this user may not read (a
// write-only file): they could not be kept.
inline constexpr char ATTRIBUTES_UNREADABLE[] =
    "attributes not readable by this user";
// A target that was replaced again and again while it was checked.
inline constexpr char CHANGED[] = "changed while it was checked";
inline constexpr char NO_DRIVE_LETTER[] =
    "the current directory has no drive letter";
// A source or temporary file that a link or junction puts off the drive.
inline constexpr char OFF_THE_DRIVE[] = "leads off the drive";
// The temporary file named holds a target's new content: the old target is
// gone and the new content could not take its name.
inline constexpr char NEW_CONTENT_KEPT[] =
    "the target is gone; its new content is kept here";
inline constexpr char NAME_THE_KIND[] =
    "name it with --as user-options-source|user-options|start-list-source|"
    "start-list";
inline constexpr char ENDED_EARLY[] = "the file ended early";
inline constexpr char PIPE_TOO_LONG[] =
    "more than 16 MiB from a pipe; give it as a file";
}  // namespace reasons

// The FILE of a failure to write the output that is the program's result.
inline constexpr char STANDARD_OUTPUT[] = "standard output";

}  // namespace tessaron
