// The default drive: which drive it is, and the letter the conversions
// write for it (the existence test is in platform/host.h).
// Built-in paths start at the drive's root with a backslash, carry no drive
// letter, and are matched without regard to case, as DOS matches them.
#pragma once

#include "platform/host.h"

namespace tessaron {

// What default_drive() gives when the current directory has no drive letter
// (a network path such as \\server\share on Windows).
inline constexpr int NO_DRIVE_LETTER = -1;

// The current default drive: 0 for A, 1 for B, 2 for C, and so on; or
// NO_DRIVE_LETTER.
int default_drive();

// The letter that the conversions write for the drive, as a number (0 for
// A): the one given by set_drive_letter, else the default drive's, and
// NO_DRIVE_LETTER when the host's default drive has none.
int drive_letter();

// Sets the drive letter (0 for A to 25 for Z) that drive_letter gives; -1
// goes back to the default drive's.
void set_drive_letter(int drive);

}  // namespace tessaron
