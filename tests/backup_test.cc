// -b and the target left alone, end to end: the backup is the old target
// itself, an earlier backup stays, a name that no backup may take stops the
// conversion with the old target untouched, and a run over its own targets
// writes nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts

const std::string PROBE = TESSARON_PROBE_BINARY;
// Standard output of a run whose conversions both succeed. A failing case appends its error text
// to this, and a dry run appends the plan after that.
const std::string REPORT = HEAD + PLAIN + BLANK;
const std::string PLAN_HEAD = "\nDry run: nothing was written. The plan:\n";
// These must match the old targets that lay_out_plain puts on the drive when its last argument is
// true, because the tests expect to find them again in the .BAK files.
const std::string OLD_OPTIONS = "old options", OLD_LIST = "old list";

// Uses lstat, so a symbolic link under |name| would show its own inode and mode, not those of the
// file it leads to.
struct stat status_of(const temp_drive& drive, const std::string& name) {
  struct stat status = {};
  lstat(drive.path(name).c_str(), &status);
  return status;
}

// The targets that a run over a drive of |entries| entries writes.
struct converted {
  // The order matters: new_targets fills the members by position, the options target first and
  // then the list.
  std::string options, list;
};
// The expected bytes come from the probe itself, run without -b on a drive that has no old
// targets. Comparing with them shows that replacing gives the same content as creating; it does
// not show that the conversion is right.
converted new_targets(std::size_t entries) {
  temp_drive fresh;
  lay_out_plain(fresh, entries, false);
  run_in(fresh, PROBE);
  return {fresh.read("QVR/EZUSEROP.LD4"), fresh.read("QVR/EZSTRTLT.LD4")};
}

TEST(Backup, KeepsTheReplacedTargetItselfBesideTheNewOne) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  // Must come before the status is taken on the next line, so that the mode compared after the run
  // is 0640 and not the one the file was laid out with.
  chmod(drive.path("QVR/EZUSEROP.LD4").c_str(), 0640);
  struct stat old_options = status_of(drive, "QVR/EZUSEROP.LD4");
  auto run = run_in(drive, PROBE, false, {"-b", "-v"});
  EXPECT_EQ(run.out, REPORT);
  EXPECT_EQ(run.status, 2);
  // The backup is reported before its target, options before list. The list's 495 bytes are a head
  // of 5 and two entries of 245.
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.BAK: kept: the replaced target as "
            "it was\n"
            "tessaron-probe: QVR/EZUSEROP.LD4: replaced, 221 bytes\n"
            "tessaron-probe: QVR/EZSTRTLT.BAK: kept: the replaced target as "
            "it was\n"
            "tessaron-probe: QVR/EZSTRTLT.LD4: replaced, 495 bytes\n");
  converted want = new_targets(2);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), want.options);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), want.list);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), OLD_OPTIONS);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), OLD_LIST);
  // The very file: its inode, mode and owner; the new target keeps the mode.
  struct stat backup = status_of(drive, "QVR/EZUSEROP.BAK");
  // The same inode number shows that the old file itself now bears the .BAK name; a copy with
  // equal content would fail here.
  EXPECT_EQ(backup.st_ino, old_options.st_ino);
  EXPECT_EQ(backup.st_mode, old_options.st_mode);
  EXPECT_EQ(backup.st_uid, old_options.st_uid);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(status_of(drive, "QVR/EZUSEROP.LD4").st_mode & 07777, 0640u);
  // The whole directory is compared, so a temporary file left behind would fail the test as well
  // as a missing backup.
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.BAK", "EZSTRTLT.LD4",
                                      "EZUSEROP.BAK", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4",
                                      "asver.ld4"}));
}

// Each case gets its own drive and one run. |out| and |plan| are both expected on standard output,
// one after the other, and |err| on standard error. The loop also picks its checks by the case's
// name and by the place of its arguments, so renaming a case or reordering its options can change
// what is checked.
TEST(Backup, WhatEachCaseKeepsAndWhatThePlanSays) {
  struct backup_case {
    const char* name;
    std::function<void(const temp_drive&)> lay_out;
    std::vector<std::string> arguments;
    std::string out, err, plan;
    int status;
    std::string options_backup;  // "" when there is none
  } cases[] = {
      {"new targets keep no backup",
       [](auto& d) { lay_out_plain(d, 2, false); }, {"-b", "-v"}, REPORT,
       "tessaron-probe: QVR/EZUSEROP.LD4: created, 221 bytes\n"
       "tessaron-probe: QVR/EZSTRTLT.LD4: created, 495 bytes\n",
       "", 2, ""},
      {"without -b there is none",
       [](auto& d) { lay_out_plain(d, 2, true); }, {"-v"}, REPORT,
       "tessaron-probe: QVR/EZUSEROP.LD4: replaced, 221 bytes\n"
       "tessaron-probe: QVR/EZSTRTLT.LD4: replaced, 495 bytes\n",
       "", 2, ""},
      {"an earlier backup stays as it is",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         // The name is in lower case to show that an earlier backup is found whatever its case,
         // and that the messages give the name as it stands on the drive.
         d.write("QVR/ezuserop.bak", "first options");
       },
       {"-b", "-v"}, REPORT,
       "tessaron-probe: QVR/ezuserop.bak: left as it is: an earlier backup "
       "(remove it to keep a fresh one)\n"
       "tessaron-probe: QVR/EZUSEROP.LD4: replaced, 221 bytes\n"
       "tessaron-probe: QVR/EZSTRTLT.BAK: kept: the replaced target as it "
       "was\n"
       "tessaron-probe: QVR/EZSTRTLT.LD4: replaced, 495 bytes\n",
       "", 2, ""},
      {"a read-only file under the backup's name",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.write("QVR/EZUSEROP.BAK", "protected");
         // Only the mode sets this case apart from an ordinary earlier backup: a writable one is
         // left and the conversion goes on, a read-only one stops it with status 0.
         chmod(d.path("QVR/EZUSEROP.BAK").c_str(), 0444);
       },
       {"-b", "-v"}, REPORT + OPTIONS_ERROR,
       "tessaron-probe: QVR/EZUSEROP.BAK: cannot keep backup: read-only "
       "attribute set\n",
       "", 0, ""},
      {"a directory under the backup's name",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.make_dir("QVR/EZUSEROP.BAK");
       },
       {"-b", "-v"}, REPORT + OPTIONS_ERROR,
       "tessaron-probe: QVR/EZUSEROP.BAK: cannot keep backup: not a regular "
       "file\n",
       "", 0, ""},
      {"the plan names the backup",
       [](auto& d) { lay_out_plain(d, 2, true); }, {"-b", "-n"}, REPORT, "",
       PLAN_HEAD +
           "QVR/EZUSEROP.LD4: would replace, 221 bytes, keeping the old one "
           "as QVR/EZUSEROP.BAK\n"
           "QVR/EZSTRTLT.LD4: would replace, 495 bytes, keeping the old one "
           "as QVR/EZSTRTLT.BAK\n",
       2, ""},
      {"the plan names an earlier backup and a failing one",
       [](auto& d) {
         lay_out_plain(d, 2, true);
         d.write("QVR/EZUSEROP.BAK", "first options");
         // Only the second target's backup fails, so the plan must still list the first target as
         // one it would replace, while the status is already 0.
         d.make_dir("QVR/EZSTRTLT.BAK");
       },
       {"-b", "-n"}, REPORT + LIST_ERROR, "",
       PLAN_HEAD +
           "QVR/EZUSEROP.LD4: would replace, 221 bytes; the earlier backup "
           "QVR/EZUSEROP.BAK stays as it is\n"
           "QVR/EZSTRTLT.LD4: would fail: QVR/EZSTRTLT.BAK: cannot keep "
           "backup: not a regular file\n",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    c.lay_out(drive);
    auto before = snapshot(drive);
    auto run = run_in(drive, PROBE, false, c.arguments);
    EXPECT_EQ(run.out, c.out + c.plan);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    // Looks at the last argument alone, so a dry case must put -n at the end; anywhere else it
    // would be checked as a real run.
    bool dry = c.arguments.back() == "-n";
    // Holds for the failing cases here because they fail at the options, the first target. A real
    // run that failed only at the list would already have written the options and could not be
    // checked this way.
    if (dry || c.status == 0) {
      // Nothing written: a failing backup leaves the old target untouched.
      EXPECT_EQ(snapshot(drive), before);
      continue;
    }
    converted want = new_targets(2);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), want.options);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), want.list);
    // True for the run without -b and for the case whose name begins with "new", where there was
    // nothing to keep. Of the cases that get this far, only the one with an earlier backup takes
    // the other branch.
    if (c.arguments[0] != "-b" || std::string(c.name).find("new") == 0) {
      EXPECT_FALSE(drive.exists("QVR/EZUSEROP.BAK"));
      EXPECT_FALSE(drive.exists("QVR/EZSTRTLT.BAK"));
    } else {
      EXPECT_EQ(drive.read("QVR/ezuserop.bak"), "first options");
      EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), OLD_LIST);
    }
  }
}

TEST(Unchanged, ARunOverItsOwnTargetsWritesNothing) {
  const std::size_t LARGE = 3000;  // 735 KB: several stream buffers
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with -b" : "without -b");
    temp_drive drive;
    lay_out_plain(drive, LARGE, false);
    // This first run creates the targets that the second must recognise as its own; without them
    // the rest would prove nothing, hence the ASSERT.
    ASSERT_EQ(run_in(drive, PROBE).status, 2);
    struct stat options = status_of(drive, "QVR/EZUSEROP.LD4");
    struct stat list = status_of(drive, "QVR/EZSTRTLT.LD4");
    struct stat directory = status_of(drive, "QVR");
    auto before = tree(drive);
    // st_ctime and st_mtime count whole seconds, so a rewrite within the same second would go
    // unnoticed without the wait.
    sleep(1);  // a change of time stamps would show
    std::vector<std::string> arguments = {"-v"};
    if (backup) arguments.push_back("-b");
    auto run = run_in(drive, PROBE, false, arguments);
    EXPECT_EQ(run.out, REPORT);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "tessaron-probe: QVR/EZUSEROP.LD4: unchanged: it holds the new "
              "content already\n"
              "tessaron-probe: QVR/EZSTRTLT.LD4: unchanged: it holds the new "
              "content already\n");
    EXPECT_EQ(tree(drive), before);
    // Not even a temporary file made and removed: the directory and both
    // files are as they were, down to their change times.
    EXPECT_EQ(status_of(drive, "QVR/EZUSEROP.LD4").st_ino, options.st_ino);
    EXPECT_EQ(status_of(drive, "QVR/EZUSEROP.LD4").st_ctime, options.st_ctime);
    EXPECT_EQ(status_of(drive, "QVR/EZSTRTLT.LD4").st_ino, list.st_ino);
    // Making or removing an entry changes the directory's modification time, even when the list of
    // names ends up the same.
    EXPECT_EQ(status_of(drive, "QVR").st_mtime, directory.st_mtime);
    // A dry run compares the contents too. The list's size is 5 + 3000 * 245 = 735005 bytes.
    auto plan = run_in(drive, PROBE, false, {"-n"});
    EXPECT_EQ(plan.out,
              REPORT + PLAN_HEAD +
                  "QVR/EZUSEROP.LD4: unchanged, it holds these 221 bytes "
                  "already\n"
                  "QVR/EZSTRTLT.LD4: unchanged, it holds these " +
                  std::to_string(5 + LARGE * 245) + " bytes already\n");
  }
}

// The old lists differ from the new one in length or in a single byte at either end, so a
// comparison that checked only the size, or stopped before the last byte, would wrongly report
// "unchanged".
TEST(Unchanged, ATargetThatDiffersAnywhereIsReplacedWhole) {
  const std::size_t LARGE = 3000;
  converted want = new_targets(LARGE);
  std::string last_differs = want.list, first_differs = want.list;
  // Relies on the converted list neither ending nor, for the next line, beginning with 0x7f;
  // otherwise the old list would equal the new one and the run would report it unchanged.
  last_differs.back() = '\x7f';
  first_differs.front() = '\x7f';
  struct {
    const char* name;
    std::string old_list;
  } cases[] = {
      {"one byte more at the end", want.list + "x"},
      {"one byte fewer", want.list.substr(0, want.list.size() - 1)},
      {"the last byte differs", last_differs},
      {"the first byte differs", first_differs},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out_plain(drive, LARGE, false);
    // The options already hold their new content, so each run leaves one target alone and replaces
    // the other: the choice is made for each target separately.
    drive.write("QVR/EZUSEROP.LD4", want.options);
    drive.write("QVR/EZSTRTLT.LD4", c.old_list);
    auto run = run_in(drive, PROBE, false, {"-v", "-b"});
    EXPECT_EQ(run.out, REPORT);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "tessaron-probe: QVR/EZUSEROP.LD4: unchanged: it holds the new "
              "content already\n"
              "tessaron-probe: QVR/EZSTRTLT.BAK: kept: the replaced target as "
              "it was\n"
              "tessaron-probe: QVR/EZSTRTLT.LD4: replaced, " +
                  std::to_string(want.list.size()) + " bytes\n");
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, some 735
    // KB each.
    EXPECT_TRUE(drive.read("QVR/EZSTRTLT.LD4") == want.list);
    EXPECT_TRUE(drive.read("QVR/EZSTRTLT.BAK") == c.old_list);
    EXPECT_FALSE(drive.exists("QVR/EZUSEROP.BAK"));
  }
}

// --json says what -v says: the backup kept, or the earlier one left, and a
// target found unchanged, which keeps no backup.
TEST(Json, TheBackupAndTheUnchangedTargetInTheOutcome) {
  // All the runs share this drive, and their order counts: the dry run must leave the old targets
  // for the second run to replace, and the last two find the targets which that run wrote.
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  // Gives the list an earlier backup and the options none, so a single run shows both backup
  // outcomes.
  drive.write("QVR/EZSTRTLT.BAK", "first list");
  struct {
    std::vector<std::string> arguments;
    // In these arrays index 0 is the options target and index 1 the list, the order of
    // "conversions" in the JSON.
    std::string outcome[2];
    std::string backup_path[2], backup_outcome[2];  // "" for null
  } runs[] = {
      {{"--json", "-b", "-n"},
       {"would replace", "would replace"},
       {"QVR/EZUSEROP.BAK", "QVR/EZSTRTLT.BAK"},
       {"would keep", "left as it is"}},
      {{"--json", "-b"},
       {"replaced", "replaced"},
       {"QVR/EZUSEROP.BAK", "QVR/EZSTRTLT.BAK"},
       {"kept", "left as it is"}},
      {{"--json", "-b"}, {"unchanged", "unchanged"}, {"", ""}, {"", ""}},
      {{"--json", "-n"}, {"unchanged", "unchanged"}, {"", ""}, {"", ""}},
  };
  for (const auto& r : runs) {
    std::string line;
    for (const auto& a : r.arguments) line += " " + a;
    SCOPED_TRACE("tessaron-probe" + line);
    auto run = run_in(drive, PROBE, false, r.arguments);
    EXPECT_EQ(run.status, 2);
    json_reader reader(run.out);
    json j = reader.read_document();
    ASSERT_FALSE(reader.failed()) << run.out;
    // Must be an ASSERT, since the loop below indexes both items.
    ASSERT_EQ(j["conversions"].items.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const json& c = j["conversions"].items[i];
      EXPECT_EQ(c["outcome"].utf8(), r.outcome[i]);
      EXPECT_EQ(c["size"].value, i == 0 ? 221u : 495u);
      // An empty path in the table stands for a null "backup", expected when the target is
      // unchanged, with -b or without.
      if (r.backup_path[i].empty()) {
        EXPECT_EQ(c["backup"].type, json::null);
      } else {
        EXPECT_EQ(c["backup"]["file"].utf8(), r.backup_path[i]);
        EXPECT_EQ(c["backup"]["outcome"].utf8(), r.backup_outcome[i]);
      }
    }
  }
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), "first list");
  // The options backup dates from the second run. The third also had -b but found the target
  // unchanged, so the old content must still be here.
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), OLD_OPTIONS);
}

}  // namespace
}  // namespace tessaron
