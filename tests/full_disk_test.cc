// The built probe on a drive that is really full: a small tmpfs mounted in a
// private mount namespace. A target that does not fit is never left half
// written, and the earlier file stays as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/verbose.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;

// Fills the file system until no more than |spare| bytes are left.
void fill(const temp_drive& drive, unsigned long long spare) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(drive.root().c_str(), &fs), 0);
  unsigned long long free_bytes =
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  std::ofstream out(drive.path("FILLER"), std::ios::binary);
  std::string block(1, 'f');
  for (unsigned long long i = spare; i < free_bytes; ++i) {
    if (!out.write(block.data(), 1)) break;
  }
  out.close();  // a last write that did not fit is of no concern
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (unshare(CLONE_NEWNS) != 0)
      GTEST_SKIP() << "SKIPPED: no private mount namespace here ("
                   << std::strerror(errno) << ")";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", drive.root().c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "SKIPPED: cannot mount a small tmpfs here ("
                   << std::strerror(errno) << ")";
    mounted = true;
    lay_out_plain(drive, 20, true);  // a 4905-byte target start list
  }
  void TearDown() override {
    if (mounted) umount2(drive.root().c_str(), MNT_DETACH);
  }

  void run_and_check(const std::string& out, bool options_converted) {
    auto before = snapshot(drive);
    auto run = run_in(drive, PROBE);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.status, 0);
    auto after = snapshot(drive);
    if (options_converted) {
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
      after["QVR/EZUSEROP.LD4"] = before["QVR/EZUSEROP.LD4"];
    }
    EXPECT_EQ(after, before);  // no temporary file, the old list intact
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
  }

  temp_drive drive;
  bool mounted = false;
};

TEST_F(FullDisk, VerboseSaysTheDiskIsFull) {
  fill(drive, 4096);
  auto run = run_in(drive, PROBE, false, {"-v"});
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(failure_lines(run.err),
            "tessaron-probe: QVR/EZSTRTLT.LD4: cannot write: No space left on "
            "device\n");
}

TEST_F(FullDisk, NothingFits) {
  fill(drive, 0);
  run_and_check(HEAD + PLAIN + BLANK + OPTIONS_ERROR, false);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST_F(FullDisk, TheUserOptionsFitButNotTheStartList) {
  fill(drive, 4096);  // one page: the 221-byte record, not the 4905-byte list
  run_and_check(HEAD + PLAIN + BLANK + LIST_ERROR, true);
}

}  // namespace
}  // namespace tessaron
