// The table of DOS services of the test build that makes them fail
// (platform/dos/fault.cc), which starts out holding the real calls
// (platform/dos/real_calls.h).
#include "platform/dos/calls.h"

namespace tessaron::dos {

#ifdef TESSARON_DOS_FAULTS
calls int21_table = real::REAL_CALLS;
#endif

}  // namespace tessaron::dos
