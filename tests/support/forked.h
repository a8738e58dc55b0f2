// Running code of the programs in a forked child of the test, as a run from
// the drive would: standard output and standard error go to files, and the
// working directory is the drive. The code the test passes does its own
// set-up (the host seam, diagnostics, limits, the user) and then runs a
// program's entry, which ends the process.
#pragma once

#include <functional>
#include <string>

#include "tests/support/temp_drive.h"

namespace tessaron::testing {

struct forked_run {
  int status = -1;  // the exit status, or -1 when the child did not exit
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Forks; in the child, sends standard output and error to files of a scratch
// directory, enters |drive| and calls |code|, which ends the child itself (a
// child that cannot enter the drive exits with 127, one whose code returns
// with 125). Waits for the child and gives how it ended and what it printed.
// The files are opened before |code| runs, so a child that then gives up
// root still writes them.
forked_run run_forked(const temp_drive& drive,
                      const std::function<void()>& code);

}  // namespace tessaron::testing
