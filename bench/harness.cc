// Times whole runs of the probe against the cost floor, side by side, on
// plain-edition drives with start lists of several sizes. Each round runs
// both programs once, in alternating order, so that both see the same
// machine; the medians of wall time and CPU time are printed, with the
// quartiles of the ratio of each round's pair, and what cannot be timed but
// shows at once when a change adds to it: the page faults of each program
// (ru_minflt, median), and the system calls and peak memory of one run of
// each, traced. The peak is the program's own high-water mark (VmHWM, read
// as it exits): a child's ru_maxrss would count the harness's memory that
// it was forked with.
// Usage: harness PROBE FLOOR WORK_DIR [ENTRIES...]
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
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
  long faults;  // minor page faults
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
          seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The peak memory of the traced process |pid| as it exits, in KiB, or -1.
long peak_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct traced {
  long calls;  // the exec that starts the program not counted
  long peak_kib;
};

// The system calls one run of |program| makes on |drive| and its peak
// memory, each -1 where it cannot be traced here.
traced trace_run(const std::string& program, const std::string& drive) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(drive.c_str()) != 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return {-1, -1};
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
                                 PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  long stops = 0, peak = -1;
  bool started = false;  // past the exec
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr,
               reinterpret_cast<void*>(long(deliver))) != 0)
      return {-1, -1};
    deliver = 0;
    if (waitpid(child, &status, 0) != child) return {-1, -1};
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      if (started) ++stops;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = peak_of(child);  // the exit_group's entry was counted
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      started = true;
      stops = 1;  // the exec's own exit stop follows; counted as its half
    } else if (sig != SIGTRAP && sig != SIGSTOP) {
      deliver = sig;
    }
  }
  // Each call stops on its entry and its exit, but exit_group has no exit.
  return {started ? (stops + 1) / 2 - 1 : -1, peak};
}

// The quartiles of |values|: the lower, the median and the upper.
struct quartiles {
  double low, mid, high;
};
quartiles quartiles_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return {values[n / 4], values[n / 2], values[(3 * n) / 4]};
}

long median_of(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

  std::printf("%9s %6s | %10s %10s %16s | %10s %10s %16s | %13s | %13s | "
              "%13s\n",
              "entries", "rounds", "probe wall", "floor wall",
              "ratio (q1-q3)", "probe cpu", "floor cpu", "ratio (q1-q3)",
              "peak KiB p/f", "faults p/f", "calls p/f");
  for (long entries : sizes) {
    std::string probe_drive = work + "/probe-" + std::to_string(entries);
    std::string floor_drive = work + "/floor-" + std::to_string(entries);
    lay_out(probe_drive, entries);
    lay_out(floor_drive, entries);
    int rounds = entries <= 100 ? 200 : entries <= 100000 ? 40 : 7;
    std::vector<double> probe_wall, floor_wall, probe_cpu, floor_cpu;
    std::vector<double> wall_ratio, cpu_ratio;
    std::vector<long> probe_faults, floor_faults;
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
      wall_ratio.push_back(p.wall / f.wall);
      if (f.cpu > 0) cpu_ratio.push_back(p.cpu / f.cpu);
      probe_faults.push_back(p.faults);
      floor_faults.push_back(f.faults);
    }
    if (read_file(probe_drive + "/QVR/EZSTRTLT.LD4") !=
        read_file(floor_drive + "/QVR/EZSTRTLT.LD4")) {
      std::fprintf(stderr, "the floor's start list differs from the probe's\n");
      return 1;
    }
    double pw = median(probe_wall), fw = median(floor_wall);
    double pc = median(probe_cpu), fc = median(floor_cpu);
    quartiles wr = quartiles_of(wall_ratio);
    quartiles cr = cpu_ratio.empty() ? quartiles{0, 0, 0}
                                     : quartiles_of(cpu_ratio);
    // One traced run each, on a drive as the timed runs found it.
    traced runs[2];
    const std::string* drives[2] = {&probe_drive, &floor_drive};
    const std::string* programs[2] = {&probe, &floor};
    for (int i = 0; i < 2; ++i) {
      unlink((*drives[i] + "/QVR/EZUSEROP.LD4").c_str());
      unlink((*drives[i] + "/QVR/EZSTRTLT.LD4").c_str());
      runs[i] = trace_run(*programs[i], *drives[i]);
    }
    std::printf("%9ld %6d | %8.2fms %8.2fms %4.2f (%4.2f-%4.2f) | %8.2fms "
                "%8.2fms %4.2f (%4.2f-%4.2f) | %6ld/%-6ld | %6ld/%-6ld | "
                "%6ld/%-6ld\n",
                entries, rounds, pw * 1e3, fw * 1e3, wr.mid, wr.low, wr.high,
                pc * 1e3, fc * 1e3, cr.mid, cr.low, cr.high, runs[0].peak_kib,
                runs[1].peak_kib, median_of(probe_faults),
                median_of(floor_faults), runs[0].calls, runs[1].calls);
    std::fflush(stdout);
  }
  return 0;
}
