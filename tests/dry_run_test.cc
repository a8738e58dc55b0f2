// The dry run against the real run, on drives that make each kind of plan:
// the drive is byte for byte and mode for mode as it was, the report is the
// real run's, and so is the exit status. And -v, which names the cause of
// each failure that a bad input makes, while without it standard error stays
// empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/posix/os.h"
#include "probe/probe.h"
#include "tests/support/verbose.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string REPORT = HEAD + PLAIN + BLANK;
const std::string PLAN_HEAD = "\nDry run: nothing was written. The plan:\n";

using setup = std::function<void(const temp_drive&)>;

void read_only(const temp_drive& d, const char* name) {
  chmod(d.path(name).c_str(), 0444);
}

const std::size_t LARGE = 20000;  // 4.9 MB of target: many stream buffers

struct dry_case {
  const char* name;
  setup lay_out;
  std::string report;  // the real run's standard output
  int status;
  std::string plan;    // behind the report
};

TEST(DryRun, LeavesTheDriveAsItWasAndPlansWhatTheRealRunDoes) {
  const dry_case cases[] = {
      {"existing targets", [](auto& d) { lay_out_plain(d, 2, true); }, REPORT,
       2,
       "QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would replace, 495 bytes\n"},
      {"new targets", [](auto& d) { lay_out_plain(d, 0, false); }, REPORT, 2,
       "QVR/EZUSEROP.LD4: would create, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would create, 5 bytes\n"},
      {"targets spelled in lower case",
       [](auto& d) {
         lay_out_plain(d, 1, false);
         d.write("QVR/ezuserop.ld4", "old");
       },
       REPORT, 2,
       "QVR/ezuserop.ld4: would replace, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would create, 250 bytes\n"},
      {"a large start list", [](auto& d) { lay_out_plain(d, LARGE, true); },
       REPORT, 2,
       "QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would replace, " + std::to_string(5 + LARGE * 245) +
           " bytes\n"},
      {"a read-only user-options target",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         read_only(d, "QVR/EZUSEROP.LD4");
       },
       REPORT + OPTIONS_ERROR, 0,
       "QVR/EZUSEROP.LD4: would fail: cannot replace: "
       "read-only attribute set\n"
       "QVR/EZSTRTLT.LD4: not attempted: the user options would not be "
       "converted\n"},
      {"a read-only start-list target",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         read_only(d, "QVR/EZSTRTLT.LD4");
       },
       REPORT + LIST_ERROR, 0,
       "QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would fail: cannot replace: "
       "read-only attribute set\n"},
      {"a directory in place of a target",
       [](auto& d) {
         lay_out_plain(d, 2, false);
         d.make_dir("QVR/EZSTRTLT.LD4");
       },
       REPORT + LIST_ERROR, 0,
       "QVR/EZUSEROP.LD4: would create, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would fail: cannot replace: "
       "not a regular file\n"},
      {"no user-options source",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         std::remove(d.path("QVR/LBL5.LD4").c_str());
       },
       REPORT + OPTIONS_ERROR, 0,
       "QVR/EZUSEROP.LD4: would fail: QVR/LBL5.LD4: cannot open: No such "
       "file or directory\n"
       "QVR/EZSTRTLT.LD4: not attempted: the user options would not be "
       "converted\n"},
      {"a short start-list source",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.write("QVR/STRTLIST.LD4", "HE");
       },
       REPORT + LIST_ERROR, 0,
       "QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
       "QVR/EZSTRTLT.LD4: would fail: QVR/STRTLIST.LD4: too short: 2 of 5 "
       "bytes\n"},
      {"a windowing edition",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.write("QVR/asver.ld4", version_file("2"));
       },
       HEAD + WINDOWING + BLANK, 1,
       "no conversion runs, so nothing would be written\n"},
      {"an unreadable /2 version file",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.make_dir("QVR/os2ver.ld4");
       },
       HEAD + PLAIN + SECONDARY_ERROR, 0,
       "no conversion runs, so nothing would be written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive dry, real;
    c.lay_out(dry);
    c.lay_out(real);
    auto before = tree(dry);
    auto dry_run = run_in(dry, PROBE, false, {"--dry-run"});
    auto real_run = run_in(real, PROBE);
    EXPECT_EQ(tree(dry), before);  // paths, bytes, modes; no temporary file
    EXPECT_EQ(real_run.out, c.report);
    EXPECT_EQ(real_run.status, c.status);
    EXPECT_EQ(dry_run.out, real_run.out + PLAN_HEAD + c.plan);
    EXPECT_EQ(dry_run.status, real_run.status);
    EXPECT_EQ(dry_run.err, "");
  }
}

// Where only a write fails, the dry run's status is the one the real run
// would give had the write succeeded.
TEST(DryRun, StatusAsIfEveryWriteSucceeded) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  // A target directory that nobody may write into: as root the real run
  // still succeeds, so compare only with the planned success.
  chmod(drive.path("QVR").c_str(), 0555);
  auto before = tree(drive);
  auto run = run_in(drive, PROBE, false, {"-n"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, REPORT + PLAN_HEAD +
                         "QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
                         "QVR/EZSTRTLT.LD4: would replace, 495 bytes\n");
  EXPECT_EQ(tree(drive), before);
  chmod(drive.path("QVR").c_str(), 0755);
}

// A source that fails to read part-way through: the target's bytes so far
// were counted, but the plan says the conversion would fail, and why; the
// status is the failed run's. The read error is made through the host's call
// table, in a forked run of the probe's entry.
int failing_source = -1;  // the descriptor of the source that fails
int source_reads = 0;

TEST(DryRun, ASourceThatFailsPartWayWouldFail) {
  struct {
    const char* source;
    std::size_t entries;
    const char* options_line;  // the plan's line for the user options
    const char* list_line;     // ... and for the start list, in part
  } cases[] = {
      {"STRTLIST.LD4", LARGE, "QVR/EZUSEROP.LD4: would replace, 221 bytes",
       "QVR/EZSTRTLT.LD4: would fail: "},
      {"LBL5.LD4", 2, "QVR/EZUSEROP.LD4: would fail: ",
       "QVR/EZSTRTLT.LD4: not attempted: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    temp_drive drive;
    lay_out_plain(drive, c.entries, true);
    auto before = tree(drive);
    static const char* source;
    source = c.source;
    auto run = run_forked(drive, [] {
      // Sources are looked at relative to their directory's descriptor,
      // then opened through the descriptor they were looked at by.
      os().openat = [](int dir_fd, const char* path, int flags, mode_t mode) {
        int fd = real_os().openat(dir_fd, path, flags, mode);
        std::string name = path;
        if (name.size() >= std::strlen(source) &&
            name.compare(name.size() - std::strlen(source), std::string::npos,
                         source) == 0)
          failing_source = fd;
        return fd;
      };
      os().open = [](const char* path, int flags, mode_t mode) {
        int fd = real_os().open(path, flags, mode);
        if (failing_source >= 0 &&
            path == "/proc/self/fd/" + std::to_string(failing_source))
          failing_source = fd;
        return fd;
      };
      // The first read of the source succeeds (one byte of the user
      // options, a buffer of the start list); the second fails.
      os().read = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (fd == failing_source && fd >= 0) {
          if (++source_reads == 2) {
            errno = EIO;
            return -1;
          }
          if (size > 1 && std::strcmp(source, "LBL5.LD4") == 0) size = 1;
        }
        return real_os().read(fd, buffer, size);
      };
      run_probe(true);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string failure = "QVR/"s + c.source + ": cannot read: Input/output error";
    EXPECT_NE(run.out.find(std::string(c.options_line)), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string(c.list_line)), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(failure), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("EZSTRTLT.LD4: would replace"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("EZSTRTLT.LD4: would create"), std::string::npos)
        << run.out;
    EXPECT_EQ(tree(drive), before);
  }
}

TEST(Verbose, NamesTheCauseOfEachFailure) {
  struct {
    const char* name;
    setup lay_out;
    std::string out, err;
  } cases[] = {
      {"missing user options",
       [](auto& d) { std::remove(d.path("QVR/LBL5.LD4").c_str()); },
       REPORT + OPTIONS_ERROR,
       "QVR/LBL5.LD4: cannot open: No such file or directory\n"},
      {"short user options",
       [](auto& d) { d.write("QVR/LBL5.LD4", std::string(365, 'x')); },
       REPORT + OPTIONS_ERROR, "QVR/LBL5.LD4: too short: 365 of 366 bytes\n"},
      {"empty user options", [](auto& d) { d.write("QVR/LBL5.LD4", ""); },
       REPORT + OPTIONS_ERROR, "QVR/LBL5.LD4: too short: 0 of 366 bytes\n"},
      {"user options that are a directory",
       [](auto& d) {
         std::remove(d.path("QVR/LBL5.LD4").c_str());
         d.make_dir("QVR/LBL5.LD4");
       },
       REPORT + OPTIONS_ERROR, "QVR/LBL5.LD4: cannot open: not a regular file\n"},
      {"missing start list",
       [](auto& d) { std::remove(d.path("QVR/STRTLIST.LD4").c_str()); },
       REPORT + LIST_ERROR,
       "QVR/STRTLIST.LD4: cannot open: No such file or directory\n"},
      {"short start list", [](auto& d) { d.write("QVR/STRTLIST.LD4", "abc"); },
       REPORT + LIST_ERROR, "QVR/STRTLIST.LD4: too short: 3 of 5 bytes\n"},
      {"read-only user-options target",
       [](auto& d) { read_only(d, "QVR/EZUSEROP.LD4"); },
       REPORT + OPTIONS_ERROR,
       "QVR/EZUSEROP.LD4: cannot replace: read-only attribute set\n"},
      {"read-only start-list target",
       [](auto& d) { read_only(d, "QVR/EZSTRTLT.LD4"); }, REPORT + LIST_ERROR,
       "QVR/EZSTRTLT.LD4: cannot replace: read-only attribute set\n"},
      {"a FIFO in place of the start-list target",
       [](auto& d) {
         std::remove(d.path("QVR/EZSTRTLT.LD4").c_str());
         mkfifo(d.path("QVR/EZSTRTLT.LD4").c_str(), 0644);
       },
       REPORT + LIST_ERROR,
       "QVR/EZSTRTLT.LD4: cannot replace: not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool verbose : {true, false}) {
      temp_drive drive;
      lay_out_plain(drive, 2, true);
      c.lay_out(drive);
      auto run = verbose ? run_in(drive, PROBE, false, {"-v"})
                         : run_in(drive, PROBE);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(failure_lines(run.err), verbose ? "tessaron-probe: " + c.err : "");
    }
  }
}

}  // namespace
}  // namespace tessaron
