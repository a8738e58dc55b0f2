// The test build of the DOS host (TPFAULT.COM): the first argument, K, makes
// the K-th INT 21h call of the run fail, as a disk error failed by the
// critical-error handler does (error 83). A run that never reaches its K-th
// call ends with FAULT_NOT_REACHED instead of its own status, so that a
// harness knows when it has made every call of a run fail once. With "B"
// before K ("B12"), the K-th call is not made to fail but Ctrl-C comes just
// before it: INT 23h is raised, as DOS raises it when it sees Ctrl-C during a
// call. "K*N" makes N calls from the K-th on fail ("12*2": the 12th and the
// 13th). A file named after a comma ("12,D:\OUT\E1.TXT", a new file) takes
// what the probe writes to standard error, which DOS cannot redirect. "W"
// instead of K makes every write to a file report all its bytes written
// while none reach the file, as a DOS that miscounts might; "S" makes
// function 36h answer with nothing useful (no cluster size, no clusters), as
// a network drive may.
#pragma once

namespace tessaron::dos {

inline constexpr int FAULT_NOT_REACHED = 99;

// Takes K from argv[1], shifts the other arguments down and puts the failing
// table in place; gives the new argc.
int take_fault_argument(int argc, char** argv);

}  // namespace tessaron::dos
