// The cost floor of a plain-edition run: the same file work as the probe
// (the same reads, the same writes, and the same sync and rename of each
// target) with no checks, no name lookup and no record building beyond
// copying each entry and appending its fixed tail. Paths are spelled as the
// benchmark lays them out.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t BLOCK = 256 * 1024;
unsigned char in_buffer[BLOCK];
unsigned char out_buffer[BLOCK];
const unsigned char ENTRY_TAIL[10] = {1, 0, 0, 0, 0, 0, 23, 0, 79, 0};

void replace(const char* temporary, const char* target, int fd) {
  fsync(fd);
  close(fd);
  rename(temporary, target);
  int dir = open("QVR", O_RDONLY | O_DIRECTORY);
  fsync(dir);
  close(dir);
}

}  // namespace

int main() {
  static const char REPORT[] =
      "                          \xFE\xFE\xFE\r\n"
      "The following Vorlex Plus Tessaron is currently\r\n"
      "installed on the default drive:\r\n\r\n"
      "   \xFE Vorlex Plus Tessaron\r\n\r\n";
  int fd = open("QVR/asver.ld4", O_RDONLY);
  read(fd, in_buffer, 4096);
  close(fd);
  access("QVR/os2ver.ld4", F_OK);
  write(1, REPORT, sizeof REPORT - 1);

  // User options: 366 bytes in, 221 out.
  fd = open("QVR/LBL5.LD4", O_RDONLY);
  read(fd, in_buffer, BLOCK);
  close(fd);
  unsigned char record[221] = {};
  memcpy(record, in_buffer + 169, 39);
  int out = open("QVR/.EZUSEROP.LD4.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  write(out, record, sizeof record);
  replace("QVR/.EZUSEROP.LD4.tmp", "QVR/EZUSEROP.LD4", out);

  // Start list: the header, then each 107-byte entry widened to 245.
  fd = open("QVR/STRTLIST.LD4", O_RDONLY);
  out = open("QVR/.EZSTRTLT.LD4.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t have = 0, used = 0, pending = 0;
  bool header = true;
  for (;;) {
    if (have - used < 107 + (header ? 5 : 0)) {
      memmove(in_buffer, in_buffer + used, have - used);
      have -= used;
      used = 0;
      ssize_t got = read(fd, in_buffer + have, BLOCK - have);
      if (got <= 0) break;
      have += size_t(got);
      continue;
    }
    if (pending + 245 > BLOCK) {
      write(out, out_buffer, pending);
      pending = 0;
    }
    if (header) {
      memcpy(out_buffer, in_buffer, 5);
      pending = 5;
      used = 5;
      header = false;
      continue;
    }
    unsigned char* entry = out_buffer + pending;
    memcpy(entry, in_buffer + used, 107);
    memset(entry + 107, 0, 128);
    memcpy(entry + 235, ENTRY_TAIL, 10);
    pending += 245;
    used += 107;
  }
  write(out, out_buffer, pending);
  close(fd);
  replace("QVR/.EZSTRTLT.LD4.tmp", "QVR/EZSTRTLT.LD4", out);
  return 2;
}
