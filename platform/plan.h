// A dry run of the file streams: sources are read as usual, but a target is
// only checked (host::check_target) and its bytes counted; nothing is
// created, written, renamed or removed. What each target would have become
// is kept as its planned_target.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace tessaron {

void set_dry_run(bool on);
bool dry_run();

struct planned_target {
  bool started;   // create_out_file was called for it
  bool checked;   // the target may be written (check_target passed)
  bool exists;    // ... and would replace a file of that name
  bool complete;  // every byte was handed over and the file finished
  std::uint64_t size;              // bytes that would be written
  char shown[host::PATH_SIZE];     // the target as the drive shows it
};

// Where a dry run keeps what becomes of the next target that is started: the
// caller's |target|, emptied now and filled in when create_out_file starts a
// target. With none given (nullptr), a target is planned in a place of the
// streams' own, which the next target takes over.
void plan_next_target(planned_target* target);

}  // namespace tessaron
