// The built probe against inputs and targets that are not what they should
// be: each run ends with the specified report and exit status, never hangs,
// and changes nothing on the drive but the targets it converts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string OPTIONS = "QVR/EZUSEROP.LD4";
const std::string LIST = "QVR/EZSTRTLT.LD4";

using place = std::function<void(const temp_drive&, const std::string&)>;

void remove_entry(const temp_drive& drive, const std::string& name) {
  std::remove(drive.path(name).c_str());
}

const std::map<std::string, place> BAD_ENTRIES = {
    {"a directory",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       d.make_dir(name);
     }},
    {"a FIFO",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       mkfifo(d.path(name).c_str(), 0644);
     }},
    {"a dangling link",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       symlink("nowhere", d.path(name).c_str());
     }},
    {"a link loop",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       symlink(name.substr(4).c_str(), d.path(name).c_str());
     }},
    {"a link to /dev/zero",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       symlink("/dev/zero", d.path(name).c_str());
     }},
    {"a link to a file outside",
     [](const temp_drive& d, const std::string& name) {
       remove_entry(d, name);
       d.write("outside", "outside file");
       symlink("../outside", d.path(name).c_str());
     }},
};

struct expectation {
  std::string out;
  int status;
  bool options_converted;
  bool list_converted;
};

int tried = 0;

// Tells how many bad inputs a test tried when it ends.
struct count_tried : ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (std::string(test.test_suite_name()) == "BadInput")
      std::printf("bad inputs tried: %d\n", tried);
  }
};
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new count_tried);
  return true;
}();

// Runs the probe on a plain-edition drive with old targets, changed by
// |change|, and checks the outcome and that nothing else moved.
void check(const std::string& what, const place& change,
           const std::string& name, const expectation& want) {
  SCOPED_TRACE(what + " as " + name);
  ++tried;
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  change(drive, name);
  auto before = snapshot(drive);
  auto run = run_in(drive, PROBE);
  EXPECT_EQ(run.out, want.out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, want.status);
  auto after = snapshot(drive);
  if (want.options_converted) {
    EXPECT_EQ(drive.read(OPTIONS).size(), 221u);
    after[OPTIONS] = before[OPTIONS];
  }
  if (want.list_converted) {
    EXPECT_EQ(drive.read(LIST).size(), 5 + 2 * 245u);
    after[LIST] = before[LIST];
  }
  EXPECT_EQ(after, before);
}

const expectation PRIMARY_FAILS{HEAD + PRIMARY_ERROR, 0, false, false};
const expectation SECONDARY_FAILS{HEAD + PLAIN + SECONDARY_ERROR, 0, false,
                                  false};
const expectation OPTIONS_FAIL{HEAD + PLAIN + BLANK + OPTIONS_ERROR, 0, false,
                               false};
const expectation LIST_FAILS{HEAD + PLAIN + BLANK + LIST_ERROR, 0, true,
                             false};
const expectation CONVERTED{HEAD + PLAIN + BLANK, 2, true, true};

TEST(BadInput, SpecialFilesInPlaceOfInputsAndTargets) {
  const std::map<std::string, expectation> places = {
      {"QVR/asver.ld4", PRIMARY_FAILS},
      {"QVR/os2ver.ld4", SECONDARY_FAILS},
      {"QVR/LBL5.LD4", OPTIONS_FAIL},
      {"QVR/STRTLIST.LD4", LIST_FAILS},
      {OPTIONS, OPTIONS_FAIL},
      {LIST, LIST_FAILS},
  };
  for (const auto& [name, want] : places) {
    for (const auto& [what, change] : BAD_ENTRIES) {
      // A source that links to a regular file is read through the link.
      bool readable_link = what == "a link to a file outside" &&
                           name != OPTIONS && name != LIST;
      if (readable_link) continue;
      check(what, change, name, want);
    }
  }
}

TEST(BadInput, VersionFileContents) {
  auto contents = [](std::string bytes) {
    return [bytes](const temp_drive& d, const std::string& name) {
      d.write(name, bytes);
    };
  };
  auto huge = [](const temp_drive& d, const std::string& name) {
    int fd = open(d.path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);  // 1 GiB, no line feed
    close(fd);
  };
  check("NUL bytes", contents(std::string(4096, '\0')), "QVR/asver.ld4",
        PRIMARY_FAILS);
  check("1 GiB without a line feed", huge, "QVR/asver.ld4", PRIMARY_FAILS);
  check("1 GiB without a line feed", huge, "QVR/os2ver.ld4", SECONDARY_FAILS);
  check("an empty file", contents(""), "QVR/os2ver.ld4", SECONDARY_FAILS);
  check("99", contents(version_file("99")), "QVR/os2ver.ld4", CONVERTED);
}

TEST(BadInput, TheDirectoryIsAFile) {
  auto qvr_file = [](const temp_drive& d, const std::string&) {
    std::filesystem::remove_all(d.path("QVR"));
    d.write("QVR", "not a directory");
  };
  check("a file", qvr_file, "QVR", {"", 2, false, false});
}

// Runs the probe with standard output closed, or on a pipe whose reader has
// gone; returns the exit status.
int run_without_reader(const temp_drive& drive, bool closed) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  close(pipe_ends[0]);  // nobody will read the report
  pid_t child = fork();
  if (child == 0) {
    if (closed) {
      close(STDOUT_FILENO);
    } else {
      dup2(pipe_ends[1], STDOUT_FILENO);
    }
    close(pipe_ends[1]);
    if (chdir(drive.root().c_str()) != 0) _exit(127);
    execl(PROBE.c_str(), PROBE.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BadInput, NoReaderForTheReport) {
  // With standard output closed, no target may receive the report; with a
  // reader gone, the probe still converts and says so by its status.
  temp_drive reference;
  lay_out_plain(reference, 2, true);
  ASSERT_EQ(run_in(reference, PROBE).status, 2);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "standard output closed" : "reader gone");
    ++tried;
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    EXPECT_EQ(run_without_reader(drive, closed), 2);
    EXPECT_EQ(drive.read(OPTIONS), reference.read(OPTIONS));
    EXPECT_EQ(drive.read(LIST), reference.read(LIST));
    EXPECT_EQ(drive.list("QVR"), reference.list("QVR"));
  }
}

TEST(BadInput, StartListsOfEveryLengthUpToTwoEntriesAndAByte) {
  for (std::size_t length = 0; length <= 5 + 2 * 107 + 1; ++length) {
    SCOPED_TRACE(length);
    ++tried;
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    std::string list = drive.read("QVR/STRTLIST.LD4").substr(0, length);
    drive.write("QVR/STRTLIST.LD4", list);
    auto run = run_in(drive, PROBE);
    if (length < 5) {
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(drive.read(LIST), "old list");
    } else {
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(drive.read(LIST).size(), 5 + (length - 5) / 107 * 245);
    }
    EXPECT_EQ(drive.read(OPTIONS).size(), 221u);
  }
}

}  // namespace
}  // namespace tessaron
