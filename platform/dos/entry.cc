// The C++ side of the start (start.S): the command tail as arguments, the
// static initialisers, the interrupt handlers; and the end, which puts the
// handlers back.
#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/dos/calls.h"
#include "platform/dos/dos.h"
#ifdef TESSARON_DOS_FAULTS
#include "platform/dos/fault.h"
#endif
#include "platform/host.h"
#include "platform/outcome_output.h"
#include "platform/replace.h"

extern "C" {
// The command tail as start.S copied it from the program segment prefix
// (offset 80h there): its length, at most 126 characters and a CR.
extern unsigned char dos_command_tail[128];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
void dos_critical_error();
void dos_break();
}

namespace tessaron::dos {

namespace {

constexpr std::size_t TAIL_SIZE = 127;

constexpr int MAX_ARGUMENTS = 64;
char program_name[] = "TPROBE";

vector old_break;
vector old_critical;
bool taken = false;
bool critical_taken = false;

std::uint16_t code_segment() {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

vector handler(void (*code)()) {
  return vector{std::uint16_t(reinterpret_cast<std::uintptr_t>(code)),
                code_segment()};
}

}  // namespace

// Ctrl-C's handler first and back last, so that from the first call after
// it until the end the probe's own handler is the one DOS calls.
void take_interrupts() {
  if (int21().get_vector(0x23, old_break) != 0) return;
  int21().set_vector(0x23, handler(dos_break));
  taken = true;
  if (int21().get_vector(0x24, old_critical) != 0) return;
  int21().set_vector(0x24, handler(dos_critical_error));
  critical_taken = true;
}

void give_back_interrupts() {
  if (critical_taken) int21().set_vector(0x24, old_critical);
  critical_taken = false;
  if (taken) int21().set_vector(0x23, old_break);
  taken = false;
}

}  // namespace tessaron::dos

extern "C" {

char* dos_argv[tessaron::dos::MAX_ARGUMENTS + 1];

// Splits the command tail into arguments at spaces and tabs; a double
// quote starts or ends a part of an argument that keeps its spaces. Gives
// the number of arguments, the program's name counted. The arguments are
// written over the tail itself, from its first byte (its length, read
// first): each byte goes below the one being read, since an argument's
// terminator takes the place of at least the one separator or quote before
// it, or of the length.
int dos_start() {
  using namespace tessaron::dos;
  const unsigned char* tail = dos_command_tail;
  char* arguments = reinterpret_cast<char*>(dos_command_tail);
  std::size_t length = tail[0] < TAIL_SIZE ? tail[0] : TAIL_SIZE - 1;
  int argc = 0;
  dos_argv[argc++] = program_name;
  std::size_t at = 0;
  std::size_t i = 1;
  while (i <= length && tail[i] != '\r' && argc < MAX_ARGUMENTS) {
    if (tail[i] == ' ' || tail[i] == '\t') {
      ++i;
      continue;
    }
    dos_argv[argc++] = &arguments[at];
    bool quoted = false;
    for (; i <= length && tail[i] != '\r'; ++i) {
      char c = char(tail[i]);
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arguments[at++] = c;
    }
    arguments[at++] = 0;
  }
  dos_argv[argc] = nullptr;
  // Failing a disk error's call (INT 24h, AL=3) and creating a file only
  // where none is (function 5Bh) came with DOS 3.1 and 3.0.
  unsigned major = 0;
  unsigned minor = 0;
  if (int21().version(major, minor) != 0 || major < 3 ||
      (major == 3 && minor < 10)) {
    static const char TOO_OLD[] = "TPROBE needs DOS 3.1 or later\r\n";
    unsigned put;
    int21().write(2, TOO_OLD, sizeof TOO_OLD - 1, put);
    int21().terminate(0);  // not converted
  }
#ifdef TESSARON_DOS_FAULTS
  argc = take_fault_argument(argc, dos_argv);
#endif
  for (void (**init)() = __init_array_start; init != __init_array_end; ++init)
    (*init)();
  take_interrupts();
  return argc;
}

[[noreturn]] void dos_exit(int status) { tessaron::exit_process(status); }

[[noreturn]] void dos_on_break() {
  // The temporary file, as the procedure's record has it.
  tessaron::remove_temporary_on_interrupt();
  tessaron::write_interrupted_outcome();
  tessaron::dos::give_back_interrupts();
  // Not converted: the installer's status for an error.
  tessaron::dos::int21().terminate(0);
  __builtin_unreachable();
}

}  // extern "C"
