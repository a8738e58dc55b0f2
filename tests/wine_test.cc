// The Windows build end to end under Wine, on drive D: what only the Windows
// host does to the files on a drive. Built into wine_probe_tests beside the
// shared cases of probe_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "tests/support/json_reader.h"
#include "tests/support/pattern.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"
#include "tests/support/verbose.h"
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

// ReplaceFileW's backup name keeps the old target, the very file with its
// attributes; a target that holds the new bytes and the archive attribute a
// replacement gets is left alone. (Wine shows every file on a Linux folder
// with the archive attribute, so one without it cannot be made here.)
TEST(Wine, BackupKeepsTheOldTargetAndASecondRunChangesNothing) {
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  drive.write("QVR/EZUSEROP.LD4", "old options");
  drive.write("QVR/EZSTRTLT.LD4", "old list");
  set_attributes(drive, "QVR/EZUSEROP.LD4", {"+h"});

  auto run = run_under_wine(WINE, drive, {"-b", "-v"});
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tessaron-probe: \\QVR\\EZUSEROP.BAK: kept: the replaced target "
            "as it was\r\n"
            "tessaron-probe: \\QVR\\EZUSEROP.LD4: replaced, 221 bytes\r\n"
            "tessaron-probe: \\QVR\\EZSTRTLT.BAK: kept: the replaced target "
            "as it was\r\n"
            "tessaron-probe: \\QVR\\EZSTRTLT.LD4: replaced, 495 bytes\r\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), "old options");
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), "old list");
  EXPECT_EQ(attributes(drive, "QVR/EZUSEROP.BAK"), "AH");
  EXPECT_EQ(attributes(drive, "QVR/EZUSEROP.LD4"), "AH");
  std::string options = drive.read("QVR/EZUSEROP.LD4");
  EXPECT_EQ(options.size(), 221u);

  const std::string UNCHANGED =
      ": unchanged: it holds the new content already\r\n";
  auto again = run_under_wine(WINE, drive, {"-b", "-v"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "tessaron-probe: \\QVR\\EZUSEROP.LD4" + UNCHANGED +
                           "tessaron-probe: \\QVR\\EZSTRTLT.LD4" + UNCHANGED);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), "old options");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), options);
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.BAK", "EZSTRTLT.LD4",
                                      "EZUSEROP.BAK", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4",
                                      "asver.ld4"}));
}

TEST(Wine, ADriveWithoutQvrIsLeftAlone) {
  temp_drive drive;
  drive.write("AUTOEXEC.BAT", "@echo off\r\n");
  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.list(""), (std::vector<std::string>{"AUTOEXEC.BAT"}));
}

// The installer's run on |drive|, which has no version file, prints
// nothing and ends with 2; -v says there is none.
void expect_no_version_file(const temp_drive& drive) {
  auto run = run_under_wine(WINE, drive);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  auto told = run_under_wine(WINE, drive, {"-v"});
  EXPECT_EQ(told.out, "");
  EXPECT_EQ(told.err,
            "tessaron-probe: D:\\: no version file: neither \\qvr\\asver.ld4 "
            "nor \\qvr\\os2ver.ld4 is there\r\n");
  EXPECT_EQ(told.status, 2);
}

// A QVR that is a plain file holds no version file, as on Linux and DOS
// (whose own open says "path not found"): the installer's run prints nothing
// and ends with 2, -v says there is none, and --json finds neither.
TEST(Wine, AQvrThatIsAFileIsNoVersionFile) {
  temp_drive drive;
  drive.write("QVR", "not a directory");
  expect_no_version_file(drive);
  auto json = run_under_wine(WINE, drive, {"--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out.find("\"found\": true"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"exit_meaning\": \"ready\""), std::string::npos)
      << json.out;
  EXPECT_EQ(drive.list(""), (std::vector<std::string>{"QVR"}));
  EXPECT_EQ(drive.read("QVR"), "not a directory");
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
    EXPECT_NE(run.err.find(c.shown + ": cannot open: leads off the drive\r\n"s),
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

TEST(Wine, ASourceOfMoreThanOneNameIsNotRead) {
  // Another user's file, linked into the drive under a source's name.
  temp_drive outside;
  lay_out_plain(outside, 2, true);
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  std::filesystem::remove(drive.path("QVR/LBL5.LD4"));
  std::filesystem::create_hard_link(outside.path("QVR/LBL5.LD4"),
                                    drive.path("QVR/LBL5.LD4"));
  auto run = run_under_wine(WINE, drive, {"-v"});
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "tessaron-probe: \\QVR\\LBL5.LD4: cannot open: has more than one "
            "name, not read\r\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST(Wine, ASourceLargerThanADosDriveHoldsFailsFirst) {
  // Sparse: a start list whose conversion would pass 4 GiB - 1 bytes.
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  std::filesystem::resize_file(drive.path("QVR/STRTLIST.LD4"),
                               host::LARGEST_SOURCE + 1);
  for (const char* dry : {"-n", "-v"}) {
    SCOPED_TRACE(dry);
    auto run = run_under_wine(WINE, drive, {"-v", dry});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("tessaron-probe: \\QVR\\STRTLIST.LD4: cannot "
                           "open: its conversion would exceed 4 GiB - 1 "
                           "bytes, more than DOS holds\r\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(drive.exists("QVR/EZSTRTLT.LD4"));
  }
}

TEST(Wine, QvrSwappedForALinkDuringRunsLeadsNowhere) {
  // Another user's drive, which a link in QVR's place leads to, swapped in
  // and out in a loop while the probe runs again and again.
  temp_drive outside;
  lay_out_plain(outside, 200, true);
  const auto before = snapshot(outside);
  // The drive's own start list is shorter, so a list converted from the
  // other user's would show.
  temp_drive drive;
  lay_out_plain(drive, 100, true);
  run_wine_command(WINE, drive, {"cmd", "/c", "exit"});  // maps the drive
  const auto qvr = drive.path("QVR"), aside = drive.path("QVR.real");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop) {
      std::filesystem::rename(qvr, aside, ignored);
      std::filesystem::create_directory_symlink(outside.path("QVR"), qvr,
                                                ignored);
      std::this_thread::yield();
      std::filesystem::remove(qvr, ignored);
      std::filesystem::rename(aside, qvr, ignored);
      ++swaps;
    }
  });
  int converted = 0;
  for (int round = 0; round < 30; ++round) {
    run_result run = run_in_wine(drive, WINE.wine, false, {WINE.exe});
    EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
    converted += run.status == 2;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 30);
  // The other user's files are as they were, and nothing was left there.
  EXPECT_EQ(snapshot(outside), before);
  const std::string options = drive.read("QVR/EZUSEROP.LD4");
  EXPECT_TRUE(options == "old options" || options.size() == 221u);
  const std::string list = drive.read("QVR/EZSTRTLT.LD4");
  EXPECT_TRUE(list == "old list" || list.size() == 5u + 100 * 245)
      << list.size();
  EXPECT_TRUE(std::filesystem::is_directory(qvr));
  std::printf("%d of 30 runs converted, %ld swaps\n", converted, swaps.load());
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
        [&] { second = run_in_wine(drive, WINE.wine, false, {WINE.exe}); });
    first = run_in_wine(drive, WINE.wine, false, {WINE.exe});
    other.join();
    EXPECT_EQ(first.status, 2) << first.err;
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_EQ(first.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(second.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), options);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), list);
    EXPECT_EQ(drive.list("QVR"), CLEAN_QVR);
  }
}

// tessaron-inspect.exe, beside the probe's .exe.
const wine_setup INSPECT{
    WINE.wine, WINE.prefix,
    WINE.exe.substr(0, WINE.exe.rfind('/') + 1) + "tessaron-inspect.exe"};

// Every line of |text| ends in CR LF, and there is at least one.
bool all_lines_crlf(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;
       ++at)
    if (at == 0 || text[at - 1] != '\r') return false;
  return true;
}

TEST(Wine, SlashQuestionMarkPrintsTheHelp) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  for (const wine_setup* program : {&WINE, &INSPECT}) {
    bool probe = program == &WINE;
    SCOPED_TRACE(probe ? "tessaron-probe" : "tessaron-inspect");
    auto run = run_under_wine(*program, drive, {"/?"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string usage = probe ? "Usage: tessaron-probe [OPTION]...\r\n"
                              : "Usage: tessaron-inspect [OPTION]... FILE...\r\n";
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("/?, -? and /HELP print this help too"),
              std::string::npos);
    const std::string end =
        "\r\nReport bugs to the issue tracker of tessaron-probe.\r\n";
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
    EXPECT_TRUE(all_lines_crlf(run.out)) << run.out;
  }
  // The help is read and nothing else: the drive was not converted.
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST(Wine, TessaronInspectExpandsWildcardsInItsFiles) {
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  ASSERT_EQ(run_under_wine(WINE, drive).status, 2);
  std::filesystem::remove(drive.path("QVR/asver.ld4"));  // no record file
  drive.write("QVR/ezstrtlt.bak", "not matched");
  struct {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // each file's heading, in order
    int status;
  } cases[] = {
      {{"QVR\\*.LD4"},
       {"QVR\\EZSTRTLT.LD4: start-list, 495 bytes",
        "QVR\\EZUSEROP.LD4: user-options, 221 bytes",
        "QVR\\LBL5.LD4: user-options-source, 366 bytes",
        "QVR\\STRTLIST.LD4: start-list-source, 219 bytes"},
       0},
      {{"D:\\QVR\\ez*.?d4"},
       {"D:\\QVR\\EZSTRTLT.LD4: start-list, 495 bytes",
        "D:\\QVR\\EZUSEROP.LD4: user-options, 221 bytes"},
       0},
      // Behind the options, and with --as; "--" ends the options.
      {{"--as", "start-list", "QVR/EZS*.LD4"},
       {"QVR/EZSTRTLT.LD4: start-list, 495 bytes"}, 0},
      {{"--", "QVR\\L*.LD4"},
       {"QVR\\LBL5.LD4: user-options-source, 366 bytes"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto run = run_under_wine(INSPECT, drive, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, "");
    std::size_t from = 0;
    for (const std::string& heading : c.shown) {
      std::size_t at = run.out.find(heading + "\r\n", from);
      EXPECT_NE(at, std::string::npos) << heading << "\n" << run.out;
      if (at != std::string::npos) from = at + heading.size();
    }
    EXPECT_EQ(run.out.find("bak"), std::string::npos);
  }
  // A pattern that matches nothing is a file name like any other.
  auto none = run_under_wine(INSPECT, drive, {"QVR\\X*.LD4"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("tessaron-inspect: QVR\\X*.LD4: ", 0), 0u)
      << none.err;
}

// A name outside the ANSI code page comes through, from a wildcard and
// given whole, and the JSON has it in UTF-8.
TEST(Wine, TessaronInspectTakesNamesOutsideTheCodePage) {
  temp_drive drive;
  drive.make_dir("sub");
  const std::string name = "\xCE\xA9mega \xE2\x82\xAC.LD4";  // "Ωmega €.LD4"
  drive.write("sub/" + name, std::string(366, 'x'));
  for (const std::string& argument : {std::string("sub\\*.LD4"), "sub\\" + name}) {
    SCOPED_TRACE(argument);
    auto run = run_under_wine(INSPECT, drive,
                              {"--json-lines", "--as", "user-options-source",
                               argument});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("{\"format\": 3, \"file\": \"sub\\\\" + name +
                                "\", \"part\": \"record\", ",
                            0),
              0u)
        << run.out.substr(0, 200);
  }
}

// README.TXT's examples of tessaron-inspect, run as written (the output
// that a redirection would keep is read from standard output), on a
// converted drive.
TEST(Wine, TheReadmeTxtExamplesOfTessaronInspectRun) {
  std::ifstream readme(TESSARON_SOURCE_DIR "/packaging/README.TXT");
  ASSERT_TRUE(readme);
  std::vector<std::vector<std::string>> examples;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("    tessaron-inspect ", 0) != 0) continue;
    std::istringstream words(line.substr(line.find_first_not_of(' ')));
    std::vector<std::string> args;
    for (std::string word; words >> word;) {
      if (word == ">") break;
      args.push_back(word);
    }
    args.erase(args.begin());
    examples.push_back(args);
  }
  ASSERT_GE(examples.size(), 3u);
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  ASSERT_EQ(run_under_wine(WINE, drive).status, 2);
  for (const auto& args : examples) {
    SCOPED_TRACE(args.back());
    auto run = run_under_wine(INSPECT, drive, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.empty());
  }
}

// Standard error ends its lines in CR LF, as standard output does; and the
// options behave as on Linux.
// As Windows people type them: the probe's short options as /X and in
// either case, both programs' long options as /NAME, /HELP and -?, and the
// help says Windows's defaults and names; tessaron-inspect takes any other
// /X for a file name.
TEST(Wine, SwitchesAsWindowsPeopleTypeThem) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  auto help = run_under_wine(WINE, drive, {"-h"});
  EXPECT_NE(help.out.find("(default: the current drive's root)"),
            std::string::npos) << help.out;
  EXPECT_NE(help.out.find("(default: the drive's own letter)"),
            std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("working directory"), std::string::npos);
  // Its names in Windows's spelling.
  EXPECT_NE(help.out.find("as QVR\\EZUSEROP.BAK\r\n"), std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.find("QVR/"), std::string::npos) << help.out;
  auto dry = run_under_wine(WINE, drive, {"-n"});
  struct {
    std::vector<std::string> args;
    const run_result* like;
  } cases[] = {
      {{"/N"}, &dry},       {{"-N"}, &dry},       {{"/n"}, &dry},
      {{"/H"}, &help},      {{"/help"}, &help},   {{"-?"}, &help},
      {{"-H"}, &help},      {{"/HELP"}, &help},   {{"/Dry-Run"}, &dry},
  };
  for (auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    auto run = run_under_wine(WINE, drive, c.args);
    EXPECT_EQ(run.out, c.like->out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.like->status);
  }
  // -c is -C: a directory that is not there, not an unknown option.
  auto folded = run_under_wine(WINE, drive, {"-c", "nosuch"});
  EXPECT_EQ(folded.status, 66);
  EXPECT_EQ(folded.err.rfind("tessaron-probe: nosuch: cannot use directory: ", 0),
            0u) << folded.err;
  auto letter = run_under_wine(WINE, drive, {"/V", "--letter", "e:"});
  EXPECT_EQ(letter.status, 2);
  // /V is -v: it names each change.
  EXPECT_EQ(letter.err,
            "tessaron-probe: \\QVR\\EZUSEROP.LD4: replaced, 221 bytes\r\n"
            "tessaron-probe: \\QVR\\EZSTRTLT.LD4: replaced, 495 bytes\r\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").substr(79, 3), "E:\\");
  // The probe's --json as /JSON, a dry run's too.
  auto json = run_under_wine(WINE, drive, {"-n", "--json"});
  auto switched = run_under_wine(WINE, drive, {"/n", "/JSON"});
  EXPECT_EQ(switched.out, json.out);
  EXPECT_EQ(switched.status, json.status);
  EXPECT_EQ(json.out.rfind("{", 0), 0u) << json.out;
  auto inspect = run_under_wine(INSPECT, drive, {"/N"});
  EXPECT_EQ(inspect.status, 1);
  EXPECT_EQ(inspect.out, "");
  EXPECT_NE(inspect.err.find("/N: cannot open"), std::string::npos)
      << inspect.err;
  // tessaron-inspect's options as /NAME, in either case, a value behind ':'
  // or as the next argument; /H and -? for the help.
  auto inspect_help = run_under_wine(INSPECT, drive, {"--help"});
  const std::string file = "QVR\\EZUSEROP.LD4";
  struct {
    std::vector<std::string> args;
    std::vector<std::string> like;
  } inspect_cases[] = {
      {{"/JSON", file}, {"--json", file}},
      {{"/json-lines", file}, {"--json-lines", file}},
      {{"/AS:user-options", "/Json", file}, {"--as", "user-options", "--json", file}},
      {{"/as", "user-options", file}, {"--as", "user-options", file}},
      {{"/H"}, {"--help"}},
      {{"/help"}, {"--help"}},
      {{"-?"}, {"--help"}},
      {{"/VERSION"}, {"--version"}},
  };
  for (const auto& c : inspect_cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-inspect" + line);
    auto run = run_under_wine(INSPECT, drive, c.args);
    auto like = run_under_wine(INSPECT, drive, c.like);
    EXPECT_EQ(run.out, like.out);
    EXPECT_EQ(run.err, like.err);
    EXPECT_EQ(run.status, like.status);
    EXPECT_FALSE(run.out.empty());
  }
  EXPECT_EQ(run_under_wine(INSPECT, drive, {"/H"}).out, inspect_help.out);
}

// tessaron-inspect's text view on Windows: a path's backslashes single, a
// text in code page 437 as its characters in UTF-8, a control byte as \xNN,
// each line ending in CR LF; in JSON the same texts as strings.
TEST(Wine, TessaronInspectShowsTextsAsAPersonReadsThem) {
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  ASSERT_EQ(run_under_wine(WINE, drive).status, 2);
  auto options = run_under_wine(INSPECT, drive, {"QVR\\EZUSEROP.LD4"});
  EXPECT_EQ(options.status, 0) << options.err;
  EXPECT_NE(options.out.find("\r\n  macro_dir          79   65  "
                             "\"D:\\QVR\\MACROS\\\"\r\n"),
            std::string::npos)
      << options.out;
  std::string entry = "Gr\x81\xE1" "e\x9B\x01" + std::string(24, '\0') +
                      "AB" + std::string(4, '\0') + "\x01" + "D:\\X\\" +
                      std::string(60, '\0') + "TXT"s + '\0';
  ASSERT_EQ(entry.size(), 107u);
  drive.write("list.bin", "HEADR" + entry);
  auto list = run_under_wine(INSPECT, drive, {"--as", "start-list-source",
                                              "list.bin"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "list.bin: start-list-source, 112 bytes\r\n"
            "header at 0, 5 bytes\r\n"
            "  header              0    5  48 45 41 44 52\r\n"
            "entry 1 at 5, 107 bytes\r\n"
            "  entry_text          0   31  \"Gr\xC3\xBC\xC3\x9F" "e\xC2\xA2\\x01\"\r\n"
            "  code_a             31    3  \"AB\"\r\n"
            "  code_b             34    3  \"\"\r\n"
            "  entry_byte         37    1  1\r\n"
            "  path_field         38   65  \"D:\\X\\\"\r\n"
            "  tail_text         103    4  \"TXT\"\r\n");
  auto as_json = run_under_wine(INSPECT, drive, {"--json-lines", "--as",
                                                 "start-list-source", "list.bin"});
  EXPECT_NE(as_json.out.find("\"entry_text\": {\"offset\": 0, \"size\": 31, "
                             "\"kind\": \"text\", \"value\": \"Gr\xC3\xBC\xC3\x9F"
                             "e\xC2\xA2\\u0001\""),
            std::string::npos)
      << as_json.out;
  EXPECT_NE(as_json.out.find("\"value\": \"D:\\\\X\\\\\""), std::string::npos);
}

TEST(Wine, OptionsAndStandardErrorAsOnLinux) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  drive.write("afile", "");
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-C", "nosuch"}, "",
       "tessaron-probe: nosuch: cannot use directory: ", 66},
      {{"-v", "--dir=afile"}, "",
       "tessaron-probe: afile: cannot use directory: ", 66},
      // A drive given alone, named with its one colon.
      {{"-C", "Q:"}, "", "tessaron-probe: Q: cannot use directory: ", 66},
      {{"--bogus"}, "",
       "tessaron-probe: unknown option '--bogus'\r\n"
       "Try 'tessaron-probe /?' for more information.\r\n",
       64},
      {{"--d"}, "",
       "tessaron-probe: option '--d' is ambiguous: --dry-run, --directory\r\n"
       "Try 'tessaron-probe /?' for more information.\r\n",
       64},
      {{"--dry", "--verb"},
       HEAD + PLAIN + BLANK +
           "\r\nDry run: nothing was written. The plan:\r\n"
           "\\QVR\\EZUSEROP.LD4: would replace, 221 bytes\r\n"
           "\\QVR\\EZSTRTLT.LD4: would replace, 495 bytes\r\n",
       "", 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    auto run = run_under_wine(WINE, drive, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    if (!c.err.empty()) {
      EXPECT_TRUE(all_lines_crlf(run.err)) << run.err;
    }
  }
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");

  // A failure's -v line, and a drive without version files with -v.
  set_attributes(drive, "QVR/EZUSEROP.LD4", {"+r"});
  auto failed = run_under_wine(WINE, drive, {"-v"});
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.err,
            "tessaron-probe: \\QVR\\EZUSEROP.LD4: cannot replace: read-only "
            "attribute set\r\n");
  temp_drive empty;
  empty.write("AUTOEXEC.BAT", "@echo off\r\n");
  expect_no_version_file(empty);
}

// -v names each change, and every name starts with the folder given with -C
// as given ("D:\OLD\QVR\...", not "\QVR\...", which is the current drive's);
// --json says the same as one object, for a converted drive, a failed
// conversion and a folder that cannot be used.
TEST(Wine, NamesBehindTheFolderGivenAndTheOutcomeAsJson) {
  temp_drive drive;
  for (const char* folder : {"OLD", "BAD"}) {
    std::string qvr = std::string(folder) + "/QVR/";
    drive.make_dir(qvr);
    drive.write(qvr + "asver.ld4", version_file("1"));
    drive.write(qvr + "LBL5.LD4",
                folder == std::string("OLD") ? pattern(366) : pattern(100));
    drive.write(qvr + "STRTLIST.LD4", "HEADR" + pattern(2 * 107, 9));
  }
  drive.write("OLD/QVR/TP0A1B2C.$$$", "a killed run's");
  auto verbose = run_under_wine(WINE, drive, {"-v", "-C", "D:\\OLD"});
  EXPECT_EQ(verbose.status, 2);
  EXPECT_EQ(verbose.err,
            "tessaron-probe: removed a leftover: D:\\OLD\\QVR\\TP0A1B2C.$$$\r\n"
            "tessaron-probe: D:\\OLD\\QVR\\EZUSEROP.LD4: created, 221 bytes\r\n"
            "tessaron-probe: D:\\OLD\\QVR\\EZSTRTLT.LD4: created, 495 bytes\r\n");

  auto read = [](const run_result& run) {
    std::cout << "--json: " << run.out;
    EXPECT_TRUE(run.out.size() > 2 &&
                run.out.compare(run.out.size() - 2, 2, "\r\n") == 0);
    std::string object = run.out.substr(0, run.out.size() - 2);
    json_reader reader(object);
    json j = reader.read_document();
    EXPECT_FALSE(reader.failed()) << run.out;
    return j;
  };
  auto wide = [](const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
  };
  // Over other targets again: over its own the run finds them unchanged.
  drive.write("OLD/QVR/EZUSEROP.LD4", "old options");
  auto converted = run_under_wine(WINE, drive, {"--json", "-C", "D:\\OLD"});
  EXPECT_EQ(converted.status, 2);
  json j = read(converted);
  const json& options = j["conversions"].items.at(0);
  EXPECT_EQ(options["file"].text, wide("D:\\OLD\\QVR\\EZUSEROP.LD4"));
  EXPECT_EQ(options["outcome"].text, wide("replaced"));
  EXPECT_EQ(options["size"].value, 221u);
  EXPECT_EQ(j["exit_meaning"].text, wide("ready"));

  auto failed = run_under_wine(WINE, drive, {"--json", "-C", "D:\\BAD"});
  EXPECT_EQ(failed.status, 0);
  j = read(failed);
  const json& error = j["conversions"].items.at(0)["error"];
  EXPECT_EQ(error["code"].text, wide("too-short"));
  EXPECT_EQ(error["file"].text, wide("D:\\BAD\\QVR\\LBL5.LD4"));
  EXPECT_EQ(j["conversions"].items.at(1)["outcome"].text,
            wide("not attempted"));

  auto refused = run_under_wine(WINE, drive, {"--json", "-C", "D:\\NOSUCH"});
  EXPECT_EQ(refused.status, 66);
  j = read(refused);
  EXPECT_EQ(j["error"]["code"].text, wide("not-found"));
  EXPECT_EQ(j["exit_meaning"].text, wide("no-input"));
}

}  // namespace
}  // namespace tessaron
