// TPRUN.COM, the DOSBox tests' runner: runs a DOS program with its standard
// error sent to a file, which COMMAND.COM cannot do, and with a command tail
// that may be longer than a batch line leaves room for.
//
//   TPRUN ERRFILE PROGRAM [TAIL]     the program gets " TAIL" as its tail
//   TPRUN ERRFILE PROGRAM @TAILFILE  the program gets TAILFILE's bytes
//
// ERRFILE is created (emptied if it is there) and made handle 2 with
// function 46h, so that the program inherits it as its standard error; its
// standard output is TPRUN's own, which the batch line may redirect. The
// program is run with function 4Bh, and TPRUN ends with its exit status
// (function 4Dh). TPRUN ends with status 255, and a line in ERRFILE where it
// could make one, when its own arguments are wrong, the tail file holds more
// than 126 bytes, or the program could not be run.
#include <cstddef>
#include <cstdint>

// The start of a .COM file (tests/dos/com.ld): every segment register at
// the program's segment, the upper half of ESP cleared (the code built with
// -m16 addresses the stack through all of it), .bss zeroed.
asm(R"(
  .section .startup, "ax"
  .globl _start
_start:
  cld
  movzwl %sp, %esp
  mov $__bss_start, %di
  mov $__bss_end, %cx
  sub %di, %cx
  xor %al, %al
  rep stosb
  calll tprun_main            // ends the program itself
  .text
)");

namespace {

struct registers {
  std::uint32_t ax, bx, cx, dx;
};

std::uint32_t offset(const void* pointer) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(pointer));
}

// INT 21h; the DOS error code when the carry flag comes back set, else 0.
int call(registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "esi", "edi", "memory", "cc");
  r.ax &= 0xFFFF;
  return carry ? int(r.ax != 0 ? r.ax : 1) : 0;
}

constexpr int FAILED = 255;
constexpr std::uintptr_t OWN_TAIL = 0x80;  // in the program segment prefix
constexpr std::size_t MOST_TAIL = 126;     // DOS's longest command tail

// The tail that the program gets: its length, the characters, a CR.
unsigned char tail[1 + MOST_TAIL + 1];
char error_path[128];
char program_path[128];
// Two empty file control blocks, for the program segment prefix's.
unsigned char blank_fcb[2][16];

struct exec_block {
  std::uint16_t environment;  // 0: a copy of ours
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t fcb1_offset, fcb1_segment;
  std::uint16_t fcb2_offset, fcb2_segment;
} __attribute__((packed));
exec_block block;

std::uint16_t our_segment() {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

void say(const char* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  registers r{0x4000, 2, length, offset(text)};
  call(r);
}

[[noreturn]] void end(int status) {
  std::uint32_t ax = 0x4C00u | (unsigned(status) & 0xFF);
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

[[noreturn]] void fail(const char* why) {
  say("TPRUN: ");
  say(why);
  say("\r\n");
  end(FAILED);
}

// Copies the word at |at| of the own tail into |out|; gives where it ends.
std::size_t word(const unsigned char* own, std::size_t at, std::size_t length,
                 char (&out)[128]) {
  while (at < length && own[at] == ' ') ++at;
  std::size_t n = 0;
  while (at < length && own[at] != ' ' && n + 1 < sizeof out)
    out[n++] = char(own[at++]);
  out[n] = 0;
  return at;
}

void read_tail_file(const char* path) {
  registers r{0x3D00, 0, 0, offset(path)};
  if (call(r) != 0) fail("cannot open the tail file");
  unsigned file = r.ax;
  // One byte more than a tail holds, to see a file that is too long.
  registers read{0x3F00, file, MOST_TAIL + 1, offset(tail + 1)};
  if (call(read) != 0) fail("cannot read the tail file");
  unsigned got = read.ax;
  registers close{0x3E00, file, 0, 0};
  call(close);
  if (got > MOST_TAIL) fail("the tail file holds more than 126 bytes");
  tail[0] = static_cast<unsigned char>(got);
  tail[1 + got] = '\r';
}

}  // namespace

extern "C" {

// Where SP is kept across function 4Bh, which CS reaches.
std::uint16_t tprun_stack;

[[noreturn]] void tprun_main();

}  // extern "C"

void tprun_main() {
  const unsigned char* own = reinterpret_cast<const unsigned char*>(OWN_TAIL);
  std::size_t length = own[0] <= MOST_TAIL ? own[0] + 1u : MOST_TAIL + 1;
  for (std::size_t i = 1; i < length; ++i)
    if (own[i] == '\r') length = i;
  std::size_t at = word(own, 1, length, error_path);
  at = word(own, at, length, program_path);
  if (error_path[0] == 0 || program_path[0] == 0)
    fail("usage: TPRUN ERRFILE PROGRAM [TAIL | @TAILFILE]");

  // The standard error file, as handle 2.
  registers create{0x3C00, 0, 0, offset(error_path)};
  if (call(create) != 0) fail("cannot create the standard error file");
  unsigned file = create.ax;
  registers force{0x4600, file, 2, 0};
  if (call(force) != 0) fail("cannot make the file standard error");
  registers close{0x3E00, file, 0, 0};
  call(close);

  std::size_t rest = at;
  while (rest < length && own[rest] == ' ') ++rest;
  if (rest < length && own[rest] == '@') {
    char tail_path[128];
    word(own, rest + 1, length, tail_path);
    read_tail_file(tail_path);
  } else {
    // The rest as it stands, the space before it kept, as COMMAND.COM
    // passes a tail.
    std::size_t n = 0;
    for (std::size_t i = at; i < length; ++i) tail[1 + n++] = own[i];
    tail[0] = static_cast<unsigned char>(n);
    tail[1 + n] = '\r';
  }

  // A .COM program holds all of memory: keep its own 64 KB, give back the
  // rest for the program to run in.
  registers shrink{0x4A00, 0x1000, 0, 0};  // ES: our own segment
  if (call(shrink) != 0) fail("cannot give back memory");

  std::uint16_t segment = our_segment();
  block.environment = 0;
  block.tail_offset = std::uint16_t(offset(tail));
  block.tail_segment = segment;
  block.fcb1_offset = std::uint16_t(offset(blank_fcb[0]));
  block.fcb1_segment = segment;
  block.fcb2_offset = std::uint16_t(offset(blank_fcb[1]));
  block.fcb2_segment = segment;

  // DOS 2 keeps no register but CS:IP across function 4Bh; DOS 3 and later
  // and DOSBox keep SS:SP. So SP is kept where CS reaches it, and SS, DS and
  // ES are set from CS again; the carry flag survives the moves and pops.
  std::uint32_t ax = 0x4B00;
  std::uint32_t bx = offset(&block);
  std::uint32_t dx = offset(program_path);
  bool carry;
  asm volatile(
      "push %%ebp\n\t"
      "push %%ds\n\t"
      "push %%es\n\t"
      "mov %%sp, %%cs:tprun_stack\n\t"
      "int $0x21\n\t"
      "mov %%cs, %%bx\n\t"
      "cli\n\t"
      "mov %%bx, %%ss\n\t"
      "movzwl %%cs:tprun_stack, %%esp\n\t"
      "sti\n\t"
      "pop %%es\n\t"
      "pop %%ds\n\t"
      "pop %%ebp"
      : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+d"(dx)
      :
      : "ecx", "esi", "edi", "memory", "cc");
  if (carry) {
    // "cannot run the program: DOS error 8" (8: not enough memory).
    static char why[] = "cannot run the program: DOS error 000";
    std::size_t last = sizeof why - 2;
    for (unsigned code = ax & 0xFFFF, i = 0; i < 3; ++i, code /= 10)
      why[last - i] = char('0' + code % 10);
    fail(why);
  }
  registers status{0x4D00, 0, 0, 0};
  call(status);
  end(int(status.ax & 0xFF));
}
