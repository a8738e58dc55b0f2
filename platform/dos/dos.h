// What the parts of the DOS host share: the paths on the drive, the error of
// the call that failed last, and the end of the process.
#pragma once

#include "platform/dos/calls.h"
#include "platform/host.h"

namespace tessaron::dos {

// Function 4300h, looking past a volume label: DOSBox's FAT driver gives a
// label's attributes for a name in the root that a label and a file or
// directory share ("\QVR"), where MS-DOS gives the file's. 0 or the DOS
// error code, as the call does.
int attributes_of(const char* path, unsigned& attributes);

// What file_exists found of a name that is a file or directory, for the
// open of the same name that follows it (probe/edition.cc): the built-in
// path, its attributes, and the calls made by then (real::calls_made). With
// no INT 21h call between, nothing on DOS, which runs one program, can have
// changed them. (A folder that DOSBox mounts is also the host's, which may
// change a file at any moment: no more then than between a second look-up
// and the open that follows it.)
struct found_name {
  const char* dos_path;
  unsigned attributes;
  unsigned after;
};
extern found_name last_found;

struct find_record;

// The one record of every search (find first and next), DOS's transfer area
// from its first use on: nothing else moves the transfer area while the
// program runs, so it is set once (again only where that call failed). No
// search runs inside another.
find_record& transfer_area();

// The DOS error code of the call that failed last.
extern int last_error;

// The length of the root that use_as_root set; 0 for none.
extern std::size_t root_length;

// full_path behind a root.
const char* rooted_path(const char* dos_path, char (&out)[host::PATH_SIZE]);

// The host path of the built-in path |dos_path|: behind the root given to
// use_as_root, if any ("C:\DRIVE\QVR\LBL5.LD4"), written in |out|; else
// |dos_path| itself. Null when it does not fit (ERROR_FILENAME_TOO_LONG).
// Every call of the host names a file by it: without a root it is a scan
// for the terminator in place, no call.
inline const char* full_path(const char* dos_path,
                             char (&out)[host::PATH_SIZE]) {
  if (root_length != 0) return rooted_path(dos_path, out);
  // A terminator within the first PATH_SIZE bytes (repne scasb leaves the
  // zero flag set where it found one).
  const char* at = dos_path;
  std::size_t left = host::PATH_SIZE;
  bool found;
  asm volatile("repne scasb"
               : "+D"(at), "+c"(left), "=@ccz"(found)
               : "a"(0)
               : "memory");
  if (found) return dos_path;
  last_error = ERROR_FILENAME_TOO_LONG;
  return nullptr;
}

// Installs the handlers of INT 23h and INT 24h, keeping the old ones.
void take_interrupts();
// Puts back the handlers that take_interrupts replaced.
void give_back_interrupts();

}  // namespace tessaron::dos
