// tessaron-inspect when a read fails in the middle of a long start list (an
// I/O error made through the host seam): what is shown ends with a whole
// line, or in JSON with a whole object whose last member is the error; the
// message says which file and why, and the status is 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "inspect/inspect.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/posix/os.h"
#include "tests/support/json_reader.h"
#include "tests/support/forked.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

long reads_left;  // in the child: reads before the one that fails

ssize_t failing_read(int fd, void* buffer, size_t size) {
  if (fd > 2 && reads_left-- == 0) {
    errno = EIO;
    return -1;
  }
  return real_os().read(fd, buffer, size);
}

testing::forked_run inspect_with_failing_read(const testing::temp_drive& drive,
                                              const std::string& file,
                                              long good_reads, bool json) {
  return testing::run_forked(drive, [&] {
    set_program_name("tessaron-inspect");
    reads_left = good_reads;
    os().read = failing_read;
    exit_process(inspect::inspect_file(
        file.c_str(), inspect::record_kind::start_list, json, true));
  });
}

TEST(InspectFaults, AReadErrorEndsWithAWholeLineAndTheMessage) {
  testing::temp_drive drive;
  // 5,000 entries: about 1.2 MB, several reads of the stream's buffer.
  drive.write("EZSTRTLT.LD4",
              "HEADR" + std::string(std::size_t(5000) * 245, '\0'));
  for (long good : {0L, 1L, 3L}) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::to_string(good) + " good reads" + (json ? ", JSON" : ""));
      testing::forked_run run =
          inspect_with_failing_read(drive, "EZSTRTLT.LD4", good, json);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "tessaron-inspect: EZSTRTLT.LD4: cannot read: Input/output "
                "error\n");
      if (json) {
        // One whole object: the entries read before the failure, and the
        // failure as its last member (alone when nothing could be read).
        testing::json file = testing::parse_json(run.out);
        ASSERT_EQ(file.type, testing::json::object);
        ASSERT_FALSE(file.members.empty());
        EXPECT_EQ(file.members.back().first, "error");
        const std::u32string& error = file["error"].text;
        EXPECT_EQ(std::string(error.begin(), error.end()),
                  "cannot read: Input/output error");
        EXPECT_EQ(file.members.size(), good == 0 ? 4u : 8u);
        if (good > 0) {
          EXPECT_EQ(file["entry_count"].value, 5000u);
          EXPECT_GT(file["entries"].items.size(), 0u);
          EXPECT_LT(file["entries"].items.size(), 5000u);
        }
        continue;
      }
      if (good == 0) {
        EXPECT_EQ(run.out, "");  // not even the header line
        continue;
      }
      ASSERT_FALSE(run.out.empty());
      EXPECT_EQ(run.out.back(), '\n');
      std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
      EXPECT_EQ(last, "  window_box        237    8  0 0 0 0\n");
    }
  }
}

}  // namespace
}  // namespace tessaron
