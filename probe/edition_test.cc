/*
 * Checks the edition code that comes out of version files written to a temporary drive. A table
 * runs many contents of the primary file through one helper, which builds a new drive for each;
 * the other tests lay out their own drives to check which spelling of a name is opened and how a
 * missing file differs from one that cannot be opened.
 */
#include "probe/edition.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using testing::inside;
using testing::temp_drive;
using testing::version_file;

// |here| is declared after |drive|, so it is destroyed first and the drive is left before it goes
// away; the code has been read by then.
int code_of(const std::string& contents) {
  temp_drive drive;
  drive.make_dir("QVR");
  drive.write("QVR/ASVER.LD4", contents);
  inside here(drive);
  return read_edition_code(PRIMARY_VERSION_PATH);
}

TEST(ReadEditionCode, ThirdLineTable) {
  // The long cases turn on the limit of 511 characters a read. With 600, the reads give 511, then
  // 89 and the line feed, then "6". With 511, the line feed is a read of its own, so "8" comes
  // third; with 510 it still fits, and "9" does.
  struct {
    const char* name;
    // A std::string because one case holds NUL bytes, at which a plain C string would end. Where a
    // digit follows a hex escape the literal is split, or the escape would take the digit in.
    std::string contents;
    int code;
  } cases[] = {
      {"one digit, CR LF", "name\r\nserial\r\n1\r\n", 1},
      {"one digit, bare line feeds", "name\nserial\n4\n", 4},
      {"digit, blank, more text", "a\nb\n4 windowing\n", 4},
      {"two digits", "a\nb\n12\n", 12},
      {"two digits ending in 0", "a\nb\n10\n", 10},
      {"two digits ending in 0, again", "a\nb\n20\n", 20},
      {"a leading 0", "a\nb\n05\n", 5},
      {"only the first two digits count", "a\nb\n123\n", 12},
      {"99 reads as absent", "a\nb\n99\n", 99},
      {"zero written as digits", "a\nb\n0\n", 0},
      {"digit then letter", "a\nb\n7x\n", 7},
      {"the control byte 0x01", "a\nb\n\x01\n", 1},
      {"0x01 followed by a digit", "a\nb\n\x01" "5\n", 1},
      {"blank before the digit", "a\nb\n 1\n", 0},
      {"empty third line", "a\nb\n\n", 0},
      {"third line without a line feed", "a\nb\n3", 3},
      {"only two lines", "a\nb\n", 0},
      {"empty file", "", 0},
      {"further lines ignored", "a\nb\n2\n9\n9\n", 2},
      {"a lone CR is a character", "a\rb\n\n5\n", 5},
      {"CR at the end of the data stays", "a\nb\n\r", 0},
      {"0x1A ends the data", "a\nb\n\x1A" "3\n", 0},
      {"0x1A inside an earlier line", "a\x1A\nb\n3\n", 0},
      // Not only the read that meets it: nothing behind it is ever read.
      {"0x1A ends all the data", "a\x1A" "b\n5\n", 0},
      {"NUL bytes", std::string(2000, '\0'), 0},
      {"600 characters: two reads, then the second line",
       std::string(600, 'x') + "\n6\n7\n", 6},
      {"511 characters and a line feed: two reads", std::string(511, 'x') +
                                                        "\n8\n9\n",
       8},
      {"510 characters and a line feed: one read", std::string(510, 'x') +
                                                       "\n8\n9\n",
       9},
      {"CR LF right at the 511th character", std::string(510, 'x') +
                                                 "\r\n8\n9\n",
       9},
      // The byte after it is looked at, and left for the next read.
      {"a lone CR as the 511th character", "a\n" + std::string(510, 'x') +
                                               "\r7\n",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code_of(c.contents), c.code);
  }
}

TEST(ReadEditionCode, TheLowerCaseSpellingOfItsPath) {
  // "\qvr\asver.ld4" is spelled in lower case, so that spelling wins over
  // the other case variants, and only the whole name matches.
  temp_drive drive;
  drive.make_dir("QVR");
  // Each file holds a different code, so the result tells which one was opened.
  drive.write("QVR/ASVER.LD4", version_file("4"));
  drive.write("QVR/AsVer.Ld4", version_file("3"));
  drive.write("QVR/asver.ld4", version_file("1"));
  drive.write("QVR/asver.ld4.bak", version_file("5"));
  drive.write("QVR/OS2VER.LD4.BAK", version_file("3"));
  inside here(drive);
  EXPECT_EQ(read_edition_code(PRIMARY_VERSION_PATH), 1);
  // Only the .BAK file resembles the secondary name, and it must not count.
  EXPECT_EQ(read_edition_code(SECONDARY_VERSION_PATH), EDITION_ABSENT);
}

// The drive grows between the blocks: first empty, then with an empty directory, then with
// something in the file's place that exists but cannot be read as a file.
TEST(ReadEditionCode, MissingOrUnopenable) {
  temp_drive drive;
  {
    inside here(drive);
    EXPECT_EQ(read_edition_code(PRIMARY_VERSION_PATH), EDITION_ABSENT);
  }
  drive.make_dir("qvr");
  {
    inside here(drive);
    EXPECT_EQ(read_edition_code(PRIMARY_VERSION_PATH), EDITION_ABSENT);
  }
  drive.make_dir("qvr/AsVer.Ld4");  // a directory of that name
  {
    inside here(drive);
    // The name is found, so the code is 0 and not 99.
    EXPECT_EQ(read_edition_code(PRIMARY_VERSION_PATH), EDITION_UNREADABLE);
  }
}

}  // namespace
}  // namespace tessaron
