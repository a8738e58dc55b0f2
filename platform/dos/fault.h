// The test build of the DOS host (TPFAULT.EXE): the first argument, K, makes
// the K-th INT 21h call of the run fail, as a disk error failed by the
// critical-error handler does (error 83); K = 0 fails none. A run that never
// reaches its K-th call ends with FAULT_NOT_REACHED instead of its own
// status, so that a harness knows when it has made every call of a run fail
// once. With "B" before K ("B12"), the K-th call is not made to fail but
// Ctrl-C comes just before it: INT 23h is raised, as DOS raises it when it
// sees Ctrl-C during a call. "K*N" makes N calls from the K-th on fail
// ("12*2": the 12th and the 13th). "W" instead of K makes every write to a
// file report all its bytes written while none reach the file, as a DOS
// that miscounts might; "S" makes function 36h answer with nothing useful
// (no cluster size, no clusters), as a network drive may.
//
// With ",FILE" after them ("12*2,D:\OUT\CALLS.TXT"), every call through the
// table is also logged in memory, and the log is written to FILE when the
// program ends (through the real calls, after the run, so that the log
// changes neither which call is the K-th nor anything on the drive under
// test). One line per call, numbers in decimal:
//
//   N FUNCTION ARGUMENT... = ERROR RESULT...
//
// N counts the calls from 1, as K does; FUNCTION is the function number in
// hex (3D, 4300, 4301, ...); the arguments are those the tests look at
// (paths as they are, handles, sizes, modes, attributes, the vector's
// number); ERROR is 0 or the DOS error code, "break" where Ctrl-C came before
// the call; the results follow only a call that succeeded (the handle opened,
// the bytes moved, the attributes). Then "stack BYTES", how much of the
// stack the run used (of the 8 KB that TPFAULT.EXE keeps, as TPROBE.EXE
// does), and last "end STATUS", the status the program ends with;
// "full" before them says that the log ran out of room and lost calls.
#pragma once

namespace tessaron::dos {

inline constexpr int FAULT_NOT_REACHED = 99;

// Takes K, N and the log's file from argv[1], shifts the other arguments
// down and puts the failing table in place; gives the new argc.
int take_fault_argument(int argc, char** argv);

}  // namespace tessaron::dos
