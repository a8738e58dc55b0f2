// Starting a program in a drive the way a person or an installer would, with
// what the tests vary: the user and groups it runs as, a file-size limit, and
// waiting for it or signalling it while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_drive.h"

namespace tessaron::testing {

struct spawn_options {
  bool as_user = false;  // run as |uid| and |gid| with |groups| (needs root)
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1 for none
  bool core_dumps = false;  // as far as the hard limit allows; else none
  int ignored_signal = 0;   // a signal ignored from the start (as nohup does)
  int umask = 022;          // the file mode creation mask it starts with
  int descriptor_3 = -1;    // a descriptor it inherits as 3 (as root's file)
  bool hide_proc = false;   // an empty /proc, in a mount namespace of its own
};

// A program started with standard output and error going to files.
class spawned {
 public:
  spawned(const temp_drive& drive, const std::vector<std::string>& command,
          const spawn_options& options = {});
  ~spawned();
  spawned(const spawned&) = delete;
  spawned& operator=(const spawned&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the program to end; afterwards status() and signal() tell how.
  void wait();
  int status() const { return status_; }  // the exit status, or -1
  int signal() const { return signal_; }  // the signal that ended it, or 0
  std::string out() const;
  std::string err() const;

 private:
  temp_drive output_;
  pid_t pid_ = -1;
  int status_ = -1;
  int signal_ = 0;
};

// The regular files in |relative| named like a temporary file of the probe.
std::vector<std::string> temporaries_in(const temp_drive& drive,
                                        const std::string& relative);

}  // namespace tessaron::testing
