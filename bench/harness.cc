// Times whole runs of the probe against the cost floor, side by side, on
// plain-edition drives with start lists of several sizes. Each round runs
// both programs once, in alternating order, so that both see the same
// machine; the medians of wall time and CPU time and the peak memory are
// printed. Usage: harness PROBE FLOOR WORK_DIR [ENTRIES...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/drive.h"

namespace {

using namespace tessaron::bench;

struct sample {
  double wall;  // seconds
  double cpu;   // user and system, seconds
  long peak_kib;
  int status;
};

sample run(const std::string& program, const std::string& drive) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(drive.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage;
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {double(end.tv_sec - start.tv_sec) +
              double(end.tv_nsec - start.tv_nsec) / 1e9,
          seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: harness PROBE FLOOR WORK_DIR [ENTRIES...]\n");
    return 64;
  }
  auto absolute = [](const char* path) {
    char* full = realpath(path, nullptr);
    std::string result = full ? full : path;
    std::free(full);
    return result;
  };
  std::string probe = absolute(argv[1]), floor = absolute(argv[2]);
  std::string work = absolute(argv[3]);
  std::vector<long> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10, 10000, 1000000};

  std::printf("%9s %6s | %10s %10s %6s | %10s %10s %6s | %9s\n", "entries",
              "rounds", "probe wall", "floor wall", "ratio", "probe cpu",
              "floor cpu", "ratio", "probe RSS");
  for (long entries : sizes) {
    std::string probe_drive = work + "/probe-" + std::to_string(entries);
    std::string floor_drive = work + "/floor-" + std::to_string(entries);
    lay_out(probe_drive, entries);
    lay_out(floor_drive, entries);
    int rounds = entries <= 100 ? 200 : entries <= 100000 ? 40 : 7;
    std::vector<double> probe_wall, floor_wall, probe_cpu, floor_cpu;
    long peak = 0;
    for (int round = -1; round < rounds; ++round) {  // round -1 warms up
      bool probe_first = round % 2 == 0;
      // Each run finds the drive as an installer does: no windowing-edition
      // files yet. (A target that already holds the new bytes is left alone,
      // which would spare the probe the writes the floor makes.)
      for (const std::string* drive : {&probe_drive, &floor_drive}) {
        unlink((*drive + "/QVR/EZUSEROP.LD4").c_str());
        unlink((*drive + "/QVR/EZSTRTLT.LD4").c_str());
      }
      sample p, f;
      if (probe_first) {
        p = run(probe, probe_drive);
        f = run(floor, floor_drive);
      } else {
        f = run(floor, floor_drive);
        p = run(probe, probe_drive);
      }
      if (p.status != 2 || f.status != 2) {
        std::fprintf(stderr, "a run failed: probe %d, floor %d\n", p.status,
                     f.status);
        return 1;
      }
      if (round < 0) continue;
      probe_wall.push_back(p.wall);
      floor_wall.push_back(f.wall);
      probe_cpu.push_back(p.cpu);
      floor_cpu.push_back(f.cpu);
      peak = std::max(peak, p.peak_kib);
    }
    if (read_file(probe_drive + "/QVR/EZSTRTLT.LD4") !=
        read_file(floor_drive + "/QVR/EZSTRTLT.LD4")) {
      std::fprintf(stderr, "the floor's start list differs from the probe's\n");
      return 1;
    }
    double pw = median(probe_wall), fw = median(floor_wall);
    double pc = median(probe_cpu), fc = median(floor_cpu);
    std::printf("%9ld %6d | %8.2fms %8.2fms %6.2f | %8.2fms %8.2fms %6.2f | "
                "%6ldKiB\n",
                entries, rounds, pw * 1e3, fw * 1e3, pw / fw, pc * 1e3,
                fc * 1e3, fc > 0 ? pc / fc : 0.0, peak);
    std::fflush(stdout);
  }
  return 0;
}
