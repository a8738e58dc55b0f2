// Probes on one machine take turns, directory by directory, at the steps
// that could disturb another: checking a target and removing leftovers, and
// putting a target in place. A turn is a named mutex that the probes of every
// logon share; without one (no name, a failed wait) the probe goes on alone.
#pragma once

#include <windows.h>

namespace tessaron {

// Holds the turn of the built-in DOS directory |directory| while it lives.
class directory_turn {
 public:
  explicit directory_turn(const char* directory);
  ~directory_turn();
  directory_turn(const directory_turn&) = delete;
  directory_turn& operator=(const directory_turn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace tessaron
