// The cost floor of a plain-edition run on DOS (FLOOR.COM): the same INT 21h
// file work as TPROBE.COM (the same reads in blocks of the same size, the
// same writes, and the same commit, delete and rename of each target) with
// no checks, no attribute look-ups, no leftover search and no record
// building beyond copying each entry and appending its fixed tail. Built
// with TPROBE.COM's start-up and run time, so it starts as cheaply.
#include <cstddef>
#include <cstring>

#include "platform/dos/calls.h"

namespace {

using tessaron::dos::real_int21;

constexpr unsigned BLOCK = 8 * 1024;  // the probe's stream buffers
unsigned char in_buffer[BLOCK];
unsigned char out_buffer[BLOCK];
const unsigned char ENTRY_TAIL[10] = {1, 0, 0, 0, 0, 0, 23, 0, 79, 0};

void replace(const char* temporary, const char* target, unsigned file) {
  real_int21().commit(file);
  real_int21().close(file);
  real_int21().remove(target);
  real_int21().rename(temporary, target);
}

unsigned open_read(const char* path) {
  unsigned file = 0;
  real_int21().open(path, 0, file);
  return file;
}

unsigned create(const char* path) {
  unsigned file = 0;
  real_int21().remove(path);
  real_int21().create_new(path, file);
  return file;
}

}  // namespace

extern "C" char* dos_argv[];
extern "C" int dos_start() { return 1; }
extern "C" [[noreturn]] void dos_exit(int status) {
  real_int21().terminate(status);
  __builtin_unreachable();
}
extern "C" void dos_on_break() { dos_exit(0); }
char* dos_argv[1];

int main(int, char**) {
  static const char REPORT[] =
      "                          \xFE\xFE\xFE\r\n"
      "The following Vorlex Plus Tessaron is currently\r\n"
      "installed on the default drive:\r\n\r\n"
      "   \xFE Vorlex Plus Tessaron\r\n\r\n";
  unsigned got = 0;
  unsigned put = 0;
  unsigned attributes = 0;
  real_int21().get_attributes("\\QVR\\ASVER.LD4", attributes);
  unsigned file = open_read("\\QVR\\ASVER.LD4");
  real_int21().read(file, in_buffer, 4096, got);
  real_int21().close(file);
  real_int21().get_attributes("\\QVR\\OS2VER.LD4", attributes);

  // User options: 366 bytes in, 221 out.
  file = open_read("\\QVR\\LBL5.LD4");
  real_int21().read(file, in_buffer, BLOCK, got);
  real_int21().close(file);
  unsigned char record[221] = {};
  std::memcpy(record, in_buffer + 169, 39);
  unsigned drive = 0;
  real_int21().default_drive(drive);
  record[79] = static_cast<unsigned char>('A' + drive);
  unsigned out = create("\\QVR\\TP000001.$$$");
  real_int21().write(out, record, sizeof record, put);
  replace("\\QVR\\TP000001.$$$", "\\QVR\\EZUSEROP.LD4", out);

  // Start list: the header, then each 107-byte entry widened to 245.
  file = open_read("\\QVR\\STRTLIST.LD4");
  out = create("\\QVR\\TP000002.$$$");
  std::size_t have = 0, used = 0, pending = 0;
  bool header = true;
  for (;;) {
    if (have - used < 107 + (header ? 5 : 0)) {
      std::memmove(in_buffer, in_buffer + used, have - used);
      have -= used;
      used = 0;
      if (real_int21().read(file, in_buffer + have, unsigned(BLOCK - have),
                            got) != 0 ||
          got == 0)
        break;
      have += got;
      continue;
    }
    if (pending + 245 > BLOCK) {
      real_int21().write(out, out_buffer, unsigned(pending), put);
      pending = 0;
    }
    if (header) {
      std::memcpy(out_buffer, in_buffer, 5);
      pending = 5;
      used = 5;
      header = false;
      continue;
    }
    unsigned char* entry = out_buffer + pending;
    std::memcpy(entry, in_buffer + used, 107);
    std::memset(entry + 107, 0, 128);
    std::memcpy(entry + 235, ENTRY_TAIL, 10);
    pending += 245;
    used += 107;
  }
  real_int21().write(out, out_buffer, unsigned(pending), put);
  real_int21().close(file);
  replace("\\QVR\\TP000002.$$$", "\\QVR\\EZSTRTLT.LD4", out);
  real_int21().write(1, REPORT, sizeof REPORT - 1, put);
  return 2;
}
