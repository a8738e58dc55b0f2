// The built probe ended from outside: killed outright at every system call
// of a converting run, stopped by the signals a person or a system sends, held
// to a file-size limit, and run twice at once on one drive. Whatever happens,
// a target holds its old bytes or its complete new bytes, and nothing of the
// probe's stays in QVR once a run has finished.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/host.h"
#include "probe/probe.h"
#include "tests/support/verbose.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string STRACE = TESSARON_STRACE;
const std::string OLD_OPTIONS = "old options", OLD_LIST = "old list";

// What a clean run leaves in QVR, and the targets it writes.
struct clean_run {
  std::vector<std::string> files;
  std::string options, list;
};

clean_run converted(std::size_t entries) {
  temp_drive drive;
  lay_out_plain(drive, entries, true);
  spawned run(drive, {PROBE});
  run.wait();
  EXPECT_EQ(run.status(), 2);
  return {drive.list("QVR"), drive.read("QVR/EZUSEROP.LD4"),
          drive.read("QVR/EZSTRTLT.LD4")};
}

// The system calls of a run, by name, with how often each is made.
std::map<std::string, int> system_calls(const std::string& trace) {
  std::map<std::string, int> counts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find_first_not_of("0123456789 ");
    std::size_t paren = line.find('(', at);
    if (at == std::string::npos || paren == std::string::npos) continue;
    std::string name = line.substr(at, paren - at);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
        std::string::npos)
      ++counts[name];
  }
  return counts;
}

// Runs a converting run of |entries| under strace once, then once for each
// system call that it made, each on a fresh drive, with |signal| sent at
// that call by strace, and hands each call's name, run and drive to
// |check|. How many runs were checked, or -1 (with |why|) where strace
// cannot trace here.
template <typename Check>
int signalled_at_every_call(std::size_t entries, const std::string& signal,
                            std::string& why, Check check) {
  temp_drive traced;
  lay_out_plain(traced, entries, true);
  spawned tracing(traced,
                  {STRACE, "-f", "-qq", "-o", traced.path("trace"), PROBE});
  tracing.wait();
  if (tracing.status() != 2) {
    why = tracing.err();
    return -1;
  }
  int points = 0;
  for (const auto& [name, count] : system_calls(traced.read("trace"))) {
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(name + " #" + std::to_string(n));
      temp_drive drive;
      lay_out_plain(drive, entries, true);
      spawned run(drive, {STRACE, "-f", "-qq", "-o", "/dev/null", "-e",
                          "inject=" + name + ":signal=" + signal +
                              ":when=" + std::to_string(n),
                          PROBE});
      run.wait();
      ++points;
      check(name, run, drive);
    }
  }
  return points;
}

TEST(Signals, KilledAtEverySystemCallThenRunAgain) {
  const std::size_t ENTRIES = 700;  // a start list of a few writes
  clean_run clean = converted(ENTRIES);
  int left_behind = 0, converted_before = 0;
  std::string why;
  int points = signalled_at_every_call(
      ENTRIES, "KILL", why,
      [&](const std::string&, const spawned& killed, const temp_drive& drive) {
        if (killed.status() == 2) ++converted_before;  // a call made later
        std::string options = drive.read("QVR/EZUSEROP.LD4");
        std::string list = drive.read("QVR/EZSTRTLT.LD4");
        EXPECT_TRUE(options == OLD_OPTIONS || options == clean.options);
        EXPECT_TRUE(list == OLD_LIST || list == clean.list);
        left_behind += !temporaries_in(drive, "QVR").empty();

        spawned again(drive, {PROBE});
        again.wait();
        EXPECT_EQ(again.status(), 2);
        EXPECT_EQ(again.out(), HEAD + PLAIN + BLANK);
        EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), clean.options);
        EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), clean.list);
        EXPECT_EQ(drive.list("QVR"), clean.files);
      });
  if (points < 0) GTEST_SKIP() << "SKIPPED: strace cannot trace here: " << why;
  std::printf("kill points: %d, temporary files left by the kill: %d, "
              "runs that ended first: %d\n",
              points, left_behind, converted_before);
  EXPECT_GT(points, 40);
  // Some kills happen while a temporary file is written: the second run is
  // what removed them.
  EXPECT_GT(left_behind, 0);
}

// A caught signal at every system call, those made while a temporary file
// changes hands among them (its creation and locking, its closing and
// renaming), where the signal waits for the change to end: the probe always
// ends by it, and leaves nothing, not even for a later run to clean.
TEST(Signals, TerminatedAtEverySystemCallLeavesNothing) {
  // An emulator's own calls and threads would take the signals.
  if (!std::string(TESSARON_PROBE_EMULATOR).empty())
    GTEST_SKIP() << "SKIPPED: strace of an emulator";
  const std::size_t ENTRIES = 10;
  clean_run clean = converted(ENTRIES);
  std::string why;
  int points = signalled_at_every_call(
      ENTRIES, "TERM", why,
      [&](const std::string& call, const spawned& ended,
          const temp_drive& drive) {
        // Before the probe runs, and after it has ended.
        if (call == "execve" || call == "exit_group") return;
        // strace ends as its child did.
        EXPECT_EQ(ended.signal(), SIGTERM) << ended.err();
        std::string options = drive.read("QVR/EZUSEROP.LD4");
        std::string list = drive.read("QVR/EZSTRTLT.LD4");
        EXPECT_TRUE(options == OLD_OPTIONS || options == clean.options);
        EXPECT_TRUE(list == OLD_LIST || list == clean.list);
        EXPECT_EQ(temporaries_in(drive, "QVR"), std::vector<std::string>{});
      });
  if (points < 0) GTEST_SKIP() << "SKIPPED: strace cannot trace here: " << why;
  EXPECT_GT(points, 40);
}

// Waits until the probe is writing the start list: the user options are
// converted and a temporary file with data in it stands in QVR.
bool writing_the_start_list(const temp_drive& drive, const spawned& probe) {
  for (int i = 0; i < 20000; ++i) {
    if (kill(probe.pid(), 0) != 0) return false;
    if (drive.read("QVR/EZUSEROP.LD4").size() == 221) {
      for (const auto& name : temporaries_in(drive, "QVR")) {
        struct stat status;
        if (stat(drive.path("QVR/" + name).c_str(), &status) == 0 &&
            status.st_size > 0)
          return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Large enough that writing the start list takes a while.
constexpr std::size_t LARGE = 300000;

TEST(Signals, ASignalInTheMiddleOfTheStartListLeavesNothing) {
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(number));
    temp_drive drive;
    lay_out_plain(drive, LARGE, true);
    spawn_options with_core;
    with_core.core_dumps = true;  // SIGQUIT's core would land in the drive
    spawned probe(drive, {PROBE}, with_core);
    ASSERT_TRUE(writing_the_start_list(drive, probe))
        << "the probe ended before it could be signalled";
    kill(probe.pid(), number);
    probe.wait();
    EXPECT_EQ(probe.signal(), number);  // the caller sees the signal
    EXPECT_EQ(probe.status(), -1);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), OLD_LIST);
    EXPECT_EQ(temporaries_in(drive, "QVR"), std::vector<std::string>{});
    EXPECT_EQ(drive.list("QVR").size(), 5u);
    EXPECT_EQ(drive.list("."), std::vector<std::string>{"QVR"});
  }
}

TEST(Signals, ASignalIgnoredFromTheStartStaysIgnored) {
  // As under nohup: SIGHUP ignored by the caller; so too SIGTERM.
  for (int number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    temp_drive drive;
    lay_out_plain(drive, LARGE, true);
    spawn_options ignoring;
    ignoring.ignored_signal = number;
    spawned probe(drive, {PROBE}, ignoring);
    ASSERT_TRUE(writing_the_start_list(drive, probe))
        << "the probe ended before it could be signalled";
    kill(probe.pid(), number);
    probe.wait();
    EXPECT_EQ(probe.signal(), 0);
    EXPECT_EQ(probe.status(), 2);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 5 + LARGE * 245);
    EXPECT_EQ(temporaries_in(drive, "QVR"), std::vector<std::string>{});
  }
}

// The reasons the probe gives under a file-size limit of |limit| bytes: the
// same probe run in a forked child with its diagnostics on.
std::string reasons_with_limit(const temp_drive& drive, rlim_t limit) {
  return failure_lines(run_forked(drive, [limit] {
    struct rlimit size = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
    host::start_process();  // as the probe's main: SIGXFSZ ignored
    set_verbose(true);
    run_probe();
  }).err);
}

TEST(Signals, AFileSizeLimitFailsTheConversion) {
  temp_drive drive;
  lay_out_plain(drive, 2000, true);  // a start list of 490,005 bytes
  spawn_options limited;
  limited.file_size_limit = 64 * 1024;
  spawned probe(drive, {PROBE}, limited);
  probe.wait();
  EXPECT_EQ(probe.signal(), 0);
  EXPECT_EQ(probe.status(), 0);
  EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK + LIST_ERROR);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), OLD_LIST);
  EXPECT_EQ(temporaries_in(drive, "QVR"), std::vector<std::string>{});
  EXPECT_EQ(reasons_with_limit(drive, 64 * 1024),
            "tessaron-probe: QVR/EZSTRTLT.LD4: cannot write: File too large\n");
}

TEST(Signals, AProbeNeverRemovesTheTemporaryFileOfAnotherThatRuns) {
  clean_run clean = converted(LARGE);
  // The first probe is stopped while it writes the start list; the second
  // runs from start to end meanwhile, removing stale files as it goes.
  temp_drive drive;
  lay_out_plain(drive, LARGE, true);
  spawned first(drive, {PROBE});
  ASSERT_TRUE(writing_the_start_list(drive, first));
  kill(first.pid(), SIGSTOP);
  std::vector<std::string> held = temporaries_in(drive, "QVR");
  ASSERT_EQ(held.size(), 1u);
  spawned second(drive, {PROBE});
  second.wait();
  EXPECT_EQ(second.status(), 2);
  EXPECT_TRUE(drive.exists("QVR/" + held[0]));
  kill(first.pid(), SIGCONT);
  first.wait();
  EXPECT_EQ(first.status(), 2);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), clean.options);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), clean.list);
  EXPECT_EQ(drive.list("QVR"), clean.files);
}

TEST(Signals, TwoProbesAtOnceBothLeaveCompleteTargets) {
  const std::size_t ENTRIES = 40000;
  clean_run clean = converted(ENTRIES);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    temp_drive drive;
    lay_out_plain(drive, ENTRIES, true);
    spawned one(drive, {PROBE}), two(drive, {PROBE});
    one.wait();
    two.wait();
    EXPECT_EQ(one.status(), 2);
    EXPECT_EQ(two.status(), 2);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), clean.options);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), clean.list);
    EXPECT_EQ(drive.list("QVR"), clean.files);
  }
}

}  // namespace
}  // namespace tessaron
