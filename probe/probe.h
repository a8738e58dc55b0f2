// The probe's control flow: report, conversions, exit status.
#pragma once

#include <cstddef>

namespace tessaron {

// Exit statuses on which the installation of the windowing edition acts.
inline constexpr int EXIT_ERROR = 0;              // unreadable or not converted
inline constexpr int EXIT_WINDOWING_PRESENT = 1;  // a windowing edition is there
inline constexpr int EXIT_READY = 2;              // everything else
// A usage error: sysexits' EX_USAGE, never one of the installer's statuses.
inline constexpr int EXIT_USAGE = 64;
// A directory given with -C that cannot stand for the drive's root:
// sysexits' EX_NOINPUT.
inline constexpr int EXIT_NO_INPUT = 66;

// What an exit status means, in the word --json gives it: "error",
// "windowing-present", "ready", "usage", "no-input".
const char* exit_meaning(int status);

// Whether conversion |index| of the table ran; one that did not, after an
// earlier one failed, is "not attempted" in every printer.
inline constexpr char NOT_ATTEMPTED[] = "not attempted";
bool conversion_attempted(std::size_t index);

// Prints the report, converts the plain edition's settings when that edition
// is installed, and ends the process with the exit status. In a |dry_run|
// the targets are only checked, never written, and the plan of what would
// have been written follows the report (platform/run_mode.h).
[[noreturn]] void run_probe(bool dry_run = false);

// Ends the run with |status|; in a dry run the plan is printed first.
[[noreturn]] void end_run(int status);

}  // namespace tessaron
