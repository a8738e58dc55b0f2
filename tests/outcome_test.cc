// What a run says it did, end to end: -v's line for every change, names
// behind the directory given with -C, the report before the cause on one
// stream, the dry run's leftovers, and --json's object for every outcome.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/json_reader.h"
#include "tests/support/pattern.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron::testing {
namespace {

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string LEFTOVER = "QVR/TP0A1B2C.$$$";

// A plain drive as "mnt/c" inside |outer|, with a leftover of a killed run.
void lay_out_below(const temp_drive& outer, bool old_targets) {
  outer.make_dir("mnt/c/QVR");
  outer.write("mnt/c/QVR/asver.ld4", version_file("1"));
  outer.write("mnt/c/QVR/LBL5.LD4", pattern(366));
  outer.write("mnt/c/QVR/STRTLIST.LD4", "HEADR" + pattern(2 * 107, 9));
  if (old_targets) {
    outer.write("mnt/c/QVR/EZUSEROP.LD4", "old options");
    outer.write("mnt/c/QVR/EZSTRTLT.LD4", "old list");
  }
  outer.write("mnt/c/" + LEFTOVER, "a killed run's");
}

// A JSON string's code points as UTF-32 from ASCII.
std::u32string wide(const std::string& ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

// The report's bytes as code page 437 gives them: 0xFE is U+25A0.
std::u32string as_cp437(const std::string& bytes) {
  std::u32string out;
  for (unsigned char c : bytes) out += c == 0xFE ? char32_t(0x25A0) : char32_t(c);
  return out;
}

json parse(const std::string& out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  json_reader reader(out);
  json j = reader.read_document();
  EXPECT_FALSE(reader.failed()) << out;
  return j;
}

TEST(Verbose, NamesEveryChangeBehindTheDirectoryGiven) {
  temp_drive outer;
  lay_out_below(outer, false);
  auto first = run_in(outer, PROBE, false, {"-v", "-C", "mnt/c"});
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(first.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(first.err,
            "tessaron-probe: removed a leftover: mnt/c/QVR/TP0A1B2C.$$$\n"
            "tessaron-probe: mnt/c/QVR/EZUSEROP.LD4: created, 221 bytes\n"
            "tessaron-probe: mnt/c/QVR/EZSTRTLT.LD4: created, 495 bytes\n");
  // A second run over other targets replaces both, and says so (over its
  // own it would find them unchanged); a slash behind DIR stays one.
  outer.write("mnt/c/QVR/EZUSEROP.LD4", "old options");
  outer.write("mnt/c/QVR/EZSTRTLT.LD4", "old list");
  auto second = run_in(outer, PROBE, false, {"-v", "-C", "mnt/c/"});
  EXPECT_EQ(second.err,
            "tessaron-probe: mnt/c/QVR/EZUSEROP.LD4: replaced, 221 bytes\n"
            "tessaron-probe: mnt/c/QVR/EZSTRTLT.LD4: replaced, 495 bytes\n");
  // Without -v the same run says nothing.
  auto quiet = run_in(outer, PROBE, false, {"-C", "mnt/c"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 2);
}

// On one stream, as on a terminal, the cause stands under the report's
// lines and above the failure's own two lines that it explains.
TEST(Verbose, TheReportComesBeforeTheCause) {
  temp_drive outer;
  lay_out_below(outer, true);
  chmod(outer.path("mnt/c/QVR/EZUSEROP.LD4").c_str(), 0444);
  auto run = run_in(outer, "/bin/sh", false,
                    {"-c", "exec \"$0\" -v -C mnt/c 2>&1", PROBE});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            HEAD + PLAIN + BLANK +
                "tessaron-probe: mnt/c/QVR/EZUSEROP.LD4: cannot replace: "
                "read-only attribute set\n" +
                OPTIONS_ERROR);
}

// A leftover's name whose file a running probe holds (locked, as it holds
// its temporary file) is that probe's: neither removed nor said to be, in
// -v's lines or in --json.
TEST(Verbose, ATemporaryFileARunningProbeHoldsIsNoLeftover) {
  temp_drive outer;
  lay_out_below(outer, false);
  int held = open(outer.path("mnt/c/" + LEFTOVER).c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto verbose = run_in(outer, PROBE, false, {"-v", "-C", "mnt/c"});
  EXPECT_EQ(verbose.status, 2);
  EXPECT_EQ(verbose.err,
            "tessaron-probe: mnt/c/QVR/EZUSEROP.LD4: created, 221 bytes\n"
            "tessaron-probe: mnt/c/QVR/EZSTRTLT.LD4: created, 495 bytes\n");
  auto run = run_in(outer, PROBE, false, {"--json", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 2);
  json j = parse(run.out);
  ASSERT_EQ(j["conversions"].items.size(), 2u);
  for (const json& conversion : j["conversions"].items)
    EXPECT_TRUE(conversion["leftovers"].items.empty());
  EXPECT_EQ(outer.read("mnt/c/" + LEFTOVER), "a killed run's");
  close(held);
}

TEST(DryRun, ThePlanNamesEachLeftoverOnceAndRemovesNone) {
  temp_drive outer;
  lay_out_below(outer, true);
  auto before = tree(outer);
  auto run = run_in(outer, PROBE, false, {"-n", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK +
                         "\nDry run: nothing was written. The plan:\n"
                         "mnt/c/QVR/EZUSEROP.LD4: would replace, 221 bytes\n"
                         "would remove a leftover: mnt/c/QVR/TP0A1B2C.$$$\n"
                         "mnt/c/QVR/EZSTRTLT.LD4: would replace, 495 bytes\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree(outer), before);
}

TEST(Json, AConvertedDrive) {
  temp_drive outer;
  lay_out_below(outer, false);
  auto plain = [&] {
    temp_drive other;
    lay_out_plain(other);
    return run_in(other, PROBE).out;
  }();
  auto run = run_in(outer, PROBE, false, {"--json", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  json j = parse(run.out);
  EXPECT_EQ(j["format"].value, 3u);
  EXPECT_EQ(j["drive"].text, wide("mnt/c"));
  EXPECT_FALSE(j["dry_run"].flag);
  const json& files = j["version_files"];
  ASSERT_EQ(files.items.size(), 2u);
  EXPECT_EQ(files.items[0]["file"].text, wide("mnt/c/QVR/asver.ld4"));
  EXPECT_TRUE(files.items[0]["found"].flag);
  EXPECT_EQ(files.items[0]["code"].value, 1u);
  EXPECT_EQ(files.items[1]["found"].type, json::boolean);
  EXPECT_FALSE(files.items[1]["found"].flag);
  EXPECT_EQ(files.items[1]["code"].type, json::null);
  ASSERT_EQ(j["editions"].items.size(), 1u);
  EXPECT_EQ(j["editions"].items[0].text, wide("Vorlex Plus Tessaron"));
  const json& conversions = j["conversions"];
  ASSERT_EQ(conversions.items.size(), 2u);
  const json& options = conversions.items[0];
  EXPECT_EQ(options["kind"].text, wide("user-options"));
  EXPECT_EQ(options["source"].text, wide("mnt/c/QVR/LBL5.LD4"));
  EXPECT_EQ(options["file"].text, wide("mnt/c/QVR/EZUSEROP.LD4"));
  EXPECT_EQ(options["outcome"].text, wide("created"));
  EXPECT_EQ(options["size"].value, 221u);
  EXPECT_EQ(options["error"].type, json::null);
  ASSERT_EQ(options["leftovers"].items.size(), 1u);
  EXPECT_EQ(options["leftovers"].items[0]["file"].text,
            wide("mnt/c/" + LEFTOVER));
  EXPECT_EQ(options["leftovers"].items[0]["outcome"].text, wide("removed"));
  EXPECT_EQ(conversions.items[1]["outcome"].text, wide("created"));
  EXPECT_EQ(conversions.items[1]["size"].value, 495u);
  EXPECT_TRUE(conversions.items[1]["leftovers"].items.empty());
  // The report that the run without --json prints, byte for byte.
  EXPECT_EQ(j["report"].text, as_cp437(plain));
  EXPECT_EQ(j["exit_status"].value, 2u);
  EXPECT_EQ(j["exit_meaning"].text, wide("ready"));
  EXPECT_EQ(outer.read("mnt/c/QVR/EZUSEROP.LD4").size(), 221u);
}

TEST(Json, AFailedConversionAndTheOneNotAttempted) {
  temp_drive outer;
  lay_out_below(outer, true);
  chmod(outer.path("mnt/c/QVR/EZUSEROP.LD4").c_str(), 0444);
  auto run = run_in(outer, PROBE, false, {"--json", "-v", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 0);
  // -v still speaks, on standard error.
  EXPECT_NE(run.err.find("mnt/c/QVR/EZUSEROP.LD4: cannot replace: read-only "
                         "attribute set\n"),
            std::string::npos);
  json j = parse(run.out);
  const json& options = j["conversions"].items.at(0);
  EXPECT_EQ(options["outcome"].text, wide("failed"));
  EXPECT_EQ(options["size"].type, json::null);
  const json& error = options["error"];
  EXPECT_EQ(error["step"].text, wide("cannot replace"));
  EXPECT_EQ(error["code"].text, wide("read-only"));
  EXPECT_EQ(error["message"].text,
            wide("mnt/c/QVR/EZUSEROP.LD4: cannot replace: read-only attribute "
                 "set"));
  EXPECT_EQ(error["file"].text, wide("mnt/c/QVR/EZUSEROP.LD4"));
  const json& list = j["conversions"].items.at(1);
  EXPECT_EQ(list["outcome"].text, wide("not attempted"));
  EXPECT_EQ(list["error"].type, json::null);
  EXPECT_EQ(j["report"].text,
            as_cp437(HEAD + PLAIN + BLANK + OPTIONS_ERROR));
  EXPECT_EQ(j["exit_status"].value, 0u);
  EXPECT_EQ(j["exit_meaning"].text, wide("error"));
}

// The outcomes that end early: each still one object, the exit status the
// process's own.
TEST(Json, EveryOutcomeGivesAnObject) {
  temp_drive drive;
  drive.make_dir("QVR");
  drive.write("QVR/asver.ld4", version_file("1"));
  drive.write("QVR/os2ver.ld4", "only\r\ntwo lines\r\n");
  {
    SCOPED_TRACE("an unreadable secondary version file");
    auto run = run_in(drive, PROBE, false, {"--json"});
    EXPECT_EQ(run.status, 0);
    json j = parse(run.out);
    EXPECT_EQ(j["drive"].type, json::null);
    const json& error = j["version_files"].items.at(1)["error"];
    EXPECT_EQ(error["code"].text, wide("no-line-3"));
    EXPECT_EQ(j["version_files"].items.at(1)["code"].value, 0u);
    EXPECT_TRUE(j["conversions"].items.empty());
    EXPECT_EQ(j["exit_meaning"].text, wide("error"));
  }
  {
    SCOPED_TRACE("a directory that cannot be used");
    auto run = run_in(drive, PROBE, false, {"--json", "-C", "nosuch"});
    EXPECT_EQ(run.status, 66);
    EXPECT_EQ(run.err, "tessaron-probe: nosuch: cannot use directory: No such "
                       "file or directory\n");
    json j = parse(run.out);
    EXPECT_EQ(j["drive"].text, wide("nosuch"));
    EXPECT_EQ(j["error"]["code"].text, wide("not-found"));
    EXPECT_EQ(j["error"]["step"].text, wide("cannot use directory"));
    EXPECT_EQ(j["exit_status"].value, 66u);
    EXPECT_EQ(j["exit_meaning"].text, wide("no-input"));
  }
  {
    SCOPED_TRACE("a usage error, --json given in a prefix before it");
    auto run = run_in(drive, PROBE, false, {"--js", "--bogus"});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.err.rfind("tessaron-probe: unknown option '--bogus'\n", 0),
              0u);
    json j = parse(run.out);
    EXPECT_EQ(j["error"]["code"].text, wide("usage"));
    EXPECT_EQ(j["error"]["message"].text, wide("unknown option '--bogus'"));
    EXPECT_EQ(j["exit_status"].value, 64u);
  }
  {
    SCOPED_TRACE("an empty drive, and a dry run");
    temp_drive empty;
    auto run = run_in(empty, PROBE, false, {"--json", "-n"});
    EXPECT_EQ(run.status, 2);
    json j = parse(run.out);
    EXPECT_TRUE(j["dry_run"].flag);
    EXPECT_TRUE(j["editions"].items.empty());
    EXPECT_EQ(j["report"].text, U"");
    EXPECT_NE(run.err.find(": no version file: "), std::string::npos);
  }
}

// For every drive of the report table, the editions are the items that the
// report names, in its order.
TEST(Json, TheEditionsAreTheReportsItems) {
  for (const auto& c : the_report_table().cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    drive.make_dir("QVR");
    drive.write("QVR/LBL5.LD4", pattern(366));
    drive.write("QVR/STRTLIST.LD4", "HEADR" + pattern(2 * 107, 9));
    for (const auto& [name, line] :
         {std::pair{"asver.ld4", c.primary}, {"os2ver.ld4", c.secondary}}) {
      if (!line) continue;
      if (*line == "<dir>") {
        drive.make_dir(std::string("QVR/") + name);
      } else {
        drive.write(std::string("QVR/") + name, version_file(*line));
      }
    }
    std::vector<std::u32string> items;
    const std::string mark = "   \xFE ";
    for (std::size_t at = c.out.find(mark); at != std::string::npos;
         at = c.out.find(mark, at + 1)) {
      std::size_t end = c.out.find('\r', at);
      items.push_back(wide(c.out.substr(at + mark.size(),
                                        end - at - mark.size())));
    }
    auto run = run_in(drive, PROBE, false, {"--json", "-n"});
    EXPECT_EQ(run.status, c.status);
    json j = parse(run.out);
    std::vector<std::u32string> editions;
    for (const json& edition : j["editions"].items)
      editions.push_back(edition.text);
    EXPECT_EQ(editions, items);
  }
}

// A name that is not UTF-8 comes back exactly, beside its shown form.
TEST(Json, ANameThatIsNotUtf8ComesBackAsHex) {
  temp_drive outer;
  outer.make_dir("d\xff");
  auto run = run_in(outer, PROBE, false, {"--json", "-C", "d\xff"});
  EXPECT_EQ(run.status, 2);
  json j = parse(run.out);
  EXPECT_EQ(j["drive"].text, U"d\uFFFD");
  EXPECT_EQ(j["drive_raw"].text, wide("64ff"));
  EXPECT_EQ(j["version_files"].items.at(0)["file_raw"].text,
            wide("64ff2f7176722f61737665722e6c6434"));
}

// The object goes out in one write, so that runs into one pipe do not mix;
// a run ended by a signal still leaves a whole object.
TEST(Json, OneWriteAndAnObjectWhenASignalEndsTheRun) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  temp_drive outer;
  lay_out_below(outer, false);
  auto traced = run_in(outer, "/bin/sh", false,
                       {"-c",
                        "/usr/bin/strace -qq -e trace=write -o trace \"$0\" "
                        "--json -C mnt/c >/dev/null",
                        PROBE});
  if (traced.status != 2) GTEST_SKIP() << "strace cannot trace: " << traced.err;
  std::string trace = outer.read("trace");
  std::size_t writes = 0;
  for (std::size_t at = trace.find("write(1,"); at != std::string::npos;
       at = trace.find("write(1,", at + 1))
    ++writes;
  EXPECT_EQ(writes, 1u) << trace;

  temp_drive drive;
  lay_out_below(drive, true);
  // The first fsync is the user options' temporary file's, before its rename.
  auto run = run_in(drive, "/bin/sh", false,
                    {"-c",
                     "/usr/bin/strace -qq -o /dev/null -e "
                     "inject=fsync:signal=TERM:when=1 \"$0\" --json -C mnt/c",
                     PROBE});
  json j = parse(run.out);
  EXPECT_TRUE(j["interrupted"].flag);
  EXPECT_EQ(j["exit_status"].type, json::null);
  EXPECT_EQ(j["exit_meaning"].text, wide("interrupted"));
  EXPECT_EQ(j["conversions"].items.size(), 1u);
  EXPECT_EQ(drive.read("mnt/c/QVR/EZUSEROP.LD4"), "old options");
}

// One shape for every object, whatever the run came to: every list there
// (empty when there is nothing), one error object, "file" in each, and
// a drive without version files carried as a note.
TEST(Json, EveryObjectHasEveryListAndOneErrorShape) {
  const std::vector<std::string> ERROR_KEYS = {"step", "code", "message",
                                               "file"};
  temp_drive drive;
  {
    SCOPED_TRACE("a usage error");
    json j = parse(run_in(drive, PROBE, false, {"--json", "--bogus"}).out);
    EXPECT_EQ(j.keys(),
              (std::vector<std::string>{"format", "drive", "version_files",
                                        "editions", "conversions", "notes",
                                        "error", "exit_status",
                                        "exit_meaning"}));
    EXPECT_EQ(j["error"].keys(),
              (std::vector<std::string>{"code", "message", "file"}));
    EXPECT_EQ(j["error"]["file"].type, json::null);
  }
  {
    SCOPED_TRACE("a directory that cannot be used");
    json j = parse(run_in(drive, PROBE, false, {"--json", "-C", "nosuch"}).out);
    EXPECT_EQ(j["conversions"].type, json::array);
    EXPECT_EQ(j["notes"].type, json::array);
    EXPECT_EQ(j["error"].keys(), ERROR_KEYS);
    EXPECT_EQ(j["error"]["file"].text, wide("nosuch"));
  }
  {
    SCOPED_TRACE("no version file: a note, the status still 2");
    auto run = run_in(drive, PROBE, false, {"--json"});
    EXPECT_EQ(run.status, 2);
    json j = parse(run.out);
    ASSERT_EQ(j["notes"].items.size(), 1u);
    EXPECT_EQ(j["notes"].items[0]["code"].text, wide("no-version-file"));
    EXPECT_EQ(j["notes"].items[0]["message"].utf8(),
              drive.root() + ": no version file: neither qvr/asver.ld4 nor "
                             "qvr/os2ver.ld4 is there");
    EXPECT_EQ(j["error"].type, json::null);
  }
  {
    SCOPED_TRACE("a failed conversion");
    temp_drive outer;
    lay_out_below(outer, true);
    chmod(outer.path("mnt/c/QVR/EZUSEROP.LD4").c_str(), 0444);
    json j = parse(run_in(outer, PROBE, false, {"--json", "-C", "mnt/c"}).out);
    EXPECT_TRUE(j["notes"].items.empty());
    const json& options = j["conversions"].items.at(0);
    EXPECT_EQ(options.keys(),
              (std::vector<std::string>{"kind", "source", "leftovers", "file",
                                        "outcome", "size", "kept", "backup",
                                        "dropped", "error"}));
    EXPECT_EQ(options["error"].keys(), ERROR_KEYS);
    EXPECT_EQ(j["version_files"].items.at(0).keys(),
              (std::vector<std::string>{"file", "found", "code", "error"}));
  }
}

// On a disk that keeps case, every name printed is the one on the disk,
// behind DIR as given: the version files, the sources, the targets and the
// backup, in -v, the plan and --json alike.
TEST(Names, AsTheyAreOnTheDisk) {
  temp_drive outer;
  outer.make_dir("lc/qvr");
  outer.write("lc/qvr/ASVER.LD4", version_file("1"));
  outer.write("lc/qvr/lbl5.ld4", pattern(100));  // too short
  outer.write("lc/qvr/StrtList.ld4", "HEADR" + pattern(107, 9));
  outer.write("lc/qvr/ezuserop.ld4", "old options");
  auto failed = run_in(outer, PROBE, false, {"-v", "-C", "lc"});
  EXPECT_EQ(failed.err,
            "tessaron-probe: lc/qvr/lbl5.ld4: too short: 100 of 366 bytes\n");
  json j = parse(run_in(outer, PROBE, false, {"--json", "-C", "lc"}).out);
  EXPECT_EQ(j["version_files"].items.at(0)["file"].text,
            wide("lc/qvr/ASVER.LD4"));
  EXPECT_EQ(j["version_files"].items.at(1)["file"].text,
            wide("lc/qvr/os2ver.ld4"));  // not there: as it is built in
  const json& options = j["conversions"].items.at(0);
  EXPECT_EQ(options["source"].text, wide("lc/qvr/lbl5.ld4"));
  EXPECT_EQ(options["error"]["file"].text, wide("lc/qvr/lbl5.ld4"));
  EXPECT_EQ(j["conversions"].items.at(1)["source"].text,
            wide("lc/qvr/StrtList.ld4"));
  EXPECT_EQ(j["conversions"].items.at(1)["file"].text,
            wide("lc/qvr/EZSTRTLT.LD4"));

  outer.write("lc/qvr/lbl5.ld4", pattern(366));
  auto dry = run_in(outer, PROBE, false, {"-n", "-b", "-C", "lc"});
  EXPECT_EQ(dry.out.substr(dry.out.find("\nDry run")),
            "\nDry run: nothing was written. The plan:\n"
            "lc/qvr/ezuserop.ld4: would replace, 221 bytes, keeping the old "
            "one as lc/qvr/EZUSEROP.BAK\n"
            "lc/qvr/EZSTRTLT.LD4: would create, 250 bytes\n");
  j = parse(
      run_in(outer, PROBE, false, {"--json", "-n", "-b", "-C", "lc"}).out);
  const json& planned = j["conversions"].items.at(0);
  EXPECT_EQ(planned["file"].text, wide("lc/qvr/ezuserop.ld4"));
  EXPECT_EQ(planned["backup"]["file"].text, wide("lc/qvr/EZUSEROP.BAK"));
  EXPECT_EQ(planned["backup"]["outcome"].text, wide("would keep"));
}

// A start list's trailing piece, fewer bytes than an entry, is dropped and
// said so: a -v line and "dropped" with its offset and size.
TEST(Verbose, ADroppedPieceIsSaid) {
  temp_drive outer;
  lay_out_below(outer, false);
  outer.write("mnt/c/QVR/STRTLIST.LD4", "HEADR" + pattern(2 * 107 + 3, 9));
  auto run = run_in(outer, PROBE, false, {"-v", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("tessaron-probe: mnt/c/QVR/STRTLIST.LD4: dropped a "
                         "trailing piece: 3 bytes at offset 219\n"),
            std::string::npos)
      << run.err;
  json j = parse(run_in(outer, PROBE, false, {"--json", "-C", "mnt/c"}).out);
  const json& list = j["conversions"].items.at(1);
  EXPECT_EQ(list["dropped"]["offset"].value, 219u);
  EXPECT_EQ(list["dropped"]["size"].value, 3u);
  EXPECT_EQ(j["conversions"].items.at(0)["dropped"].type, json::null);
}

// More leftovers than the table keeps: the plan lists some, counts the
// rest exactly, and still plans both targets.
TEST(DryRun, TheLeftoversNotListedAreCountedExactly) {
  temp_drive outer;
  lay_out_below(outer, false);
  const int many = 90;
  for (int i = 0; i < many; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mnt/c/QVR/TP%06X.$$$", 0x100000 + i);
    outer.write(name, "a killed run's");
  }
  auto run = run_in(outer, PROBE, false, {"-n", "-C", "mnt/c"});
  EXPECT_EQ(run.status, 2);
  std::size_t listed = 0;
  for (std::size_t at = run.out.find("would remove a leftover: ");
       at != std::string::npos;
       at = run.out.find("would remove a leftover: ", at + 1))
    ++listed;
  std::size_t at = run.out.find("\nand ");
  ASSERT_NE(at, std::string::npos) << run.out;
  std::size_t more = std::stoul(run.out.substr(at + 5));
  EXPECT_EQ(listed + more, std::size_t(many + 1)) << run.out;  // and LEFTOVER
  EXPECT_NE(run.out.find("mnt/c/QVR/EZUSEROP.LD4: would create, 221 bytes\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("mnt/c/QVR/EZSTRTLT.LD4: would create, 495 bytes\n"),
            std::string::npos);
  EXPECT_EQ(run.out.find("more events"), std::string::npos);
}

}  // namespace
}  // namespace tessaron::testing
