// The stable error codes: the list, the fixed reasons and steps they stand
// for, and each host's error numbers.
#include "platform/error_codes.h"

#include <cstring>

#include "platform/events.h"
#include "platform/host.h"
#include "platform/messages.h"

#if !TESSARON_DOS_LIKE
#include <cerrno>
#endif

namespace tessaron {

namespace {

// The meanings are for the manual pages and the programs that show them.
#define MEANING(text) text

constexpr error_code_entry LIST[] = {
    // A file's size, or what it holds.
    {"too-short", MEANING("the file holds fewer bytes than its kind's record")},
    {"wrong-size", MEANING("the file's size is none its kind can have")},
    {"ended-early", MEANING("the file ended before the bytes its size promised")},
    {"unknown-kind", MEANING("the file's name tells no kind, and --as gave none")},
    {"no-line-3", MEANING("a version file ends before its third line")},
    {"no-code", MEANING("a version file's third line does not begin with a code")},
    {"code-0", MEANING("a version file's third line holds the code 0")},
    {"no-version-file", MEANING("the drive holds neither version file")},
    // What the file is, and who may use it.
    {"not-found", MEANING("the file, or a directory on its path, is not there")},
    {"not-a-regular-file", MEANING("a directory, device, FIFO or the like")},
    {"access-denied", MEANING("the system refused this user")},
    {"read-only", MEANING("the file has the read-only attribute")},
    {"not-writable", MEANING("this user may not write the file")},
    {"directory-not-writable", MEANING("this user may not write the file's directory")},
    {"attributes-unreadable", MEANING("this user may not read the file's attributes")},
    {"owner-not-kept", MEANING("the replacement could not keep the file's owner")},
    {"owned-by-another", MEANING("the file belongs to another user")},
    {"foreign-link", MEANING("a link of another user, not followed")},
    {"link-to-link", MEANING("a link to a link, not followed")},
    {"link-loop", MEANING("too many links on the path")},
    {"off-the-drive", MEANING("a link or junction leads off the drive")},
    {"more-than-one-name", MEANING("a source with more than one name, not read")},
    {"foreign-hard-link", MEANING("a hard link to another user's file, not opened")},
    {"not-reopened", MEANING("not reopened as the file looked at (no /proc)")},
    {"name-too-long", MEANING("a name longer than the host allows")},
    {"too-many-entries", MEANING("a directory with more entries than DOS can hold")},
    {"no-drive-letter", MEANING("the current directory has no drive letter")},
    {"changed", MEANING("the file changed while it was checked")},
    {"new-content-kept",
     MEANING("the target is gone; its new content is kept in the temporary file")},
    {"in-use", MEANING("another program holds the file (sharing or lock violation)")},
    {"exists", MEANING("a file of that name is there already")},
    // The drive and the system.
    {"disk-full", MEANING("no space left on the drive")},
    {"write-protected", MEANING("the drive or file system is read-only")},
    {"io-error", MEANING("the drive could not be read or written")},
    {"too-large", MEANING("the file is or would be larger than allowed")},
    {"no-device", MEANING("no such drive or device, or it is not ready")},
    {"too-many-open-files", MEANING("the system has no handle left")},
    {"no-memory", MEANING("the system has no memory left")},
    {"broken-pipe", MEANING("the reader of a pipe went away")},
    {"interrupted", MEANING("a signal interrupted the call")},
    {"invalid", MEANING("the system rejected a name or an argument")},
    {"not-supported", MEANING("the file system cannot do it")},
    {"cross-device", MEANING("a rename across drives")},
    // The command line.
    {"usage",
     MEANING("the command line is wrong: an unknown option, a missing value")},
    // Anything else.
    {"system-error", MEANING("an error of the system that no other code names")},
    {"failed", MEANING("a failure that no other code names")},
};
}  // namespace
#undef MEANING
const error_code_entry* const ERROR_CODES = LIST;
const std::size_t ERROR_CODE_COUNT = sizeof LIST / sizeof LIST[0];

namespace {

struct text_code {
  const char* text;
  const char* code;
};

// Each fixed reason of platform/messages.h.
constexpr text_code REASON_CODES[] = {
    {reasons::NOT_A_REGULAR_FILE, "not-a-regular-file"},
    {reasons::READ_ONLY, "read-only"},
    {reasons::NOT_WRITABLE, "not-writable"},
    {reasons::ACCESS_DENIED, "access-denied"},
    {reasons::OWNER_NOT_KEPT, "owner-not-kept"},
#if !TESSARON_DOS_LIKE  // POSIX's own
    {reasons::OWNED_BY_ANOTHER, "owned-by-another"},
    {reasons::FOREIGN_HARD_LINK, "foreign-hard-link"},
    {reasons::FOREIGN_SOURCE, "owned-by-another"},
    {reasons::NOT_REOPENED, "not-reopened"},
    {reasons::TOO_MANY_ENTRIES, "too-many-entries"},
#endif
    {reasons::NAME_TOO_LONG, "name-too-long"},
    {reasons::FOREIGN_LINK, "foreign-link"},
    {reasons::LINK_TO_LINK, "link-to-link"},
    {reasons::DIRECTORY_NOT_WRITABLE, "directory-not-writable"},
    {reasons::ATTRIBUTES_UNREADABLE, "attributes-unreadable"},
    {reasons::CHANGED, "changed"},
    {reasons::CHANGED_WHILE_READ, "changed"},
    {reasons::NO_DRIVE_LETTER, "no-drive-letter"},
    {reasons::OFF_THE_DRIVE, "off-the-drive"},
    {reasons::MORE_THAN_ONE_NAME, "more-than-one-name"},  // Windows' own
#ifndef TESSARON_HOST_DOS  // POSIX's and Windows'
    {reasons::TOO_LARGE_FOR_DOS, "too-large"},
#endif
    {reasons::NEW_CONTENT_KEPT, "new-content-kept"},
    {reasons::NAME_THE_KIND, "unknown-kind"},
    {reasons::ENDED_EARLY, "ended-early"},
    {reasons::ENDS_BEFORE_LINE_3, "no-line-3"},
    {reasons::NO_CODE_ON_LINE_3, "no-code"},
    {reasons::CODE_0_ON_LINE_3, "code-0"},
    // Filled in with the names before it is said; its step gives the code.
    {reasons::NEITHER_VERSION_FILE, "no-version-file"},
};

// The steps that are the cause themselves, whatever the reason says.
constexpr text_code STEP_CODES[] = {
    {steps::TOO_SHORT, "too-short"},
    {steps::WRONG_SIZE, "wrong-size"},
    {steps::CANNOT_TELL_KIND, "unknown-kind"},
    {steps::NO_VERSION_FILE, "no-version-file"},
};

struct number_code {
  int error;
  const char* code;
};

#if TESSARON_DOS_LIKE
// Windows' system error codes; those up to 88 are DOS's error codes too,
// with the same numbers and meanings.
constexpr number_code HOST_CODES[] = {
    {1, "invalid"},               // invalid function
    {2, "not-found"},             // file not found
    {3, "not-found"},             // path not found
    {4, "too-many-open-files"},
    {5, "access-denied"},
    {6, "invalid"},               // invalid handle
    {8, "no-memory"},
    {14, "no-memory"},            // ERROR_OUTOFMEMORY
    {15, "no-device"},            // invalid drive
    {17, "cross-device"},         // ERROR_NOT_SAME_DEVICE
    {19, "write-protected"},
    {21, "no-device"},            // drive not ready
    {23, "io-error"},             // data error (CRC)
    {25, "io-error"},             // seek error
    {27, "io-error"},             // sector not found
    {29, "io-error"},             // write fault
    {30, "io-error"},             // read fault
    {31, "io-error"},             // general failure
    {32, "in-use"},               // sharing violation
    {33, "in-use"},               // lock violation
    {39, "disk-full"},
    {50, "not-supported"},
    {80, "exists"},               // file exists
    {82, "access-denied"},        // cannot make directory entry
    {83, "io-error"},             // fail on INT 24h
    {87, "invalid"},              // ERROR_INVALID_PARAMETER
    // Windows' own, which DOS never gives.
    {109, "broken-pipe"},         // ERROR_BROKEN_PIPE
    {112, "disk-full"},           // ERROR_DISK_FULL
    {123, "invalid"},             // ERROR_INVALID_NAME
    {145, "exists"},              // ERROR_DIR_NOT_EMPTY
    {161, "invalid"},             // ERROR_BAD_PATHNAME
    {183, "exists"},              // ERROR_ALREADY_EXISTS
    {206, "name-too-long"},       // ERROR_FILENAME_EXCED_RANGE; on DOS ours
    {223, "too-large"},           // ERROR_FILE_TOO_LARGE
    {232, "broken-pipe"},         // ERROR_NO_DATA
    {267, "not-found"},           // ERROR_DIRECTORY: a file on the path
    {1117, "io-error"},           // ERROR_IO_DEVICE
    {1175, "in-use"},             // ERROR_UNABLE_TO_REMOVE_REPLACED
    {1176, "in-use"},             // ERROR_UNABLE_TO_MOVE_REPLACEMENT
    {1921, "link-loop"},          // ERROR_CANT_RESOLVE_FILENAME
};
#else
constexpr number_code HOST_CODES[] = {
    {ENOENT, "not-found"},
    {ENOTDIR, "not-found"},
    {EACCES, "access-denied"},
    {EPERM, "access-denied"},
    {EISDIR, "not-a-regular-file"},
    {ENXIO, "no-device"},
    {ENODEV, "no-device"},
    {ENOSPC, "disk-full"},
    {EDQUOT, "disk-full"},
    {EROFS, "write-protected"},
    {EIO, "io-error"},
    {EFBIG, "too-large"},
    {ENAMETOOLONG, "name-too-long"},
    {ELOOP, "link-loop"},
    {EBUSY, "in-use"},
    {ETXTBSY, "in-use"},
    {EWOULDBLOCK, "in-use"},
    {EEXIST, "exists"},
    {ENOTEMPTY, "exists"},
    {EMFILE, "too-many-open-files"},
    {ENFILE, "too-many-open-files"},
    {ENOMEM, "no-memory"},
    {EPIPE, "broken-pipe"},
    {EINTR, "interrupted"},
    {EINVAL, "invalid"},
    {EBADF, "invalid"},
    {EOPNOTSUPP, "not-supported"},
    {EXDEV, "cross-device"},
};
#endif

// The errors that mean "not there" (means_absent).
#if TESSARON_DOS_LIKE
constexpr int ABSENT[] = {
    2,    // file not found
    3,    // path not found: a directory on the path missing, or a file
    267,  // ERROR_DIRECTORY, Windows' own: a file where a directory of the
          // path should be, which DOS gives as path not found
};
#else
constexpr int ABSENT[] = {
    ENOENT,
    ENOTDIR,  // a file where a directory of the path should be
};
#endif

constexpr bool same(const char* a, const char* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

constexpr bool listed(const char* code) {
  for (const error_code_entry& entry : LIST)
    if (same(entry.code, code)) return true;
  return false;
}

template <typename T, std::size_t N>
constexpr bool all_listed(const T (&table)[N]) {
  for (const T& entry : table)
    if (!listed(entry.code)) return false;
  return true;
}

// Every code a failure or a wrong command line can get is in the list, and
// the list names each once.
static_assert(all_listed(REASON_CODES) && all_listed(STEP_CODES) &&
              all_listed(HOST_CODES) && listed("failed") &&
              listed("system-error") && listed("usage"));
constexpr bool each_once() {
  for (std::size_t i = 0; i < sizeof LIST / sizeof LIST[0]; ++i)
    for (std::size_t j = i + 1; j < sizeof LIST / sizeof LIST[0]; ++j)
      if (same(LIST[i].code, LIST[j].code)) return false;
  return true;
}
static_assert(each_once());

// Whether |reason| is |text|, where a "%s" of |text| stands for the
// characters put in its place (a user's number, say); past the first "%s"
// the rest must end |reason|.
bool is_reason(const char* reason, const char* text) {
  for (; *text != 0; ++reason, ++text) {
    if (text[0] == '%' && text[1] == 's') {
      const char* rest = text + 2;
      std::size_t tail = std::strlen(rest);
      std::size_t length = std::strlen(reason);
      return length >= tail && std::strcmp(reason + length - tail, rest) == 0;
    }
    if (*reason != *text) return false;
  }
  return *reason == 0;
}

}  // namespace

const char* error_code(const char* step, const char* reason) {
  for (const text_code& entry : REASON_CODES)
    if (reason != nullptr && is_reason(reason, entry.text)) return entry.code;
  for (const text_code& entry : STEP_CODES)
    if (step != nullptr && std::strcmp(step, entry.text) == 0)
      return entry.code;
  return "failed";
}

const char* system_error_code(int error) {
  for (const number_code& entry : HOST_CODES)
    if (entry.error == error) return entry.code;
  return "system-error";
}

bool means_absent(int error) {
  for (int absent : ABSENT)
    if (absent == error) return true;
  return false;
}

const char* failure_code(const event& e) {
  if (e.reason != nullptr || e.error == 0) return error_code(e.step, e.reason);
  return system_error_code(e.error);
}

}  // namespace tessaron
