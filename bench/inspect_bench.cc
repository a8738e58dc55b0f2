// The CPU time of tessaron-inspect against a baseline build of it and
// against od -An -tx1 on the same start lists, side by side: each round runs
// every command once, the order turning from round to round, so that all see
// the same machine. Prints the median CPU time (user and system) and wall
// time of each, and the ratios to the baseline and to od; asserts nothing.
// Usage: inspect_bench INSPECT BASELINE PROBE WORK_DIR [ENTRIES...]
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
  double wall, cpu;
  int status;
};

// Runs |args| with standard output on /dev/null, in |directory|.
sample run(const std::vector<std::string>& args, const std::string& directory) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {double(end.tv_sec - start.tv_sec) +
              double(end.tv_nsec - start.tv_nsec) / 1e9,
          seconds(usage.ru_utime) + seconds(usage.ru_stime),
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: inspect_bench INSPECT BASELINE PROBE WORK_DIR "
                 "[ENTRIES...]\n");
    return 64;
  }
  auto absolute = [](const char* path) {
    char* full = realpath(path, nullptr);
    std::string result = full ? full : path;
    std::free(full);
    return result;
  };
  const std::string inspect = absolute(argv[1]), baseline = absolute(argv[2]);
  const std::string probe = absolute(argv[3]), work = absolute(argv[4]);
  std::vector<long> sizes;
  for (int i = 5; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 1000000};

  std::printf("%9s %-12s %-11s %6s | %10s %10s | %8s %8s\n", "entries", "file",
              "form", "rounds", "cpu", "wall", "/baseline", "/od");
  for (long entries : sizes) {
    std::string drive = work + "/inspect-" + std::to_string(entries);
    lay_out(drive, entries);
    if (run({probe}, drive).status != 2) {
      std::fprintf(stderr, "the probe did not convert the drive\n");
      return 1;
    }
    int rounds = entries <= 100000 ? 21 : 5;
    for (const char* file : {"QVR/STRTLIST.LD4", "QVR/EZSTRTLT.LD4"}) {
      // od first; then the baseline and this build in each form.
      struct command {
        const char* name;
        const char* form;
        std::vector<std::string> args;
        std::vector<double> cpu, wall;
      };
      std::vector<command> commands = {
          {"od -An -tx1", "", {"od", "-An", "-tx1", file}, {}, {}},
          {"baseline", "text", {baseline, file}, {}, {}},
          {"this build", "text", {inspect, file}, {}, {}},
          {"baseline", "--json", {baseline, "--json", file}, {}, {}},
          {"this build", "--json", {inspect, "--json", file}, {}, {}},
          {"this build", "--json-lines", {inspect, "--json-lines", file}, {}, {}},
      };
      for (int round = -1; round < rounds; ++round) {  // round -1 warms up
        for (std::size_t k = 0; k < commands.size(); ++k) {
          // The order turns by one each round.
          command& c = commands[(k + std::size_t(round + 1)) % commands.size()];
          sample s = run(c.args, drive);
          if (s.status != 0) {
            std::fprintf(stderr, "%s %s failed: %d\n", c.name, c.form, s.status);
            return 1;
          }
          if (round < 0) continue;
          c.cpu.push_back(s.cpu);
          c.wall.push_back(s.wall);
        }
      }
      double od = median(commands[0].cpu);
      for (std::size_t k = 0; k < commands.size(); ++k) {
        const command& c = commands[k];
        double cpu = median(c.cpu);
        std::string base = "";
        if (k == 2 || k == 4) {
          char ratio[32];
          std::snprintf(ratio, sizeof ratio, "%.2f", cpu / median(commands[k - 1].cpu));
          base = ratio;
        }
        std::printf("%9ld %-12s %-11s %6d | %8.1fms %8.1fms | %8s %8.2f   %s\n",
                    entries, file + 4, c.form[0] ? c.form : "-", rounds,
                    cpu * 1e3, median(c.wall) * 1e3, base.c_str(),
                    od > 0 ? cpu / od : 0.0, c.name);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
