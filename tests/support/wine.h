// Runs the Windows build of the probe under Wine, in a Wine prefix of the
// build's own, with a scratch drive mapped as drive D and made the current
// drive.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_drive.h"

namespace tessaron::testing {

struct wine_setup {
  std::string wine;    // the wine64 program
  std::string prefix;  // made on first use
  std::string exe;     // the probe's .exe
};

// Runs |setup.exe| under Wine with |drive| as the current drive D, its
// output on a pipe or (|on_terminal|) on a pseudo-terminal, which Wine makes
// a console.
run_result run_under_wine(const wine_setup& setup, const temp_drive& drive,
                          const std::vector<std::string>& arguments = {},
                          bool on_terminal = false);

// Runs a Windows command (such as "attrib") in the same prefix, on |drive|.
run_result run_wine_command(const wine_setup& setup, const temp_drive& drive,
                            const std::vector<std::string>& command);

// run_in for a program under Wine, started again (up to three times in all)
// when Wine itself says it could not start it, which it now and then does
// under load; a run that started is never repeated.
run_result run_in_wine(const temp_drive& drive, const std::string& wine,
                       bool on_terminal,
                       const std::vector<std::string>& command);

}  // namespace tessaron::testing
