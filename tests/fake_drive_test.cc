// The replace procedure, the streams and the conversions over the drive in
// memory (tests/fake/drive.h), where every primitive can be made to fail:
// the same cases on every host the tests are built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "platform/console.h"
#include "platform/diagnostic.h"
#include "platform/events.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "platform/run_mode.h"
#include "platform/rules.h"
#include "platform/temporary_name.h"
#include "tests/fake/drive.h"
#include "tests/support/pattern.h"

namespace tessaron {
namespace {

using testing::pattern;

const std::string OPTIONS_SOURCE = "QVR/LBL5.LD4";
const std::string OPTIONS = "QVR/EZUSEROP.LD4";
const std::string LIST_SOURCE = "QVR/STRTLIST.LD4";
const std::string LIST = "QVR/EZSTRTLT.LD4";
const std::string LEFTOVER = "QVR/TP00AB12.$$$";
const std::string NOTES = "QVR/NOTES.TXT";

// A start list long enough to take more than one write.
std::string start_list_source() {
  return pattern(start_list_header::size, 9) +
         pattern(1200 * start_entry_source::size, 4);
}

class FakeDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    forget_events();
    forget_failure();
  }
  void TearDown() override { fake::reset(); }

  // A drive with both sources, an old user-options target with something
  // attached, no start-list target, a leftover of a killed run and a file
  // of a person's own.
  static void lay_out() {
    fake::make_dir("QVR");
    fake::put(OPTIONS_SOURCE, pattern(366, 5));
    fake::put(LIST_SOURCE, start_list_source());
    fake::put(OPTIONS, "old options").attached = "owner ann, archive";
    fake::put(LEFTOVER, "a killed run's half");
    fake::put(NOTES, "mine");
  }

  // Both conversions, the second only after the first, as the probe runs
  // them.
  static int run() {
    forget_events();
    return convert_user_options() == 1 && convert_start_list() == 1 ? 1 : 0;
  }
};

// What a run without a fault writes.
struct converted {
  std::string options;
  std::string list;
};

// Each behaviour's suite, over the same fixture.
using ReplacedTargets = FakeDrive;
using ReadOnlyTargets = FakeDrive;
using LeftoverCleaning = FakeDrive;
using SourcesInPieces = FakeDrive;
using FailingDisk = FakeDrive;

converted clean_run() {
  fake::reset();
  fake::make_dir("QVR");
  fake::put(OPTIONS_SOURCE, pattern(366, 5));
  fake::put(LIST_SOURCE, start_list_source());
  EXPECT_EQ(convert_user_options(), 1);
  EXPECT_EQ(convert_start_list(), 1);
  converted c{fake::at(OPTIONS).content, fake::at(LIST).content};
  fake::reset();
  return c;
}

// The events that name |path| (as a key of the drive).
std::vector<const event*> events_naming(const std::string& path) {
  std::vector<const event*> found;
  for (std::size_t i = 0; i < event_count(); ++i)
    if (fake::key(event_at(i).name) == fake::key(path))
      found.push_back(&event_at(i));
  return found;
}

TEST_F(ReplacedTargets, HoldTheNewContentAndKeepWhatIsAttached) {
  converted expected = clean_run();
  lay_out();
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(fake::at(OPTIONS).content, expected.options);
  EXPECT_EQ(fake::at(OPTIONS).attached, "owner ann, archive");
  EXPECT_EQ(fake::at(LIST).content, expected.list);
  EXPECT_EQ(fake::at(LIST).attached, "");
  // The leftover went; nothing else was added or taken.
  EXPECT_EQ(fake::listing(),
            (std::vector<std::string>{LIST, OPTIONS, OPTIONS_SOURCE, NOTES,
                                      LIST_SOURCE}));
  flush_output();
  EXPECT_EQ(fake::the_drive().errors, "");
  EXPECT_EQ(fake::the_drive().console, "");
}

// The read-only attribute, wherever the host keeps it, stops the
// replacement: the target, what is attached to it and the drive stay as
// they were, and the conversion's message says it failed.
TEST_F(ReadOnlyTargets, AreLeftAsTheyAre) {
  fake::make_dir("QVR");
  fake::put(OPTIONS_SOURCE, pattern(366, 5));
  fake::file& old = fake::put(OPTIONS, "read-only");
  old.read_only = true;
  old.attached = "owner ann";
  EXPECT_EQ(convert_user_options(), 0);
  EXPECT_EQ(fake::at(OPTIONS).content, "read-only");
  EXPECT_EQ(fake::at(OPTIONS).attached, "owner ann");
  EXPECT_EQ(fake::listing(), (std::vector<std::string>{OPTIONS, OPTIONS_SOURCE}));
  EXPECT_STREQ(last_failure(),
               ((host::DOS_LIKE ? "\\QVR\\EZUSEROP.LD4" : "QVR/EZUSEROP.LD4") +
                std::string(": cannot replace: read-only attribute set"))
                   .c_str());
  // The report's line ends, CR LF on every host.
  flush_output();
  EXPECT_EQ(fake::the_drive().console,
            "Error in updating user options from Vorlex Plus\r\nTessaron.\r\n");
}

TEST_F(LeftoverCleaning, RemovesOnlyTheLeftoversOfKilledRuns) {
  lay_out();
  fake::put("QVR/TP00AB13.$$$", "read-only").read_only = true;
  fake::put("QVR/TP00AB14.$$$", "a live probe's").held = true;
  fake::make_dir("QVR/TP00AB15.$$$");
  fake::put("QVR/TP00AB1.$$$", "not a probe's name");
  fake::put("QVR/XP00AB16.$$$", "not a probe's name");
  ASSERT_EQ(run(), 1);
  EXPECT_FALSE(fake::has(LEFTOVER));
  for (const char* stays : {"QVR/TP00AB13.$$$", "QVR/TP00AB14.$$$",
                            "QVR/TP00AB15.$$$", "QVR/TP00AB1.$$$",
                            "QVR/XP00AB16.$$$"}) {
    SCOPED_TRACE(stays);
    EXPECT_TRUE(fake::has(stays));
  }
  auto said = events_naming(LEFTOVER);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0]->kind, event_kind::leftover_removed);
}

// The directory is searched once a run: a leftover that appears there
// between the run's two targets (another probe killed meanwhile) stays for
// the next run, which removes it.
TEST_F(LeftoverCleaning, OnceADirectoryARun) {
  lay_out();
  const std::string later = "QVR/TP00AB17.$$$";
  forget_events();
  ASSERT_EQ(convert_user_options(), 1);
  EXPECT_FALSE(fake::has(LEFTOVER));
  fake::put(later, "killed since");
  ASSERT_EQ(convert_start_list(), 1);
  EXPECT_TRUE(fake::has(later));
  EXPECT_TRUE(events_naming(later).empty());

  ASSERT_EQ(run(), 1);
  EXPECT_FALSE(fake::has(later));
  auto said = events_naming(later);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0]->kind, event_kind::leftover_removed);
}

// The rules of platform/rules.h, one row a fact, over the facts the fake
// reports as any host does: each refusal leaves the drive as it was, in
// the real run and in the dry run alike, with the same message, and never
// counts the target as checked. A row of two facts shows which rule comes
// first.
struct target_rule {
  const char* fact;
  void (*found)(fake::file& target, fake::file& directory);
  const char* said;  // after the target's name; nullptr: replaced
};

const target_rule TARGET_RULES[] = {
    {"nothing refused", [](fake::file&, fake::file&) {}, nullptr},
    {"a directory",
     [](fake::file& t, fake::file&) { t.directory = true; },
     ": cannot replace: not a regular file"},
    {"read-only", [](fake::file& t, fake::file&) { t.read_only = true; },
     ": cannot replace: read-only attribute set"},
    {"not writable", [](fake::file& t, fake::file&) { t.not_writable = true; },
     ": cannot replace: not writable by this user"},
    {"another's",
     [](fake::file& t, fake::file&) { t.other_owner = 1001; },
     ": cannot replace: belongs to uid 1001, not to this user"},
    {"more than one name",
     [](fake::file& t, fake::file&) { t.more_names = true; },
     ": cannot replace: has more than one name, not read"},
    {"owner not kept",
     [](fake::file& t, fake::file&) { t.owner_not_kept = true; },
     ": cannot replace: owner cannot be kept"},
    {"attributes unreadable",
     [](fake::file& t, fake::file&) { t.attributes_unreadable = true; },
     ": cannot replace: attributes not readable by this user"},
    {"changed at every look",
     [](fake::file& t, fake::file&) { t.changing = true; },
     ": cannot replace: changed while it was checked"},
    {"directory takes no file",
     [](fake::file&, fake::file& d) { d.takes_no_file = true; },
     ": cannot replace: directory not writable by this user"},
    {"another's and read-only",
     [](fake::file& t, fake::file&) {
       t.other_owner = 7;
       t.read_only = true;
     },
     ": cannot replace: belongs to uid 7, not to this user"},
    {"read-only and not writable",
     [](fake::file& t, fake::file&) {
       t.read_only = true;
       t.not_writable = true;
     },
     ": cannot replace: read-only attribute set"},
    {"not writable, in a directory that takes no file",
     [](fake::file& t, fake::file& d) {
       t.not_writable = true;
       d.takes_no_file = true;
     },
     ": cannot replace: not writable by this user"},
};

class Rules : public FakeDrive {
 protected:
  void TearDown() override {
    set_dry_run(false);
    set_keep_backups(false);
    FakeDrive::TearDown();
  }
};
using TargetRules = Rules;
using BackupRules = Rules;

const std::string SHOWN_OPTIONS =
    host::DOS_LIKE ? "\\QVR\\EZUSEROP.LD4" : "QVR/EZUSEROP.LD4";

bool any_event(event_kind kind) {
  for (std::size_t i = 0; i < event_count(); ++i)
    if (event_at(i).kind == kind) return true;
  return false;
}

TEST_F(TargetRules, EachFactRefusesAsItsRuleSays) {
  converted expected = clean_run();
  for (const target_rule& rule : TARGET_RULES) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(rule.fact) + (dry ? ", dry run" : ""));
      fake::reset();
      lay_out();
      rule.found(fake::the_drive().files[fake::key(OPTIONS)],
                 fake::the_drive().files[fake::key("QVR")]);
      const fake::file before = fake::at(OPTIONS);
      const std::vector<std::string> listed = fake::listing();
      forget_events();
      forget_failure();
      set_dry_run(dry);
      int result = convert_user_options();
      set_dry_run(false);
      if (rule.said == nullptr) {
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(last_failure(), "");
        EXPECT_TRUE(any_event(event_kind::checked));
        EXPECT_EQ(fake::at(OPTIONS).content,
                  dry ? before.content : expected.options);
        continue;
      }
      EXPECT_EQ(result, 0);
      EXPECT_EQ(last_failure(), SHOWN_OPTIONS + rule.said);
      EXPECT_FALSE(any_event(event_kind::checked));
      // As it was, the leftover and all: nothing was cleaned or made.
      EXPECT_EQ(fake::at(OPTIONS).content, before.content);
      EXPECT_EQ(fake::at(OPTIONS).attached, before.attached);
      EXPECT_TRUE(fake::has(LEFTOVER));
      EXPECT_EQ(fake::listing(), listed);
    }
  }
}

// A new target is made only where its directory takes a file.
TEST_F(TargetRules, ANewTargetNeedsADirectoryThatTakesIt) {
  for (bool takes : {true, false}) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(takes ? "takes" : "takes no file") +
                   (dry ? ", dry run" : ""));
      fake::reset();
      lay_out();
      fake::the_drive().files[fake::key("QVR")].takes_no_file = !takes;
      forget_failure();
      set_dry_run(dry);
      int result = convert_start_list();
      set_dry_run(false);
      EXPECT_EQ(result, takes ? 1 : 0);
      EXPECT_EQ(fake::has(LIST), takes && !dry);
      EXPECT_EQ(last_failure(),
                takes ? std::string()
                      : (host::DOS_LIKE ? "\\QVR\\EZSTRTLT.LD4"
                                        : "QVR/EZSTRTLT.LD4") +
                            std::string(": cannot create: directory not "
                                        "writable by this user"));
    }
  }
}

// What stands under the backup's name (-b), one row a fact: nothing (the
// backup is made), an earlier backup (it stays), or what no backup may take
// the place of (nothing is replaced); the dry run plans the same.
struct backup_rule {
  const char* fact;
  void (*found)(fake::drive& d);
  const char* said;       // the failure after the backup's name, or nullptr
  event_kind recorded;    // what the run says of the backup otherwise
  const char* backup;     // what the backup's name holds after a real run
};

const std::string BACKUP = "QVR/EZUSEROP.BAK";

const backup_rule BACKUP_RULES[] = {
    {"free", [](fake::drive&) {}, nullptr, event_kind::backup_kept,
     "old options"},
    {"an earlier backup",
     [](fake::drive& d) { d.files[fake::key(BACKUP)].content = "earlier"; },
     nullptr, event_kind::left_as_is, "earlier"},
    {"a directory",
     [](fake::drive& d) { d.files[fake::key(BACKUP)].directory = true; },
     ": cannot keep backup: not a regular file", event_kind::failed, ""},
    {"a read-only file",
     [](fake::drive& d) {
       fake::file& f = d.files[fake::key(BACKUP)];
       f.content = "kept by hand";
       f.read_only = true;
     },
     ": cannot keep backup: read-only attribute set", event_kind::failed,
     "kept by hand"},
};

TEST_F(BackupRules, WhatStandsUnderTheBackupsNameDecides) {
  converted expected = clean_run();
  for (const backup_rule& rule : BACKUP_RULES) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(rule.fact) + (dry ? ", dry run" : ""));
      fake::reset();
      lay_out();
      rule.found(fake::the_drive());
      forget_events();
      forget_failure();
      set_keep_backups(true);
      set_dry_run(dry);
      int result = convert_user_options();
      set_dry_run(false);
      set_keep_backups(false);
      auto said = events_naming(BACKUP);
      if (rule.said != nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(last_failure(),
                  (host::DOS_LIKE ? "\\QVR\\EZUSEROP.BAK"
                                  : "QVR/EZUSEROP.BAK") +
                      std::string(rule.said));
        EXPECT_EQ(fake::at(OPTIONS).content, "old options");
      } else {
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(last_failure(), "");
        EXPECT_EQ(fake::at(OPTIONS).content,
                  dry ? "old options" : expected.options);
      }
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0]->kind, dry && rule.recorded == event_kind::backup_kept
                                   ? event_kind::backup_would_keep
                                   : rule.recorded);
      // Only a real run that refused nothing makes a backup.
      bool made = !dry && rule.said == nullptr;
      bool there_before = &rule != &BACKUP_RULES[0];
      EXPECT_EQ(fake::has(BACKUP), made || there_before);
      if (fake::has(BACKUP) && !fake::at(BACKUP).directory) {
        EXPECT_EQ(fake::at(BACKUP).content,
                  made || there_before ? rule.backup : "");
      }
    }
  }
}

// However many leftovers someone leaves, a run examines so many names in
// all, on every host, and the next run goes on with the rest.
TEST_F(LeftoverCleaning, ExaminesSoManyNamesARun) {
  lay_out();
  fake::the_drive().files.erase(fake::key(LEFTOVER));
  const int left = CLEANING_CANDIDATES + 8;
  auto name = [](int i) {
    char leaf[24];
    std::snprintf(leaf, sizeof leaf, "QVR/TP%06X.$$$", 0x100 + i);
    return std::string(leaf);
  };
  for (int i = 0; i < left; ++i) fake::put(name(i), "a killed run's half");
  auto count = [&] {
    int there = 0;
    for (int i = 0; i < left; ++i) there += fake::has(name(i)) ? 1 : 0;
    return there;
  };
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(), left - CLEANING_CANDIDATES);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(count(), 0);
}

// A source delivered in pieces of every size, as a pipe or a slow device
// gives it: a record cut by a piece's end still reads whole, and a text
// line's CR LF still reads as one line feed.
TEST_F(SourcesInPieces, ConvertTheSame) {
  converted expected = clean_run();
  for (std::size_t piece : {1u, 2u, 3u, 106u, 107u, 108u, 4099u}) {
    SCOPED_TRACE(piece);
    fake::reset();
    lay_out();
    fake::the_drive().read_piece = piece;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(fake::at(OPTIONS).content, expected.options);
    EXPECT_EQ(fake::at(LIST).content, expected.list);
  }
}

TEST_F(SourcesInPieces, TextLinesEndAsTheyDo) {
  for (std::size_t piece : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(piece);
    fake::reset();
    fake::make_dir("QVR");
    fake::put("QVR/ASVER.LD4", "one\r\ntwo\rthree\r\n\x1Anot read");
    fake::the_drive().read_piece = piece;
    in_file* in = open_in_file("\\QVR\\ASVER.LD4", read_mode::text);
    ASSERT_NE(in, nullptr);
    std::vector<std::string> lines;
    char line[64];
    while (read_line(in, line, sizeof line)) lines.push_back(line);
    EXPECT_FALSE(read_failed(in));
    close_in_file(in);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\rthree\n"}));
  }
}

// A disk that fails at the K-th call of a kind (or of any kind), once or
// from then on, for every K up to a run that meets no fault, where the
// target takes its place in one step and where the old one goes first:
// each target ends old, new, or gone with its new content kept, complete,
// in the one temporary file named as its only copy; every other file the
// run could have removed is gone, or its removal failed and was said.
TEST_F(FailingDisk, LeavesEachTargetOldNewOrKeptAndNothingElse) {
  converted expected = clean_run();
  const fake::file old_options = [] {
    lay_out();
    fake::file f = fake::at(OPTIONS);
    fake::reset();
    return f;
  }();
  int kept_seen = 0;
  for (fake::placing style :
       {fake::placing::one_step, fake::placing::remove_then_rename}) {
    for (int on = 0; on <= fake::CALL_KINDS; ++on) {
      for (bool persistent : {false, true}) {
        for (int k = 1;; ++k) {
          fake::reset();
          lay_out();
          fake::drive& d = fake::the_drive();
          d.style = style;
          d.failing = {fake::call(on), k, persistent};
          int result = run();
          std::string where =
              std::string(style == fake::placing::one_step ? "one step"
                                                           : "old removed first") +
              ", " + (persistent ? "from" : "at") + " call " +
              std::to_string(k) + " of " + fake::call_name(fake::call(on));
          SCOPED_TRACE(where);
          bool met = d.faults_met > 0;

          std::vector<std::string> accounted = {OPTIONS_SOURCE, LIST_SOURCE,
                                                NOTES};
          EXPECT_EQ(fake::at(OPTIONS_SOURCE).content, pattern(366, 5));
          EXPECT_EQ(fake::at(LIST_SOURCE).content, start_list_source());
          EXPECT_EQ(fake::at(NOTES).content, "mine");
          struct {
            const std::string& path;
            const std::string& content;
            bool existed;
          } targets[] = {{OPTIONS, expected.options, true},
                         {LIST, expected.list, false}};
          for (const auto& t : targets) {
            SCOPED_TRACE(t.path);
            if (fake::has(t.path)) {
              accounted.push_back(fake::key(t.path));
              const fake::file& now = fake::at(t.path);
              if (now.content == t.content) {
                EXPECT_EQ(now.attached, t.existed ? old_options.attached : "");
              } else {
                EXPECT_TRUE(t.existed) << "a new target of "
                                       << now.content.size() << " bytes";
                EXPECT_EQ(now.content, old_options.content);
                EXPECT_EQ(now.attached, old_options.attached);
              }
              continue;
            }
            if (!t.existed) continue;
            // Gone: its new content must be kept, and said to be.
            bool kept = false;
            for (std::size_t i = 0; i < event_count(); ++i) {
              const event& e = event_at(i);
              if (e.kind != event_kind::kept) continue;
              kept = true;
              ASSERT_TRUE(fake::has(e.name)) << e.name;
              EXPECT_EQ(fake::at(e.name).content, t.content);
              EXPECT_EQ(fake::at(e.name).attached, old_options.attached);
              accounted.push_back(fake::key(e.name));
              ++kept_seen;
            }
            EXPECT_TRUE(kept) << "the old target is gone and its new content "
                                 "with it";
          }
          // The leftover stays only where the run failed before it looked
          // in QVR (the target's check cleans it away).
          bool looked = false;
          for (std::size_t i = 0; i < event_count(); ++i)
            looked = looked || event_at(i).kind == event_kind::checked;
          if (!looked) accounted.push_back(LEFTOVER);
          // Anything else is a temporary file or leftover whose removal
          // failed, and the run said so.
          for (const std::string& name : fake::listing()) {
            if (std::find(accounted.begin(), accounted.end(), name) !=
                accounted.end())
              continue;
            bool said = false;
            for (const event* e : events_naming(name))
              said = said || (e->step == steps::CANNOT_REMOVE);
            EXPECT_TRUE(said) << name << " is left, and nothing said why";
          }
          if (!met) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(fake::at(OPTIONS).content, expected.options);
            EXPECT_EQ(fake::at(LIST).content, expected.list);
            break;
          }
          if (result == 1) {
            // Only a leftover that could not be removed lets a run that
            // met a fault succeed.
            EXPECT_EQ(fake::at(OPTIONS).content, expected.options);
            EXPECT_EQ(fake::at(LIST).content, expected.list);
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  // The old target's removal before the rename is where the new content
  // can be left as the only copy; the loops above must have reached it.
  EXPECT_GT(kept_seen, 0);
}

}  // namespace
}  // namespace tessaron
