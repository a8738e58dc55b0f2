// The built probe's command line, end to end: each option alone and
// together, -C against running in the directory, --letter in the written
// record, and usage errors that leave the drive exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/verbose.h"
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
// The plan of a run given -C .: every name behind the directory as given.
const std::string REPLACE_BOTH_HERE =
    "\nDry run: nothing was written. The plan:\n"
    "./QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
    "./QVR/EZSTRTLT.LD4: would replace, 495 bytes\n";

const std::string HELP_START = "Usage: tessaron-probe [OPTION]...\n";
const std::string HELP_END =
    "\nReport bugs to the issue tracker of tessaron-probe.\n";
// The GNU form: the name and version, then the copyright and licence lines.
const std::string VERSION =
    "tessaron-probe 1.0.0\n"
    "Copyright (C) 2026 Tessaron maintainers. All rights reserved.\n"
    "Distributed by the Tessaron maintainers for the installation of the\n"
    "windowing edition of Tessaron, under the terms of use and redistribution\n"
    "under which Tessaron itself was received.\n";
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
      {{"-v", "--letter", "z", "-C", ".", "--dry-run"}, REPORT + REPLACE_BOTH_HERE,
       "", 2, writes::nothing, '?'},
      {{"--letter", "e", "-v", "-C."}, REPORT, "", 2, writes::converted, 'E'},
      {{"--version"}, VERSION, "", 0, writes::nothing, '?'},
      {{"--version", "--bogus"}, VERSION, "", 0, writes::nothing, '?'},
      // Long options by any unique prefix.
      {{"--dry"}, REPORT + REPLACE_BOTH, "", 2, writes::nothing, '?'},
      {{"--verb", "--lett=d", "--dir", "."}, REPORT, "", 2, writes::converted,
       'D'},
      {{"--vers"}, VERSION, "", 0, writes::nothing, '?'},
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
    EXPECT_EQ(failure_lines(run.err), c.err);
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
    for (const char* named :
         {"-C, --directory=DIR", "--letter=X", "-n, --dry-run",
          "-v, --verbose", "-h, --help", "--version", "66 DIR cannot be used",
          "working directory)", "(default: C)"})
      EXPECT_NE(run.out.find(named), std::string::npos) << named;
    // This host's defaults alone.
    EXPECT_EQ(run.out.find("Windows"), std::string::npos);
    EXPECT_EQ(run.out.find("drive's own"), std::string::npos);
    ASSERT_GE(run.out.size(), HELP_END.size());
    EXPECT_EQ(run.out.substr(run.out.size() - HELP_END.size()), HELP_END);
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
    EXPECT_EQ(through_c.err, with_directory(in_place.err, dir));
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
      {{"--directory="}, "empty directory name for '--directory'"},
      {{"-v", "--di="}, "empty directory name for '--directory'"},
      {{"--d", "x"}, "option '--d' is ambiguous: --dry-run, --directory"},
      {{"/?"}, "unexpected operand '/?'"},  // on Windows the help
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

// A directory that cannot stand for the drive's root is no usage error: the
// help cannot fix it. One line names it and the cause; exit 66, EX_NOINPUT.
TEST(CommandLine, ADirectoryThatCannotBeUsedIsNamedWithItsCause) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-C", "nosuch"},
       "tessaron-probe: nosuch: cannot use directory: No such file or "
       "directory\n"},
      {{"-v", "--directory=QVR/LBL5.LD4"},
       "tessaron-probe: QVR/LBL5.LD4: cannot use directory: Not a directory\n"},
      {{"-n", "-Cno such dir"},
       "tessaron-probe: no such dir: cannot use directory: No such file or "
       "directory\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    auto before = tree(drive);
    auto run = run_in(drive, PROBE, false, c.args);
    EXPECT_EQ(run.status, 66);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(tree(drive), before);
  }
}

// The installer's run knows 0, 1 and 2 alone. A working directory that
// cannot be used (here: root's run cannot become the drive's owner, in a
// user namespace where that owner has no number) is the report's error,
// status 0, with the cause under -v and in --json, and nothing on the
// drive is read or written; 66 stays for the directory that -C names.
TEST(CommandLine, AWorkingDirectoryThatCannotBeUsedIsTheReportsError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the drive away";
  const std::string UNSHARE = "/usr/bin/unshare";
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  if (run_in(drive, UNSHARE, false, {"-U", "-r", "true"}).status != 0)
    GTEST_SKIP() << "no user namespace for root here";
  // Open to all, so that the run fails where it gives up root, whichever
  // user the namespace makes of it.
  ASSERT_EQ(chown(drive.root().c_str(), 47301, 47301), 0);
  ASSERT_EQ(chmod(drive.root().c_str(), 0755), 0);
  auto before = tree(drive);
  const std::string REPORT_ERROR = HEAD + PRIMARY_ERROR;
  const std::string CAUSE =
      "tessaron-probe: qvr/asver.ld4: cannot look up: Operation not "
      "permitted\n"
      "tessaron-probe: qvr/os2ver.ld4: cannot look up: Operation not "
      "permitted\n";
  const std::string NO_PLAN =
      "\nDry run: nothing was written. The plan:\n"
      "no conversion runs, so nothing would be written\n";
  struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, REPORT_ERROR, "", 0},
      {{"-v"}, REPORT_ERROR, CAUSE, 0},
      {{"-n", "-v"}, REPORT_ERROR + NO_PLAN, CAUSE, 0},
      {{"-C", drive.root()}, "",
       "tessaron-probe: " + drive.root() +
           ": cannot use directory: Operation not permitted\n",
       66},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    std::vector<std::string> command = {"-U", "-r", PROBE};
    command.insert(command.end(), c.args.begin(), c.args.end());
    auto run = run_in(drive, UNSHARE, false, command);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(tree(drive), before);
  }
  auto json = run_in(drive, UNSHARE, false, {"-U", "-r", PROBE, "--json"});
  EXPECT_EQ(json.status, 0);
  json_reader reader(json.out);
  auto outcome = reader.read_document();
  ASSERT_FALSE(reader.failed()) << json.out;
  EXPECT_EQ(outcome["exit_status"].value, 0u);
  EXPECT_EQ(outcome["exit_meaning"].utf8(), "error");
  ASSERT_EQ(outcome["version_files"].items.size(), 2u);
  for (const auto& file : outcome["version_files"].items) {
    EXPECT_EQ(file["code"].value, 0u);
    EXPECT_EQ(file["error"]["step"].utf8(), "cannot look up");
    EXPECT_EQ(file["error"]["code"].utf8(), "access-denied");
  }
}

// The person in the wrong directory learns so with any option; the
// installer's run there is unchanged byte for byte: nothing on either
// stream, status 2. The names in the line start with the directory given.
TEST(CommandLine, ADriveWithoutVersionFilesSaysSoWithAnyOption) {
  const std::string NO_PLAN = "\nDry run: nothing was written. The plan:\n"
                              "no conversion runs, so nothing would be written\n";
  const std::string NONE =
      ": no version file: neither qvr/asver.ld4 nor qvr/os2ver.ld4 is there\n";
  // Each name as far as it is there: the QVR found, the files' own
  // spelling where none is.
  auto none_in = [](const std::string& dir) {
    return dir + ": no version file: neither " + dir + "/QVR/asver.ld4 nor " +
           dir + "/QVR/os2ver.ld4 is there\n";
  };
  temp_drive elsewhere;
  elsewhere.make_dir("empty/QVR");  // a QVR without version files
  elsewhere.write("empty/QVR/LBL5.LD4", pattern(366));
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{}, "", ""},
      {{"-C", "empty"}, "", "tessaron-probe: " + none_in("empty")},
      {{"--letter=d", "-C", "empty/"}, "",
       "tessaron-probe: empty/: no version file: neither empty/QVR/asver.ld4 "
       "nor empty/QVR/os2ver.ld4 is there\n"},
      {{"--letter=d"}, "", "tessaron-probe: " + elsewhere.root() + NONE},
      {{"-v", "-C", "empty"}, "", "tessaron-probe: " + none_in("empty")},
      {{"-n", "-C", "empty"}, NO_PLAN, "tessaron-probe: " + none_in("empty")},
      {{"-nv", "-C", elsewhere.path("empty")}, NO_PLAN,
       "tessaron-probe: " + none_in(elsewhere.path("empty"))},
      // Without -C the line names the working directory.
      {{"-v"}, "", "tessaron-probe: " + elsewhere.root() + NONE},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    auto before = tree(elsewhere);
    auto run = run_in(elsewhere, PROBE, false, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(tree(elsewhere), before);
  }
}

// Every failure that the report shows has its -v line, an unreadable
// version file's cause among them; -n alone names none of them.
TEST(CommandLine, AnUnreadableVersionFileHasItsVerboseLine) {
  struct {
    const char* name;
    std::string asver;  // QVR/asver.ld4
    std::string cause;
  } cases[] = {
      {"a letter", version_file("zz"),
       "QVR/asver.ld4: no edition code: its third line does not begin with a "
       "code"},
      {"a blank before the code", version_file(" 1"),
       "QVR/asver.ld4: no edition code: its third line does not begin with a "
       "code"},
      {"two lines", "Tessaron\r\n4.2\r\n",
       "QVR/asver.ld4: no edition code: the file ends before its third line"},
      {"the end of the data on line 2", "Tessaron\r\n\x1A\r\n1\r\n",
       "QVR/asver.ld4: no edition code: the file ends before its third line"},
      {"code 0", version_file("00"),
       "QVR/asver.ld4: no edition code: its third line holds the code 0"},
      {"a directory", "",
       "QVR/asver.ld4: cannot open: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out_plain(drive, 2, false);
    if (c.asver.empty()) {
      std::filesystem::remove(drive.path("QVR/asver.ld4"));
      drive.make_dir("QVR/asver.ld4");
    } else {
      drive.write("QVR/asver.ld4", c.asver);
    }
    const std::string report = HEAD + PRIMARY_ERROR;
    auto plain = run_in(drive, PROBE);
    EXPECT_EQ(plain.out, report);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.status, 0);
    auto verbose = run_in(drive, PROBE, false, {"-v"});
    EXPECT_EQ(verbose.out, report);
    EXPECT_EQ(verbose.err, "tessaron-probe: " + c.cause + "\n");
    EXPECT_EQ(verbose.status, 0);
    auto dry = run_in(drive, PROBE, false, {"-n"});
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.status, 0);
  }
  // The /2 edition's file the same way.
  temp_drive drive;
  lay_out_plain(drive, 2, false);
  drive.write("QVR/os2ver.ld4", version_file("x3"));
  auto run = run_in(drive, PROBE, false, {"-v"});
  EXPECT_EQ(run.out, HEAD + PLAIN + SECONDARY_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/os2ver.ld4: no edition code: its third line "
            "does not begin with a code\n");
  EXPECT_EQ(run.status, 0);
}

// -n alone plans, and says why in the plan, but does not turn on -v.
TEST(CommandLine, DryRunAloneKeepsStandardErrorEmpty) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  chmod(drive.path("QVR/EZUSEROP.LD4").c_str(), 0444);
  auto dry = run_in(drive, PROBE, false, {"-n"});
  EXPECT_EQ(dry.err, "");
  EXPECT_NE(dry.out.find("would fail"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.status, 0);
  auto both = run_in(drive, PROBE, false, {"-n", "-v"});
  EXPECT_EQ(both.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: read-only "
            "attribute set\n");
  EXPECT_EQ(both.out, dry.out);
}

// A -v line that names a path of the longest length the host allows
// (PATH_MAX, less its terminator) is printed whole, with its line end.
// A name the user chose never reaches the terminal raw: the directory
// given, the working directory, an argument of a usage error.
TEST(CommandLine, NamesArePrintedEscaped) {
  const std::string NAME =
      "\x1b]0;owned\x07\x1b[2J\r\ntessaron-probe: forged\xff\xc2\x9b\xc3\xa9";
  const std::string SHOWN =
      "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0atessaron-probe: "
      "forged\\xff\\xc2\\x9b\xc3\xa9";
  const std::string NONE =
      ": no version file: neither qvr/asver.ld4 nor qvr/os2ver.ld4 is there\n";
  temp_drive drive;
  drive.make_dir(NAME);
  auto given = run_in(drive, PROBE, false, {"-v", "-C", NAME});
  // The version files are named behind the directory, as it was given.
  EXPECT_EQ(given.err, "tessaron-probe: " + SHOWN +
                           ": no version file: neither " + SHOWN +
                           "/qvr/asver.ld4 nor " + SHOWN +
                           "/qvr/os2ver.ld4 is there\n");
  EXPECT_EQ(given.status, 2);
  auto there = run_in(drive, "/bin/sh", false,
                      {"-c", "cd \"$0\" && exec \"$1\" -n", NAME, PROBE});
  EXPECT_EQ(there.err, "tessaron-probe: " + drive.root() + "/" + SHOWN + NONE);
  auto missing = run_in(drive, PROBE, false, {"-C", NAME + "/x"});
  EXPECT_EQ(missing.err, "tessaron-probe: " + SHOWN +
                             "/x: cannot use directory: No such file or "
                             "directory\n");
  EXPECT_EQ(missing.status, 66);
  auto usage = run_in(drive, PROBE, false, {"--" + NAME});
  EXPECT_EQ(usage.err, "tessaron-probe: unknown option '--" + SHOWN + "'\n" +
                           HINT);
  EXPECT_EQ(usage.status, 64);
}

TEST(CommandLine, ALineForTheLongestPathIsWhole) {
  const std::size_t LONGEST = PATH_MAX - 1;
  // A name of that length that does not exist: components of 200 bytes.
  std::string missing;
  while (missing.size() + 201 <= LONGEST) missing += std::string(200, 'd') + "/";
  missing += std::string(LONGEST - missing.size(), 'e');
  ASSERT_EQ(missing.size(), LONGEST);
  temp_drive drive;
  auto probe = run_in(drive, PROBE, false, {"-v", "-C", missing});
  EXPECT_EQ(probe.err, "tessaron-probe: " + missing +
                           ": cannot use directory: No such file or "
                           "directory\n");
  EXPECT_EQ(probe.status, 66);
  auto inspect = run_in(drive, TESSARON_INSPECT_BINARY, false, {missing});
  EXPECT_EQ(inspect.err, "tessaron-inspect: " + missing +
                             ": cannot open: No such file or directory\n");
  EXPECT_EQ(inspect.status, 1);

  // A directory whose absolute name is nearly that long, without version
  // files: the line naming it, through -C and as the working directory.
  std::string deep = drive.root();
  while (deep.size() + 201 < LONGEST) deep += "/" + std::string(200, 'w');
  std::filesystem::create_directories(deep);
  const std::string none =
      ": no version file: neither qvr/asver.ld4 nor qvr/os2ver.ld4 is there\n";
  auto given = run_in(drive, PROBE, false, {"-v", "-C", deep});
  EXPECT_EQ(given.err, "tessaron-probe: " + deep +
                           ": no version file: neither " + deep +
                           "/qvr/asver.ld4 nor " + deep +
                           "/qvr/os2ver.ld4 is there\n");
  EXPECT_EQ(given.status, 2);
  auto there = run_in(drive, "/bin/sh", false,
                      {"-c", "cd \"$0\" && exec \"$1\" -v", deep, PROBE});
  EXPECT_EQ(there.err, "tessaron-probe: " + deep + none);
  EXPECT_EQ(there.status, 2);
}

}  // namespace
}  // namespace tessaron
