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
                                              long good_reads,
                                              inspect::output_form form) {
  return testing::run_forked(drive, [&] {
    set_program_name("tessaron-inspect");
    reads_left = good_reads;
    os().read = failing_read;
    exit_process(inspect::inspect_file(
        file.c_str(), inspect::record_kind::start_list, form, true));
  });
}

TEST(InspectFaults, AReadErrorEndsWithAWholeLineAndTheMessage) {
  testing::temp_drive drive;
  // 5,000 entries: about 1.2 MB, several reads of the stream's buffer.
  drive.write("EZSTRTLT.LD4",
              "HEADR" + std::string(std::size_t(5000) * 245, '\0'));
  using inspect::output_form;
  for (long good : {0L, 1L, 3L}) {
    for (output_form form :
         {output_form::text, output_form::json, output_form::json_lines}) {
      bool json = form == output_form::json;
      bool lines = form == output_form::json_lines;
      SCOPED_TRACE(std::to_string(good) + " good reads" + (json ? ", JSON" : "") +
                   (lines ? ", JSON Lines" : ""));
      testing::forked_run run =
          inspect_with_failing_read(drive, "EZSTRTLT.LD4", good, form);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "tessaron-inspect: EZSTRTLT.LD4: cannot read: Input/output "
                "error\n");
      auto check_error = [](const testing::json& error) {
        ASSERT_EQ(error.type, testing::json::object);
        const std::u32string& code = error["code"].text;
        EXPECT_EQ(std::string(code.begin(), code.end()), "io-error");
        const std::u32string& message = error["message"].text;
        EXPECT_EQ(std::string(message.begin(), message.end()),
                  "cannot read: Input/output error");
      };
      if (json) {
        // One whole object: the entries read before the failure, and the
        // failure as its last member (alone when nothing could be read).
        testing::json file = testing::parse_json(run.out);
        ASSERT_EQ(file.type, testing::json::object);
        ASSERT_FALSE(file.members.empty());
        EXPECT_EQ(file.members.back().first, "error");
        check_error(file["error"]);
        EXPECT_EQ(file.members.size(), good == 0 ? 4u : 8u);
        if (good > 0) {
          EXPECT_EQ(file["entry_count"].value, 5000u);
          EXPECT_GT(file["entries"].items.size(), 0u);
          EXPECT_LT(file["entries"].items.size(), 5000u);
        }
        continue;
      }
      if (lines) {
        // Whole lines, each an object; the last one the failure's.
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(run.out.back(), '\n');
        std::size_t count = 0;
        testing::json last;
        for (std::size_t at = 0; at < run.out.size();) {
          std::size_t end = run.out.find('\n', at);
          last = testing::parse_json(run.out.substr(at, end - at));
          ASSERT_EQ(last.type, testing::json::object);
          ++count;
          at = end + 1;
        }
        const std::u32string& part = last["part"].text;
        EXPECT_EQ(std::string(part.begin(), part.end()), "error");
        check_error(last["error"]);
        if (good == 0) {
          EXPECT_EQ(count, 1u);
        } else {
          EXPECT_GT(count, 2u);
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
