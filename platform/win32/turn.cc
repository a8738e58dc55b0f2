#include "platform/win32/turn.h"

#include <cwchar>
#include <initializer_list>

#include "platform/host.h"
#include "platform/win32/names.h"
#include "platform/win32/os.h"
#include "platform/win32/root.h"
#include "platform/win32/security.h"

namespace tessaron {

namespace {

// Longer than another probe's turn takes (its longest, putting a held
// target in place, waits about a second for it). Anyone who may wait for a
// turn may also hold it, so a turn held longer costs this wait and no more:
// with two targets, four turns, twelve seconds a run at most.
constexpr DWORD TURN_WAIT = 3000;

}  // namespace

directory_turn::directory_turn(const char* directory) {
  // The name stands for the directory wherever it is seen from: through
  // another drive letter, a network path, a link; it is the held
  // directory's final path, without regard to case. A directory that
  // cannot be held has no turn: nothing is done in it.
  DWORD error;
  const char* refused;
  const held_directory* held = hold_directory(directory, error, refused);
  if (held == nullptr) return;
  unsigned long long hash = 14695981039346656037ull;
  for (const wchar_t* c = held->final; *c != 0; ++c) {
    hash ^= static_cast<unsigned long long>(upper(*c));
    hash *= 1099511628211ull;
  }
  // Probes in every logon see a Global name; where that namespace is
  // refused, the probes of one logon still take turns.
  for (const wchar_t* space : {L"Global", L"Local"}) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%ls\\tessaron-probe-%016llx", space, hash);
    mutex_ = win_os().create_mutex(turn_security(), name, 0,
                                   SYNCHRONIZE | MUTEX_MODIFY_STATE);
    if (mutex_ != nullptr) break;
  }
  if (mutex_ == nullptr) return;
  DWORD waited = win_os().wait_for_single_object(mutex_, TURN_WAIT);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    win_os().close_handle(mutex_);
    mutex_ = nullptr;
  }
}

directory_turn::~directory_turn() {
  if (mutex_ == nullptr) return;
  win_os().release_mutex(mutex_);
  win_os().close_handle(mutex_);
}

}  // namespace tessaron
