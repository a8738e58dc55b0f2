// The probe's control flow: report, conversions, exit status.
#pragma once

namespace tessaron {

// Exit statuses on which the installation of the windowing edition acts.
inline constexpr int EXIT_ERROR = 0;              // unreadable or not converted
inline constexpr int EXIT_WINDOWING_PRESENT = 1;  // a windowing edition is there
inline constexpr int EXIT_READY = 2;              // everything else

// Prints the report, converts the plain edition's settings when that edition
// is installed, and ends the process with the exit status. In a |dry_run|
// the targets are only checked, never written, and the plan of what would
// have been written follows the report (platform/plan.h).
[[noreturn]] void run_probe(bool dry_run = false);

// Ends the run with |status|; in a dry run the plan is printed first.
[[noreturn]] void end_run(int status);

}  // namespace tessaron
