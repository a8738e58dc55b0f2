// Maps a built-in DOS path ("\QVR\LBL5.LD4") onto a file beneath the
// working directory, which stands for the root of the default drive. Each
// component is looked up in its directory without regard to ASCII case: the
// exact spelling wins, and among other case variants the first in byte order.
//
// The root and each directory on the way are opened once per run, and every
// later lookup reads the entries of that open directory, so a directory
// swapped for another, or for a link, after it was opened changes nothing.
// A link in place of a directory, or of a source, is followed only when it
// belongs to this user or to root, one link deep (open_beneath). Root becomes
// the owner of the drive's directory, or of a link in its place, when that
// is another user (platform/posix/identity.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

inline constexpr std::size_t HOST_PATH_SIZE = host::PATH_SIZE;
inline constexpr std::size_t HOST_NAME_SIZE = 256;
// The most entries a DOS directory holds ("." and ".." among them), and so
// the most a case-insensitive lookup reads before it refuses the directory.
inline constexpr std::size_t DOS_DIRECTORY_ENTRIES = 65536;

struct host_path {
  char text[HOST_PATH_SIZE];       // as the drive shows it, "QVR/LBL5.LD4"
  char directory[HOST_PATH_SIZE];  // the directory part, "QVR"; "." for root
  char leaf[HOST_NAME_SIZE];       // the last component as found, "LBL5.LD4"
  int dir_fd;                      // the open directory that holds |leaf|
  const char* reason;  // on failed: a fixed reason (platform/messages.h), or
                       // nullptr when errno says why
  // What the lookup saw of |leaf| itself, so that the caller need not look
  // again at once: 1, |status| is its status; 0, no such entry (ENOENT);
  // -1, not looked at.
  int looked;
  struct stat status;
};

enum class lookup_result {
  found,    // every component exists, spelled as |text| has it
  missing,  // a component, or a directory on the way, does not exist
  failed,   // the host could not tell, or may not go on (reason or errno)
};

// With |new_leaf|, a last component that does not exist resolves to its
// built-in spelling inside the directory that was found, and counts as found.
// A lookup that failed fails the same way, with the same errno, each time the
// same path is resolved again in the run; without |new_leaf| (the sources,
// which the probe never makes or removes) the last one that did not fail is
// given again as it was, without looking again.
//
// A directory is listed (for a name in another case, or by
// for_each_listed) once a run: its short names, those a DOS name can be, are
// kept for the rest of the run, unless there are more than LISTED_NAMES of
// them. A name made or removed by someone else meanwhile is seen by the next
// run, as it would be had it come just after the listing; the probe's own
// names are found by their exact spelling, which is always looked at first.
lookup_result resolve_dos_path(const char* dos_path, host_path& out,
                               bool new_leaf);

// The most short names (of at most LISTED_NAME_SIZE - 1 bytes) that the
// run's listing of a directory keeps; a directory of more is listed anew
// each time.
inline constexpr int LISTED_NAMES = 128;
inline constexpr std::size_t LISTED_NAME_SIZE = 13;

// Calls |each| with every short name of the open directory |dir_fd| from
// the run's listing of it (taking it now if none was taken), and gives
// true; false, having called nothing, where no whole listing can be kept:
// a directory that the lookup did not open, one of more short names than
// fit, or one whose listing failed.
using listed_visitor = void (*)(const char* name, void* context);
bool for_each_listed(int dir_fd, listed_visitor each, void* context);

// Whether the open directory |dir_fd| lies on a FAT file system (msdos,
// vfat): asked of the kernel once for each directory the lookup holds.
bool directory_on_fat(int dir_fd);

// Closes the directories opened so far and forgets every lookup: the next
// lookup starts again from the working directory.
void forget_directories();

// Opens |name| in the directory |dir_fd| with |flags| (O_CLOEXEC and
// O_NOFOLLOW are added), after looking at it as itself: without O_DIRECTORY
// only a regular file is opened (through the descriptor it was looked at by),
// never a device, and not another user's file that has more than one link;
// in root's own run, no file of another user's and none of more than one
// name. Where /proc cannot reopen the descriptor, a run that began as root
// refuses the file; any other run opens it by name, and it must be the file
// looked at.
// A link there is followed only when it belongs to this user or to root, and
// only when no component of its text, nor what it names, is a link again;
// otherwise -1, with |reason| set (platform/messages.h). Any other failure
// gives -1 with errno, and leaves |reason| alone.
int open_beneath(int dir_fd, const char* name, int flags, const char*& reason);

// The user the run is (its effective user id), from the first lookup of a
// run on: what the kernel said then, or the drive's user root became.
uid_t run_user();

// The status of the regular file that open_beneath or open_regular last
// opened, as it was looked at.
const struct stat& last_opened();

// Opens |name| in |dir_fd| as open_beneath does, but never through a link: a
// link there is not a regular file. |status| is the opened file's.
int open_regular(int dir_fd, const char* name, int flags, struct stat& status,
                 const char*& reason);

}  // namespace tessaron
