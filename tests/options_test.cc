// The built probe's command line, end to end: each option alone and
// together, -C against running in the directory, --letter in the written
// record, and usage errors that leave the drive exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string REPORT = HEAD + PLAIN + BLANK;

std::string plan(const char* options, const char* list) {
  return "\nDry run: nothing was written. The plan:\n"s +
         "QVR/EZUSEROP.LD4: " + options + "\nQVR/EZSTRTLT.LD4: " + list + "\n";
}
const std::string REPLACE_BOTH =
    plan("would replace, 221 bytes", "would replace, 495 bytes");

const std::string HELP_START = "Usage: tessaron-probe [OPTION]...\n";
const std::string HINT = "Try 'tessaron-probe --help' for more information.\n";

// The letter in the written macro_dir, or '?' when nothing was written.
char macro_letter(const temp_drive& drive) {
  std::string options = drive.read("QVR/EZUSEROP.LD4");
  if (options.size() != 221) return '?';
  EXPECT_EQ(options.substr(80, 14), ":\\QVR\\MACROS\\\0"s);
  return options[79];
}

TEST(CommandLine, EachOptionAloneAndTogether) {
  enum class writes { converted, nothing };
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
    writes what;
    char letter;
  } cases[] = {
      {{}, REPORT, "", 2, writes::converted, 'C'},
      {{"-v"}, REPORT, "", 2, writes::converted, 'C'},
      {{"--verbose"}, REPORT, "", 2, writes::converted, 'C'},
      {{"-n"}, REPORT + REPLACE_BOTH, "", 2, writes::nothing, '?'},
      {{"--dry-run"}, REPORT + REPLACE_BOTH, "", 2, writes::nothing, '?'},
      {{"-nv"}, REPORT + REPLACE_BOTH, "", 2, writes::nothing, '?'},
      {{"--letter", "D"}, REPORT, "", 2, writes::converted, 'D'},
      {{"--letter=q"}, REPORT, "", 2, writes::converted, 'Q'},
      {{"-C", "."}, REPORT, "", 2, writes::converted, 'C'},
      {{"-v", "--letter", "z", "-C", ".", "--dry-run"}, REPORT + REPLACE_BOTH,
       "", 2, writes::nothing, '?'},
      {{"--letter", "e", "-v", "-C."}, REPORT, "", 2, writes::converted, 'E'},
      {{"--version"}, "tessaron-probe 1.0.0\n", "", 0, writes::nothing, '?'},
      {{"--version", "--bogus"}, "tessaron-probe 1.0.0\n", "", 0,
       writes::nothing, '?'},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    auto before = tree(drive);
    auto run = run_in(drive, PROBE, false, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(macro_letter(drive), c.letter);
    if (c.what == writes::nothing) {
      EXPECT_EQ(tree(drive), before);
    } else {
      EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 5u + 2 * 245);
    }
  }
}

TEST(CommandLine, HelpPrintsAndReadsNothing) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    auto before = tree(drive);
    auto run = run_in(drive, PROBE, false, {"-n", option, "-x"});
    EXPECT_EQ(run.out.substr(0, HELP_START.size()), HELP_START);
    for (const char* named : {"-C DIR", "--letter X", "-n, --dry-run",
                              "-v, --verbose", "-h, --help", "--version"})
      EXPECT_NE(run.out.find(named), std::string::npos) << named;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);  // the host's line ends
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree(drive), before);
  }
}

TEST(CommandLine, DirectoryGivesTheSameAsRunningInIt) {
  namespace fs = std::filesystem;
  for (bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative DIR" : "absolute DIR");
    // The same plain drive twice, one of them inside another directory.
    temp_drive here, elsewhere;
    lay_out_plain(here, 3, true);
    fs::create_directories(elsewhere.path("mnt/dos c"));
    fs::copy(here.root(), elsewhere.path("mnt/dos c"),
             fs::copy_options::recursive);
    auto in_place = run_in(here, PROBE, false, {"-v"});
    std::string dir = relative ? "mnt/dos c" : elsewhere.path("mnt/dos c");
    auto through_c = run_in(elsewhere, PROBE, false, {"-v", "-C", dir});
    EXPECT_EQ(through_c.out, in_place.out);
    EXPECT_EQ(through_c.err, in_place.err);
    EXPECT_EQ(through_c.status, in_place.status);
    EXPECT_EQ(in_place.out, REPORT);

    std::map<std::string, std::string> copied;
    for (const auto& [path, entry] : snapshot(elsewhere)) {
      const std::string prefix = "mnt/dos c/";
      if (path.rfind(prefix, 0) == 0) copied[path.substr(prefix.size())] = entry;
    }
    EXPECT_EQ(copied, snapshot(here));
    EXPECT_EQ(elsewhere.list(""), std::vector<std::string>{"mnt"});
  }
}

TEST(CommandLine, UsageErrorsExit64AndLeaveTheDriveUntouched) {
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      {{"D:"}, "unexpected operand 'D:'"},
      {{"-n", "--", "QVR"}, "unexpected operand 'QVR'"},
      {{"-C"}, "option needs a value: '-C'"},
      {{"--letter"}, "option needs a value: '--letter'"},
      {{"--letter", "4"}, "not a drive letter (A to Z): '4'"},
      {{"-v", "--letter", "DE"}, "not a drive letter (A to Z): 'DE'"},
      {{"--verbose=yes"}, "option takes no value: '--verbose=yes'"},
      {{"-C", "no such dir"},
       "cannot use directory 'no such dir': No such file or directory"},
      {{"-C", "QVR/LBL5.LD4"},
       "cannot use directory 'QVR/LBL5.LD4': Not a directory"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    auto before = tree(drive);
    auto run = run_in(drive, PROBE, false, c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tessaron-probe: " + c.message + "\n" + HINT);
    EXPECT_EQ(tree(drive), before);
  }
}

}  // namespace
}  // namespace tessaron
