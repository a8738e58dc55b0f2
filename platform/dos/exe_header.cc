// A build tool, run on the build machine: turns the linked ELF file of a DOS
// program (platform/dos/exe.ld: a code segment and a data segment, one
// program header each) into an .EXE file, with an MZ header of 32 bytes and
// no relocations, and prints the program's budget:
//
//   exe_header PROGRAM.elf PROGRAM.EXE [--more PARAGRAPHS]
//       writes PROGRAM.EXE and prints its code size and the data segment's
//       free room; the header asks DOS for the memory the program needs
//       (e_maxalloc), or for PARAGRAPHS more where given (TPFAULT.EXE's call
//       log), and insists on none beyond the file (e_minalloc 0): the
//       start-up refuses a block too small itself (platform/dos/start.S).
//   exe_header PROGRAM.elf --room BYTES --stack BYTES
//       prints the same budget and fails (status 1) when the data segment
//       keeps less than BYTES of free room after its stack, or the stack is
//       smaller than BYTES.
//
// The load module is the code from offset 0, then the data from the first
// paragraph behind it; .bss, .noinit and the stack are not in the file. DOS
// sets CS to the load segment and SS:SP to CS and the entry point: the
// start-up's first stack is the code below the entry (platform/dos/start.S),
// until it moves SS:SP to the data's segment and the stack's top.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t SEGMENT = 0x10000;
constexpr std::uint32_t HEADER_SIZE = 32;  // two paragraphs, 28 bytes used

struct program_header {
  std::uint32_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0,
                flags = 0;
};

struct layout {
  program_header code, data;
  std::uint32_t entry = 0;
  std::uint32_t stack = 0;     // the .stack section's size
  std::uint32_t data_end = 0;  // where .stack starts
};

[[noreturn]] void fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "exe_header: %s%s\n", what, detail);
  std::exit(1);
}

std::uint32_t u16(const std::vector<unsigned char>& b, std::size_t at) {
  if (at + 2 > b.size()) fail("the ELF file is cut short");
  return std::uint32_t(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  if (at + 4 > b.size()) fail("the ELF file is cut short");
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
         std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::vector<unsigned char> read_all(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) fail("cannot open ", path);
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  if (std::ferror(f)) fail("cannot read ", path);
  std::fclose(f);
  return bytes;
}

layout read_layout(const std::vector<unsigned char>& elf) {
  if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF\x01\x01", 6) != 0 ||
      u16(elf, 18) != 3)
    fail("not a 32-bit little-endian i386 ELF file");
  layout out;
  out.entry = u32(elf, 24);
  std::uint32_t phoff = u32(elf, 28), shoff = u32(elf, 32);
  std::uint32_t phentsize = u16(elf, 42), phnum = u16(elf, 44);
  std::uint32_t shentsize = u16(elf, 46), shnum = u16(elf, 48),
                shstrndx = u16(elf, 50);
  int codes = 0, datas = 0;
  for (std::uint32_t i = 0; i < phnum; ++i) {
    std::size_t at = phoff + std::size_t(i) * phentsize;
    if (u32(elf, at) != 1) continue;  // PT_LOAD
    program_header h{u32(elf, at + 4),  u32(elf, at + 8),  u32(elf, at + 12),
                     u32(elf, at + 16), u32(elf, at + 20), u32(elf, at + 24)};
    if (h.flags & 1) {  // PF_X
      out.code = h;
      ++codes;
    } else if (h.flags & 2) {  // PF_W
      out.data = h;
      ++datas;
    }
  }
  if (codes != 1 || datas != 1)
    fail("wanted one code and one data program header (platform/dos/exe.ld)");
  std::size_t names = shoff + std::size_t(shstrndx) * shentsize;
  std::uint32_t names_offset = u32(elf, names + 16);
  bool found = false;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    std::size_t at = shoff + std::size_t(i) * shentsize;
    std::size_t name = names_offset + std::size_t(u32(elf, at));
    if (name + 7 > elf.size()) fail("the ELF file is cut short");
    if (std::memcmp(&elf[name], ".stack", 7) == 0) {
      out.data_end = u32(elf, at + 12);
      out.stack = u32(elf, at + 20);
      found = true;
    }
  }
  if (!found) fail("no .stack section (platform/dos/exe.ld)");
  const program_header& c = out.code;
  const program_header& d = out.data;
  if (c.vaddr != 0 || c.paddr != 0 || c.memsz != c.filesz || c.memsz > SEGMENT)
    fail("the code must start at 0 in the file and in its segment, and fit in 64 KB");
  if (d.paddr < d.vaddr || (d.paddr - d.vaddr) % 16 != 0 ||
      d.paddr - d.vaddr < c.filesz)
    fail("the data must start at a paragraph behind the code");
  if (d.filesz > d.memsz || d.vaddr + d.memsz > SEGMENT - 16 ||
      out.data_end + out.stack != d.vaddr + d.memsz)
    fail("the data and the stack, which ends them, must fit in 64 KB");
  if (out.entry >= c.memsz || out.entry < 64)
    fail("the entry point must lie in the code, behind the start-up's stack");
  return out;
}

// 12,345
const char* grouped(std::uint32_t n) {
  static char text[8][16];
  static int next = 0;
  char* out = text[next++ % 8];
  if (n >= 1000)
    std::snprintf(out, 16, "%u,%03u", unsigned(n / 1000), unsigned(n % 1000));
  else
    std::snprintf(out, 16, "%u", unsigned(n));
  return out;
}

std::uint32_t room(const layout& l) {
  return SEGMENT - (l.data.vaddr + l.data.memsz);
}

void print_budget(const char* name, const layout& l) {
  std::printf("%s: code %s bytes (%s free in its 64 KB segment); data %s "
              "bytes and a stack of %s: %s bytes free in the data segment\n",
              name, grouped(l.code.memsz), grouped(SEGMENT - l.code.memsz),
              grouped(l.data_end), grouped(l.stack), grouped(room(l)));
}

void put16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void write_exe(const std::vector<unsigned char>& elf, const layout& l,
               const char* path, std::uint32_t more) {
  std::uint32_t base = l.data.paddr - l.data.vaddr;  // the data's segment
  std::uint32_t image = l.data.paddr + l.data.filesz;
  if (l.code.offset + l.code.filesz > elf.size() ||
      l.data.offset + l.data.filesz > elf.size())
    fail("the ELF file is cut short");
  std::vector<unsigned char> exe(HEADER_SIZE + image, 0);
  std::memcpy(&exe[HEADER_SIZE], &elf[l.code.offset], l.code.filesz);
  std::memcpy(&exe[HEADER_SIZE + l.data.paddr], &elf[l.data.offset],
              l.data.filesz);
  // The memory behind the load module that the program needs: the rest of
  // its data (.bss, .noinit) and the stack, in paragraphs behind the last
  // one that the load module begins (DOS loads it in whole paragraphs).
  std::uint32_t top = base + l.data.vaddr + l.data.memsz;
  std::uint32_t paragraphs = (top + 15) / 16 - (image + 15) / 16;
  std::uint32_t file = std::uint32_t(exe.size());
  // (e_minalloc and e_maxalloc both 0 would ask DOS to load it high.)
  if (paragraphs + more > 0xFFFF || paragraphs + more == 0 ||
      file > 0xFFFF * 512u)
    fail("too large for an MZ header");
  unsigned char* h = exe.data();
  h[0] = 'M';
  h[1] = 'Z';
  put16(h + 2, file % 512);               // bytes in the last page
  put16(h + 4, (file + 511) / 512);       // pages of 512 bytes
  put16(h + 6, 0);                        // relocations
  put16(h + 8, HEADER_SIZE / 16);         // the header's paragraphs
  put16(h + 10, 0);                       // e_minalloc
  put16(h + 12, paragraphs + more);       // e_maxalloc
  put16(h + 14, 0);                       // SS, from the load segment: CS
  put16(h + 16, l.entry);                 // SP: below the entry point
  put16(h + 18, 0);                       // checksum, not checked by DOS
  put16(h + 20, l.entry);                 // IP
  put16(h + 22, 0);                       // CS, from the load segment
  put16(h + 24, 28);                      // the relocations' table
  put16(h + 26, 0);                       // overlay
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) fail("cannot create ", path);
  if (std::fwrite(exe.data(), 1, exe.size(), f) != exe.size() ||
      std::fclose(f) != 0)
    fail("cannot write ", path);
}

std::uint32_t number(const char* text) {
  char* end;
  errno = 0;
  unsigned long n = std::strtoul(text, &end, 0);
  if (errno != 0 || *end != 0 || end == text || n > 0xFFFFFFFFul)
    fail("not a number: ", text);
  return std::uint32_t(n);
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: exe_header PROGRAM.elf PROGRAM.EXE [--more PARAGRAPHS]\n"
                 "       exe_header PROGRAM.elf --room BYTES --stack BYTES\n");
    return 2;
  }
  std::vector<unsigned char> elf = read_all(argv[1]);
  layout l = read_layout(elf);
  if (std::strcmp(argv[2], "--room") == 0) {
    if (argc != 6 || std::strcmp(argv[4], "--stack") != 0)
      fail("usage: exe_header PROGRAM.elf --room BYTES --stack BYTES");
    std::uint32_t least_room = number(argv[3]);
    std::uint32_t least_stack = number(argv[5]);
    print_budget(base_name(argv[1]), l);
    bool ok = true;
    if (room(l) < least_room) {
      std::printf("FAIL: %s bytes free in the data segment, below the floor of %s\n",
                  grouped(room(l)), grouped(least_room));
      ok = false;
    }
    if (l.stack < least_stack) {
      std::printf("FAIL: a stack of %s bytes, below the floor of %s\n",
                  grouped(l.stack), grouped(least_stack));
      ok = false;
    }
    return ok ? 0 : 1;
  }
  std::uint32_t more = 0;
  if (argc == 5 && std::strcmp(argv[3], "--more") == 0)
    more = number(argv[4]);
  else if (argc != 3)
    fail("usage: exe_header PROGRAM.elf PROGRAM.EXE [--more PARAGRAPHS]");
  write_exe(elf, l, argv[2], more);
  print_budget(base_name(argv[2]), l);
  return 0;
}
