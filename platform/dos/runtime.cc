// The few C library functions that the shared code and the compiler call,
// for a freestanding program in one 64 KB segment. The string moves use the
// 8086 string instructions, which work in ES:DI and DS:SI: both the
// program's own segment.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t size) {
  void* out = to;
  asm volatile("rep movsb"
               : "+D"(to), "+S"(from), "+c"(size)
               :
               : "memory");
  return out;
}

void* memmove(void* to, const void* from, std::size_t size) {
  unsigned char* t = static_cast<unsigned char*>(to);
  const unsigned char* f = static_cast<const unsigned char*>(from);
  if (t <= f || t >= f + size) return memcpy(to, from, size);
  while (size > 0) {
    --size;
    t[size] = f[size];
  }
  return to;
}

void* memset(void* to, int value, std::size_t size) {
  void* out = to;
  asm volatile("rep stosb"
               : "+D"(to), "+c"(size)
               : "a"(value)
               : "memory");
  return out;
}

int memcmp(const void* a, const void* b, std::size_t size) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < size; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

std::size_t strlen(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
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

int strcmp(const char* a, const char* b) { return strncmp(a, b, SIZE_MAX); }

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == char(c)) return const_cast<char*>(text);
    if (*text == 0) return nullptr;
  }
}

char* strrchr(const char* text, int c) {
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == char(c)) found = text;
    if (*text == 0) return const_cast<char*>(found);
  }
}

char* strcpy(char* to, const char* from) {
  return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

char* strncpy(char* to, const char* from, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && from[i] != 0; ++i) to[i] = from[i];
  for (; i < size; ++i) to[i] = 0;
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
