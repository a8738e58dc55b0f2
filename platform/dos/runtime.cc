// The few C library functions that the shared code and the compiler call,
// for a freestanding program whose data are in one 64 KB segment. The
// string moves use the 386's string instructions, which work in ES:DI and
// DS:SI: both the data's segment (TPROBE.EXE's, platform/dos/exe.ld), or a
// .COM test program's one segment.
#include <cstddef>
#include <cstdint>

extern "C" {

// Double words first, then the one to three bytes left: a 386 moves a double
// word in the time of a byte. The bytes' count comes in EDX, never in ECX
// (which the compiler could otherwise pick when the two counts are equal).
void* memcpy(void* to, const void* from, std::size_t size) {
  void* out = to;
  // The counts split in the registers that carry them, so that no other
  // register needs saving; in 16-bit registers, without size prefixes (a
  // size is under 64 KB).
  asm volatile("mov %%cx, %%dx\n\t"
               "shr $2, %%cx\n\t"
               "rep movsl\n\t"
               "and $3, %%dx\n\t"
               "mov %%dx, %%cx\n\t"
               "rep movsb"
               : "+D"(to), "+S"(from), "+c"(size)
               :
               : "edx", "memory", "cc");
  return out;
}

// An overlap with the target above the source is copied from the top down
// (the direction flag set): the last bytes, then double words; the direction
// flag is clear again before it returns, as the code around expects.
void* memmove(void* to, const void* from, std::size_t size) {
  unsigned char* t = static_cast<unsigned char*>(to);
  const unsigned char* f = static_cast<const unsigned char*>(from);
  if (t <= f || t >= f + size) return memcpy(to, from, size);
  std::size_t words = size >> 2;
  std::size_t bytes = size & 3;
  unsigned char* last_to = t + size - 1;
  const unsigned char* last_from = f + size - 1;
  asm volatile("std\n\t"
               "rep movsb\n\t"
               "sub $3, %%esi\n\t"
               "sub $3, %%edi\n\t"
               "mov %[words], %%ecx\n\t"
               "rep movsl\n\t"
               "cld"
               : "+D"(last_to), "+S"(last_from), "+c"(bytes)
               : [words] "d"(words)
               : "memory", "cc");
  return to;
}

void* memset(void* to, int value, std::size_t size) {
  void* out = to;
  std::uint32_t fill = (std::uint32_t(value) & 0xFF) * 0x01010101u;
  std::size_t words = size >> 2;
  std::size_t bytes = size & 3;
  asm volatile("rep stosl\n\t"
               "mov %[bytes], %%ecx\n\t"
               "rep stosb"
               : "+D"(to), "+c"(words)
               : "a"(fill), [bytes] "d"(bytes)
               : "memory");
  return out;
}

// repe cmpsb: the first pair that differs, or the end, in one instruction.
int memcmp(const void* a, const void* b, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  bool same;
  asm volatile("repe cmpsb"
               : "+S"(x), "+D"(y), "+c"(size), "=@ccz"(same)
               :
               : "memory");
  if (same) return 0;
  return x[-1] < y[-1] ? -1 : 1;
}

// The scans use repne scasb, which DOSBox runs as one instruction however
// many bytes it passes; a text in a 64 KB segment is shorter than 0xFFFF.
std::size_t strlen(const char* text) {
  std::size_t left = 0xFFFF;
  asm volatile("repne scasb"
               : "+D"(text), "+c"(left)
               : "a"(0)
               : "cc", "memory");
  return 0xFFFF - left - 1;
}

void* memchr(const void* from, int c, std::size_t size) {
  if (size == 0) return nullptr;
  const unsigned char* at = static_cast<const unsigned char*>(from);
  bool found;
  asm volatile("repne scasb"
               : "+D"(at), "+c"(size), "=@ccz"(found)
               : "a"(c)
               : "memory");
  return found ? const_cast<unsigned char*>(at - 1) : nullptr;
}

int strncmp(const char* a, const char* b, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// |a| and its terminator against |b| in one string compare: where |b| is
// shorter, its terminator differs from |a|'s byte there, and the compare
// stops at it.
int strcmp(const char* a, const char* b) {
  return memcmp(a, b, strlen(a) + 1);
}

// The text's length by one scan, then the character by another over it and
// its terminator (so that a search for the zero finds the terminator).
char* strchr(const char* text, int c) {
  return static_cast<char*>(memchr(text, c, strlen(text) + 1));
}

// The last one: the scan runs backwards from the terminator (the direction
// flag set, and clear again after it).
char* strrchr(const char* text, int c) {
  std::size_t size = strlen(text) + 1;
  const char* at = text + size - 1;
  bool found;
  asm volatile("std\n\t"
               "repne scasb\n\t"
               "cld"
               : "+D"(at), "+c"(size), "=@ccz"(found)
               : "a"(c)
               : "memory");
  return found ? const_cast<char*>(at + 1) : nullptr;
}

char* strcpy(char* to, const char* from) {
  return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

// The zeros behind the text go by double words: the probe keeps each
// conversion's failure in a field of several hundred bytes, mostly empty.
char* strncpy(char* to, const char* from, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && from[i] != 0; ++i) to[i] = from[i];
  memset(to + i, 0, size - i);
  return to;
}

// 64-bit division, which a 386 lacks and the compiler calls for: one bit at
// a time.
static std::uint64_t divide(std::uint64_t n, std::uint64_t d,
                            std::uint64_t* remainder) {
  std::uint64_t q = 0;
  std::uint64_t r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t(1) << bit;
    }
  }
  *remainder = r;
  return q;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  return divide(n, d, &r);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  divide(n, d, &r);
  return r;
}

}  // extern "C"
