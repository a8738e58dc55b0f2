// An old target's name swapped for a link between the look at it (fstatat)
// and the open that reads its attributes (openat), through the host's call
// table: the open must not follow the link, so the file behind it is never
// opened, and nothing is written through it. A race that no real run can be
// made to lose on demand, so a seam makes it happen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/diagnostic.h"
#include "platform/posix/os.h"
#include "probe/probe.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"
#include "tests/support/verbose.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts
using namespace std::string_literals;

// Shared with the forked run.
struct swap_plan {
  char leaf[16];       // the name to swap, as the probe looks it up
  char bait[256];      // the file the link leads to, from the drive's root
  dev_t bait_dev;
  ino_t bait_ino;
  bool looked_at;      // the last look at the name found a file
  bool swapped;        // the name is a link now
  bool bait_opened;    // an open of the name gave the bait
};
swap_plan* plan;

bool is_leaf(const char* path) { return std::strcmp(path, plan->leaf) == 0; }

// Once the probe has looked at the old target and found a file, the name
// becomes a link to the bait, put in place with one rename as an attacker
// would, just before the probe opens the name.
int watching_fstatat(int dir_fd, const char* path, struct stat* status,
                     int flags) {
  int result = real_os().fstatat(dir_fd, path, status, flags);
  if (is_leaf(path)) plan->looked_at = result == 0 && S_ISREG(status->st_mode);
  return result;
}

int swapping_openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (!plan->swapped && plan->looked_at && is_leaf(path))
    plan->swapped = symlinkat(plan->bait, dir_fd, "SWAP.LNK") == 0 &&
                    renameat(dir_fd, "SWAP.LNK", dir_fd, path) == 0;
  int fd = real_os().openat(dir_fd, path, flags, mode);
  struct stat status;
  if (fd >= 0 && plan->swapped && is_leaf(path) && fstat(fd, &status) == 0 &&
      status.st_dev == plan->bait_dev && status.st_ino == plan->bait_ino)
    plan->bait_opened = true;
  return fd;
}

class SwappedName : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* shared = mmap(nullptr, sizeof(swap_plan), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    plan = static_cast<swap_plan*>(shared);
  }
  static void TearDownTestSuite() { munmap(plan, sizeof(swap_plan)); }
};

TEST_F(SwappedName, TheOldTargetsOpenFollowsNoLink) {
  for (const char* leaf : {"EZUSEROP.LD4", "EZSTRTLT.LD4"}) {
    SCOPED_TRACE(leaf);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    drive.write("BAIT", "not the probe's");
    const std::string old_options = drive.read("QVR/EZUSEROP.LD4");
    struct stat bait;
    ASSERT_EQ(stat(drive.path("BAIT").c_str(), &bait), 0);
    *plan = swap_plan{};
    std::snprintf(plan->leaf, sizeof plan->leaf, "%s", leaf);
    std::snprintf(plan->bait, sizeof plan->bait, "%s",
                  drive.path("BAIT").c_str());
    plan->bait_dev = bait.st_dev;
    plan->bait_ino = bait.st_ino;
    forked_run run = run_forked(drive, [] {
      os_calls calls = real_os();
      calls.fstatat = watching_fstatat;
      calls.openat = swapping_openat;
      os() = calls;
      set_verbose(true);
      run_probe();
    });
    ASSERT_TRUE(plan->swapped);
    EXPECT_FALSE(plan->bait_opened);
    EXPECT_EQ(drive.read("BAIT"), "not the probe's");
    // The link is refused as the target it stands in for, and stays.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK +
                           (leaf[2] == 'U' ? OPTIONS_ERROR : LIST_ERROR));
    EXPECT_EQ(failure_lines(run.err), "tessaron-probe: QVR/"s + leaf +
                           ": cannot replace: Too many levels of symbolic "
                           "links\n");
    struct stat link;
    ASSERT_EQ(lstat(drive.path("QVR/"s + leaf).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    if (leaf[2] == 'S') {
      EXPECT_NE(drive.read("QVR/EZUSEROP.LD4"), old_options);  // converted
    }
  }
}

}  // namespace
}  // namespace tessaron
