/*
 * Checks the options conversion at two levels. The record tests pass patterned bytes through
 * build() and compare all 221 bytes with expected_record(), which places the fields by literal
 * offsets instead of the header's constants, so a wrong constant there shows up as a difference.
 * The file tests run the whole conversion inside a scratch drive and look at its result, the
 * target's bytes and, in some, the directory listing or the mode bits.
 */
#include "convert/user_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/support/pattern.h"
#ifndef _WIN32
#include "tests/support/temp_drive.h"
#endif

namespace tessaron {
namespace {

using namespace std::string_literals;

using testing::pattern;
#ifndef _WIN32
using testing::inside;
using testing::temp_drive;
#endif

// The default drive, 2, is C and pairs with the default letter of expected_record(); a test that
// changes one must change the other.
std::string build(const std::string& source, int drive = 2) {
  unsigned char in[366];
  unsigned char out[221];
  std::memcpy(in, source.data(), sizeof in);
  std::memset(out, 0xAA, sizeof out);  // every byte must be set
  build_user_options(in, out, drive);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The record as the windowing edition expects it, written out by offset.
std::string expected_record(const std::string& s, const std::string& path,
                            char drive_letter = 'C') {
  // Each replace below puts in as many bytes as it takes out, so the record stays 221 bytes long
  // and whatever is not named stays zero.
  std::string t(221, '\0');
  t.replace(0, 39, s, 169, 39);
  t.replace(39, 2, s, 208, 2);
  t.replace(41, 2, s, 212, 2);
  t.replace(43, 1, s, 274, 1);
  t.replace(44, 14, s, 352, 14);
  t.replace(58, 7, "Unnamed");
  t.replace(79, 14, std::string(1, drive_letter) + ":\\QVR\\MACROS\\");
  t.replace(144, 8, s, 275, 8);
  t.replace(152, path.size(), path);
  // The low byte of the first trailer word; its high byte and the second word stay zero.
  t[217] = 1;
  return t;
}

// Overwrites only as many bytes as are given, so the pattern remains behind a short path and would
// show if it were copied.
std::string with_path(std::string source, const std::string& path_bytes) {
  source.replace(283, path_bytes.size(), path_bytes);
  return source;
}

TEST(BuildUserOptions, MovesEachFieldAndZeroesTheRest) {
  // A zero inside the options block is copied; a zero inside the path text
  // ends it, and nothing behind it is copied.
  std::string source = pattern(366);
  // Byte 11 of the options block, which starts at 169.
  source[180] = 0;
  // The lengths are given because the literal holds a zero: 7 characters, the zero and 3 bytes
  // behind it make 11, and the expected 8 end with the zero.
  source = with_path(source, std::string("C:\\DATA\0XYZ", 11));
  EXPECT_EQ(build(source), expected_record(source, std::string("C:\\DATA\0", 8)));
}

TEST(BuildUserOptions, PathTextCases) {
  struct {
    const char* name;
    std::string path;      // at source offset 283
    std::string expected;  // at target offset 152
  } cases[] = {
      {"empty", std::string(1, '\0'), ""},
      {"64 characters fill the field",
       std::string(64, 'P') + std::string(1, '\0'),
       std::string(64, 'P')},
      {"65 characters are cut to 64", std::string(65, 'P'),
       std::string(64, 'P')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = with_path(pattern(366, 3), c.path);
    std::string target = build(source);
    EXPECT_EQ(target, expected_record(source, c.expected));
    // Runs from the end of the path to the end of the record: for 64 characters, one zero and then
    // the four trailer bytes.
    EXPECT_EQ(target.substr(152 + c.expected.size()),
              std::string(65 - c.expected.size(), '\0') + "\x01\0\0\0"s);
  }
}

TEST(BuildUserOptions, MacroDirectoryNamesTheDefaultDrive) {
  // Drive 3 is D; the 14 characters of the directory and 51 zeros make up the field's 65 bytes.
  std::string target = build(pattern(366), 3);
  EXPECT_EQ(target.substr(79, 65),
            "D:\\QVR\\MACROS\\" + std::string(51, '\0'));
}

#ifndef _WIN32  // a scratch drive needs the POSIX host
class ConvertUserOptions : public ::testing::Test {
 protected:
  void SetUp() override { drive.make_dir("QVR"); }
  temp_drive drive;
};

TEST_F(ConvertUserOptions, WritesTheRecordFromTheFirst366Bytes) {
  // The last 34 bytes lie beyond the record and must have no effect.
  std::string source = pattern(400, 5);
  drive.write("QVR/LBL5.LD4", source);
  drive.write("QVR/EZUSEROP.LD4", std::string(1000, 'x'));  // longer, replaced
  inside here(drive);
  ASSERT_EQ(convert_user_options(), 1);
  std::string first = drive.read("QVR/EZUSEROP.LD4");
  EXPECT_EQ(first, build(source.substr(0, 366)));
  // A second run over its own result must give the same bytes, and the listing then shows that no
  // backup or temporary file stays behind.
  ASSERT_EQ(convert_user_options(), 1);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), first);
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZUSEROP.LD4", "LBL5.LD4"}));
}

TEST_F(ConvertUserOptions, FailsWithoutTouchingAnExistingTarget) {
  struct {
    const char* name;
    std::string source;  // empty: no source file
  } cases[] = {{"no source", ""}, {"source of 365 bytes", pattern(365)}};
  // The case without a source must come first, since nothing removes the source file that a later
  // case writes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.source.empty()) drive.write("QVR/LBL5.LD4", c.source);
    drive.write("QVR/EZUSEROP.LD4", "old options");
    {
      inside here(drive);
      EXPECT_EQ(convert_user_options(), 0);
    }
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
  }
}

TEST_F(ConvertUserOptions, MatchesNamesWithoutRegardToCase) {
  temp_drive other;
  other.make_dir("qvr");
  other.write("qvr/lbl5.ld4", pattern(366));
  // The existing target has a lower-case name too: it must be replaced under that spelling, with
  // no second file in upper case beside it.
  other.write("qvr/ezuserop.ld4", "old");
  inside here(other);
  ASSERT_EQ(convert_user_options(), 1);
  EXPECT_EQ(other.list("qvr"),
            (std::vector<std::string>{"ezuserop.ld4", "lbl5.ld4"}));
  EXPECT_EQ(other.read("qvr/ezuserop.ld4").size(), 221u);
}

// The mode bits are POSIX's; the read-only refusal and what a replaced
// target keeps, on every host, are tests/fake_drive_test.cc's
// ReadOnlyTargets and ReplacedTargets.
TEST_F(ConvertUserOptions, HonoursTheReadOnlyAttributeAndKeepsPermissions) {
  drive.write("QVR/LBL5.LD4", pattern(366));
  drive.write("QVR/EZUSEROP.LD4", "read-only");
  chmod(drive.path("QVR/EZUSEROP.LD4").c_str(), 0444);
  {
    inside here(drive);
    EXPECT_EQ(convert_user_options(), 0);
  }
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "read-only");

  // Writable by its owner again, and unlike the 0644 that a new file gets under the common umask
  // of 022, so a mode that was not carried over would show.
  chmod(drive.path("QVR/EZUSEROP.LD4").c_str(), 0640);
  {
    inside here(drive);
    EXPECT_EQ(convert_user_options(), 1);
  }
  struct stat status;
  ASSERT_EQ(stat(drive.path("QVR/EZUSEROP.LD4").c_str(), &status), 0);
  // The mask drops the file type bits, which st_mode holds as well.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
}

TEST_F(ConvertUserOptions, NeedsTheDirectory) {
  temp_drive empty;
  empty.write("LBL5.LD4", pattern(366));
  inside here(empty);
  EXPECT_EQ(convert_user_options(), 0);
  // The source lies outside QVR and is not found there, and the failed run must not create the
  // directory either.
  EXPECT_EQ(empty.list(""), std::vector<std::string>{"LBL5.LD4"});
}

#endif

}  // namespace
}  // namespace tessaron
