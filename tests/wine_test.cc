// The Windows build end to end under Wine, on drive D: what only the Windows
// host does to the files on a drive. Built into wine_probe_tests beside the
// shared cases of probe_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wine.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts

const wine_setup WINE{TESSARON_WINE_PROGRAM, TESSARON_WINE_PREFIX,
                      TESSARON_WINE_PROBE};

// The attribute letters that Windows' attrib shows for a file on D:.
std::string attributes(const temp_drive& drive, const std::string& name) {
  std::string dos_name = "D:\\" + name;
  for (char& c : dos_name)
    if (c == '/') c = '\\';
  run_result shown = run_wine_command(WINE, drive, {"attrib", dos_name});
  std::size_t at = shown.out.find("D:\\");
  EXPECT_NE(at, std::string::npos) << shown.out << shown.err;
  std::string letters;
  for (char c : shown.out.substr(0, at))
    if (c != ' ') letters += c;
  return letters;
}

// One change at a time: Wine's attrib applies only the last of several.
void set_attributes(const temp_drive& drive, const std::string& name,
                    const std::vector<std::string>& changes) {
  std::string dos_name = "D:\\" + name;
  for (char& c : dos_name)
    if (c == '/') c = '\\';
  for (const std::string& change : changes) {
    run_result done =
        run_wine_command(WINE, drive, {"attrib", change, dos_name});
    ASSERT_EQ(done.status, 0) << done.out << done.err;
  }
}

const std::vector<std::string> CLEAN_QVR = {
    "EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4", "STRTLIST.LD4", "asver.ld4"};

TEST(Wine, ReplacesAnExistingTargetKeepingItsAttributesAndSpelling) {
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  drive.write("QVR/EZUSEROP.LD4", "old options");
  drive.write("QVR/ezstrtlt.ld4", "old list");
  set_attributes(drive, "QVR/EZUSEROP.LD4", {"+h", "+s"});
  set_attributes(drive, "QVR/ezstrtlt.ld4", {"+h"});
  ASSERT_EQ(attributes(drive, "QVR/EZUSEROP.LD4"), "ASH");

  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
  EXPECT_EQ(drive.read("QVR/ezstrtlt.ld4").size(), 5u + 2 * 245);
  EXPECT_EQ(attributes(drive, "QVR/EZUSEROP.LD4"), "ASH");
  EXPECT_EQ(attributes(drive, "QVR/ezstrtlt.ld4"), "AH");
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZUSEROP.LD4", "LBL5.LD4",
                                      "STRTLIST.LD4", "asver.ld4",
                                      "ezstrtlt.ld4"}));
}

TEST(Wine, ADriveWithoutQvrIsLeftAlone) {
  temp_drive drive;
  drive.write("AUTOEXEC.BAT", "@echo off\r\n");
  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.list(""), (std::vector<std::string>{"AUTOEXEC.BAT"}));
}

TEST(Wine, ALeftoverTemporaryFileIsRemovedByTheNextRun) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  // What runs killed outright left, and names that only look alike.
  for (const char* name : {"TP0A1B2C.$$$", "tp00ff01.$$$"})
    drive.write("QVR/"s + name, "left by a killed run");
  const std::vector<std::string> others = {"TP0A1B2C.BAK", "TP0A1B2X.$$$"};
  for (const std::string& name : others) drive.write("QVR/" + name, "mine");

  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
  std::vector<std::string> expected = CLEAN_QVR;
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drive.list("QVR"), expected);
  for (const std::string& name : others)
    EXPECT_EQ(drive.read("QVR/" + name), "mine");
}

TEST(Wine, AReadOnlyTargetIsLeftWithNothingBesideIt) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  set_attributes(drive, "QVR/EZSTRTLT.LD4", {"+r"});
  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
  EXPECT_EQ(attributes(drive, "QVR/EZSTRTLT.LD4"), "AR");
  EXPECT_EQ(drive.list("QVR"), CLEAN_QVR);
}

TEST(Wine, NoSourceIsReadThroughALinkOffTheDrive) {
  // Another user's files, outside the drive, that a link on it points to.
  temp_drive outside;
  lay_out_plain(outside, 2, true);
  const auto before = snapshot(outside);
  struct {
    const char* link;  // made a link to the same name outside
    std::string report;
    const char* shown;  // the file that -v names
  } cases[] = {
      {"QVR/LBL5.LD4", HEAD + PLAIN + BLANK + OPTIONS_ERROR, "\\QVR\\LBL5.LD4"},
      {"QVR/STRTLIST.LD4", HEAD + PLAIN + BLANK + LIST_ERROR,
       "\\QVR\\STRTLIST.LD4"},
      {"QVR", HEAD + PRIMARY_ERROR, "\\qvr\\asver.ld4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    std::filesystem::remove_all(drive.path(c.link));
    std::filesystem::create_symlink(outside.path(c.link), drive.path(c.link));
    auto run = run_under_wine(WINE, drive, {"-v"});
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(c.shown + ": cannot open: leads off the drive\n"s),
              std::string::npos)
        << run.err;
    EXPECT_EQ(snapshot(outside), before);
    if (std::string(c.link) != "QVR") {
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size() == 221u,
                c.report == HEAD + PLAIN + BLANK + LIST_ERROR);
      EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
    }
  }
}

TEST(Wine, TwoProbesAtOnceEachLeaveCompleteTargets) {
  temp_drive clean;
  lay_out_plain(clean, 200, false);
  ASSERT_EQ(run_under_wine(WINE, clean).status, 2);
  const std::string options = clean.read("QVR/EZUSEROP.LD4");
  const std::string list = clean.read("QVR/EZSTRTLT.LD4");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    temp_drive drive;
    lay_out_plain(drive, 200, round % 2 == 0);
    run_wine_command(WINE, drive, {"cmd", "/c", "exit"});  // maps the drive
    run_result first, second;
    std::thread other(
        [&] { second = run_in(drive, WINE.wine, false, {WINE.exe}); });
    first = run_in(drive, WINE.wine, false, {WINE.exe});
    other.join();
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(first.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(second.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), options);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), list);
    EXPECT_EQ(drive.list("QVR"), CLEAN_QVR);
  }
}

}  // namespace
}  // namespace tessaron
