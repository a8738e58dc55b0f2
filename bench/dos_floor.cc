// The cost floor of a plain-edition run on DOS (FLOOR.COM): the same INT 21h
// file work as TPROBE.EXE (the same reads in blocks of the same size, the
// same writes, and the same commit, delete and rename of each target) with
// no checks, no attribute look-ups, no leftover search and no record
// building beyond copying each entry and appending its fixed tail.
//
// It has a start-up and a run time of its own, the least a program of one
// segment needs: the upper half of ESP cleared, nothing zeroed, no handlers
// taken, INT 21h called in place, and moves of double words. So it stands
// for what the file work itself costs, not for what the probe's run time
// does.
#include <cstddef>
#include <cstdint>

asm(R"(
  .section .startup, "ax"
  .globl _start
_start:
  cld
  movzwl %sp, %esp
  calll floor_main            // ends the program itself
  .text
)");

namespace {

constexpr unsigned BLOCK = 8 * 1024;  // the probe's stream buffers
// Not zeroed: nothing reads a byte of them before it is written.
unsigned char in_buffer[BLOCK];
unsigned char out_buffer[BLOCK];
const unsigned char ENTRY_TAIL[10] = {1, 0, 0, 0, 0, 0, 23, 0, 79, 0};

// One INT 21h: AX in, AX out; the carry flag is not looked at.
unsigned dos(std::uint32_t ax, std::uint32_t bx = 0, std::uint32_t cx = 0,
             const void* dx = nullptr, const void* di = nullptr) {
  std::uint32_t d = std::uint32_t(reinterpret_cast<std::uintptr_t>(dx));
  std::uint32_t i = std::uint32_t(reinterpret_cast<std::uintptr_t>(di));
  asm volatile("int $0x21"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(d), "+D"(i)
               :
               : "memory", "cc");
  return ax & 0xFFFF;
}

void copy(void* to, const void* from, std::size_t size) {
  std::size_t bytes = size & 3;
  size >>= 2;
  asm volatile("rep movsl\n\tmov %[bytes], %%ecx\n\trep movsb"
               : "+D"(to), "+S"(from), "+c"(size)
               : [bytes] "d"(bytes)
               : "memory");
}

void zero(void* to, std::size_t size) {
  std::size_t bytes = size & 3;
  size >>= 2;
  asm volatile("rep stosl\n\tmov %[bytes], %%ecx\n\trep stosb"
               : "+D"(to), "+c"(size)
               : "a"(0), [bytes] "d"(bytes)
               : "memory");
}

unsigned open_read(const char* path) { return dos(0x3D00, 0, 0, path); }

unsigned create(const char* path) {
  dos(0x4100, 0, 0, path);         // delete
  return dos(0x5B00, 0, 0, path);  // create new
}

unsigned read(unsigned file, void* buffer, unsigned size) {
  return dos(0x3F00, file, size, buffer);
}

void write(unsigned file, const void* data, unsigned size) {
  dos(0x4000, file, size, data);
}

void replace(const char* temporary, const char* target, unsigned file) {
  dos(0x6800, file);              // commit
  dos(0x3E00, file);              // close
  dos(0x4100, 0, 0, target);      // delete
  dos(0x5600, 0, 0, temporary, target);  // rename: ES:DI the new name
}

}  // namespace

// The compiler may call these for the arrays below.
extern "C" void* memcpy(void* to, const void* from, std::size_t size) {
  copy(to, from, size);
  return to;
}
extern "C" void* memset(void* to, int, std::size_t size) {
  zero(to, size);  // only ever asked for zeros here
  return to;
}

extern "C" [[noreturn]] void floor_main() {
  static const char REPORT[] =
      "                          \xFE\xFE\xFE\r\n"
      "The following Vorlex Plus Tessaron is currently\r\n"
      "installed on the default drive:\r\n\r\n"
      "   \xFE Vorlex Plus Tessaron\r\n\r\n";
  dos(0x4300, 0, 0, "\\QVR\\ASVER.LD4");  // attributes
  unsigned file = open_read("\\QVR\\ASVER.LD4");
  read(file, in_buffer, 4096);
  dos(0x3E00, file);
  dos(0x4300, 0, 0, "\\QVR\\OS2VER.LD4");

  // User options: 366 bytes in, 221 out.
  file = open_read("\\QVR\\LBL5.LD4");
  read(file, in_buffer, BLOCK);
  dos(0x3E00, file);
  unsigned char record[221];
  zero(record, sizeof record);
  copy(record, in_buffer + 169, 39);
  record[79] = static_cast<unsigned char>('A' + (dos(0x1900) & 0xFF));
  unsigned out = create("\\QVR\\TP000001.$$$");
  write(out, record, sizeof record);
  replace("\\QVR\\TP000001.$$$", "\\QVR\\EZUSEROP.LD4", out);

  // Start list: the header, then each 107-byte entry widened to 245.
  file = open_read("\\QVR\\STRTLIST.LD4");
  out = create("\\QVR\\TP000002.$$$");
  std::size_t have = 0, used = 0, pending = 0;
  bool header = true;
  for (;;) {
    if (have - used < 107 + (header ? 5 : 0)) {
      // What is left moves down: never onto itself from below.
      copy(in_buffer, in_buffer + used, have - used);
      have -= used;
      used = 0;
      unsigned got = read(file, in_buffer + have, unsigned(BLOCK - have));
      if (got == 0) break;
      have += got;
      continue;
    }
    if (pending + 245 > BLOCK) {
      write(out, out_buffer, unsigned(pending));
      pending = 0;
    }
    if (header) {
      copy(out_buffer, in_buffer, 5);
      pending = 5;
      used = 5;
      header = false;
      continue;
    }
    unsigned char* entry = out_buffer + pending;
    copy(entry, in_buffer + used, 107);
    zero(entry + 107, 128);
    copy(entry + 235, ENTRY_TAIL, 10);
    pending += 245;
    used += 107;
  }
  write(out, out_buffer, unsigned(pending));
  dos(0x3E00, file);
  replace("\\QVR\\TP000002.$$$", "\\QVR\\EZSTRTLT.LD4", out);
  write(1, REPORT, sizeof REPORT - 1);
  dos(0x4C02);  // ends with status 2
  __builtin_unreachable();
}
