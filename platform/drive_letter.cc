// The drive letter that the conversions write: one given by the person, or
// the default drive's.
#include "platform/drive.h"

namespace tessaron {

namespace {
int chosen_letter = -1;
}  // namespace

void set_drive_letter(int drive) {
  chosen_letter = drive >= 0 && drive < 26 ? drive : -1;
}

int drive_letter() {
  if (chosen_letter >= 0) return chosen_letter;
  int drive = default_drive();
  return drive >= 0 && drive < 26 ? drive : NO_DRIVE_LETTER;
}

}  // namespace tessaron
