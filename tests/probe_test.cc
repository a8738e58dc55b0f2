// The built probe, run end to end in scratch drives: its report as bytes,
// its exit status, and the files it leaves. Built twice: against the native
// probe, on drive C, and against the Windows build under Wine, on drive D.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wine.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts
using testing::pattern;
using testing::run_in;
using testing::temp_drive;

#ifdef TESSARON_WINE_PROBE
const wine_setup WINE{TESSARON_WINE_PROGRAM, TESSARON_WINE_PREFIX,
                      TESSARON_WINE_PROBE};
const char DRIVE_LETTER = 'D';
run_result run_probe_in(const temp_drive& drive,
                        const std::vector<std::string>& arguments = {}) {
  return run_under_wine(WINE, drive, arguments);
}
#else
const std::string PROBE = TESSARON_PROBE_BINARY;
const char DRIVE_LETTER = 'C';
run_result run_probe_in(const temp_drive& drive,
                        const std::vector<std::string>& arguments = {}) {
  return run_in(drive, PROBE, false, arguments);
}
#endif

// A plain-edition drive: its settings files, and the version files asked for
// (a missing one when nullopt, an unreadable one when "<dir>").
void lay_out(const temp_drive& drive, std::optional<std::string> primary,
             std::optional<std::string> secondary) {
  drive.make_dir("QVR");
  drive.write("QVR/LBL5.LD4", pattern(366));
  drive.write("QVR/STRTLIST.LD4", "HEADR" + pattern(2 * 107, 9));
  auto put = [&](const char* name, const std::optional<std::string>& line) {
    if (!line) return;
    if (*line == "<dir>") {
      drive.make_dir("QVR/"s + name);
    } else {
      drive.write("QVR/"s + name, version_file(*line));
    }
  };
  put("asver.ld4", primary);
  put("os2ver.ld4", secondary);
}

bool converted(const temp_drive& drive) {
  return drive.read("QVR/EZUSEROP.LD4").size() == 221 &&
         drive.read("QVR/EZSTRTLT.LD4").size() == 5 + 2 * 245;
}

// The table is tests/support/report_table.txt, which the DOSBox tests run
// through TPROBE.EXE too.
TEST(Probe, ReportAndExitStatusTable) {
  const auto& cases = testing::the_report_table().cases;
  ASSERT_EQ(cases.size(), 18u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out(drive, c.primary, c.secondary);
    auto run = run_probe_in(drive);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(converted(drive), c.converts);
    if (!c.converts) {
      EXPECT_FALSE(drive.exists("QVR/EZUSEROP.LD4"));
      EXPECT_FALSE(drive.exists("QVR/EZSTRTLT.LD4"));
    }
  }
}

TEST(Probe, ConvertsThePlainEditionsSettings) {
  temp_drive drive;
  lay_out(drive, "1"s, std::nullopt);
  auto run = run_probe_in(drive);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.status, 2);
  std::string options = drive.read("QVR/EZUSEROP.LD4");
  ASSERT_EQ(options.size(), 221u);
  EXPECT_EQ(options.substr(0, 39), pattern(366).substr(169, 39));
  EXPECT_EQ(options.substr(58, 8), "Unnamed\0"s);
  EXPECT_EQ(options.substr(79, 15),
            DRIVE_LETTER + ":\\QVR\\MACROS\\\0"s);
  std::string list = drive.read("QVR/EZSTRTLT.LD4");
  ASSERT_EQ(list.size(), 5u + 2 * 245);
  EXPECT_EQ(list.substr(0, 5), "HEADR");
  EXPECT_EQ(list.substr(5 + 235, 10), "\x01\0\0\0\0\0\x17\0\x4F\0"s);
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.LD4", "EZUSEROP.LD4",
                                      "LBL5.LD4", "STRTLIST.LD4", "asver.ld4"}));
}

TEST(Probe, AFailedConversionEndsWithStatusZero) {
  struct {
    const char* name;
    const char* remove;     // a source taken away
    const char* read_only;  // a target left read-only
    std::string out;
    bool options_written;
  } cases[] = {
      {"no user options", "QVR/LBL5.LD4", nullptr,
       HEAD + PLAIN + BLANK + OPTIONS_ERROR, false},
      {"read-only user options", nullptr, "QVR/EZUSEROP.LD4",
       HEAD + PLAIN + BLANK + OPTIONS_ERROR, false},
      {"no start list", "QVR/STRTLIST.LD4", nullptr,
       HEAD + PLAIN + BLANK + LIST_ERROR, true},
      {"read-only start list", nullptr, "QVR/EZSTRTLT.LD4",
       HEAD + PLAIN + BLANK + LIST_ERROR, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out(drive, "1"s, std::nullopt);
    if (c.remove) std::remove(drive.path(c.remove).c_str());
    if (c.read_only) {
      drive.write(c.read_only, "old");
      chmod(drive.path(c.read_only).c_str(), 0444);
    }
    auto run = run_probe_in(drive);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size() == 221, c.options_written);
    if (c.read_only) {
      EXPECT_EQ(drive.read(c.read_only), "old");
    }
    // The start list is converted only after the user options are.
    if (!c.options_written) {
      EXPECT_NE(drive.read("QVR/EZSTRTLT.LD4").size(), 5u + 2 * 245);
    }
  }
}

#ifdef TESSARON_WINE_PROBE
TEST(Probe, ShowsTheSquareOnAConsole) {
  // Wine's console adds control sequences of its own; what matters is that
  // the marks arrive as characters, not as the byte 0xFE.
  temp_drive drive;
  lay_out(drive, "4"s, std::nullopt);
  auto run = run_under_wine(WINE, drive, {}, /*on_terminal=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find('\xFE'), std::string::npos);
  EXPECT_NE(run.out.find("\u25A0\u25A0\u25A0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\u25A0 Vorlex Plus Grenvik"), std::string::npos);
}

TEST(Probe, HonoursTheReadOnlyAttribute) {
  for (const char* target : {"QVR\\EZUSEROP.LD4", "QVR\\EZSTRTLT.LD4"}) {
    SCOPED_TRACE(target);
    temp_drive drive;
    lay_out(drive, "1"s, std::nullopt);
    std::string unix_name = std::string(target);
    unix_name[3] = '/';
    drive.write(unix_name, "old");
    auto attrib = run_wine_command(WINE, drive,
                                   {"attrib", "+r", "D:\\"s + target});
    ASSERT_EQ(attrib.status, 0) << attrib.out << attrib.err;
    auto run = run_probe_in(drive);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK +
                           (unix_name == "QVR/EZUSEROP.LD4" ? OPTIONS_ERROR
                                                            : LIST_ERROR));
    EXPECT_EQ(drive.read(unix_name), "old");
    // Nothing beside the files: no temporary file was left.
    for (const auto& name : drive.list("QVR"))
      EXPECT_TRUE(name.find(".LD4") != std::string::npos ||
                  name == "asver.ld4")
          << "a temporary file was left: " << name;
  }
}
#else
// Whether this machine can give a test a pseudo-terminal: a chroot or a
// container may have no devpts mounted.
bool have_pseudo_terminal() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  bool usable = grantpt(master) == 0 && unlockpt(master) == 0 &&
                ptsname(master) != nullptr;
  close(master);
  return usable;
}

TEST(Probe, ShowsTheSquareOnATerminal) {
  if (!have_pseudo_terminal())
    GTEST_SKIP() << "SKIPPED: no pseudo-terminal here (is devpts mounted?)";
  temp_drive drive;
  lay_out(drive, "4"s, std::nullopt);
  auto run = run_in(drive, PROBE, /*on_terminal=*/true);
  std::string expected = HEAD + WINDOWING + NETWORK;
  for (std::size_t at; (at = expected.find('\xFE')) != std::string::npos;)
    expected.replace(at, 1, "\u25A0");
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.status, 1);
}

#endif

}  // namespace
}  // namespace tessaron
