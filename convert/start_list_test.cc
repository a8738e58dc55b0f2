#include "convert/start_list.h"

#include <gtest/gtest.h>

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

// The entry as convert_start_record builds it; the in-place builder (the
// DOS build's) must give the same bytes.
std::string convert(const std::string& source) {
  unsigned char in[107];
  unsigned char out[245];
  unsigned char in_place[245];
  std::memcpy(in, source.data(), sizeof in);
  std::memset(out, 0xAA, sizeof out);  // every byte must be set
  std::memset(in_place, 0x55, sizeof in_place);
  convert_start_record(in, out);
  convert_start_record_in_place(in, in_place);
  EXPECT_EQ(std::memcmp(out, in_place, sizeof out), 0)
      << "built in place, the entry differs";
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The fields that the windowing edition adds, from offset 107 on.
const std::string ADDITIONS = std::string(128, '\0') + "\x01\0"s +
                              "\0\0\0\0\x17\0\x4F\0"s;

// A source entry from its six fields, each padded with |fill| to its width.
std::string entry(const std::string& text, const std::string& code_a,
                  const std::string& code_b, char byte,
                  const std::string& path, const std::string& tail,
                  char fill = '\0') {
  auto pad = [fill](std::string s, std::size_t width) {
    s.resize(width, fill);
    return s;
  };
  return pad(text, 31) + pad(code_a, 3) + pad(code_b, 3) + byte +
         pad(path, 65) + pad(tail, 4);
}

TEST(ConvertStartRecord, CopiesTextsUpToTheirTerminators) {
  struct {
    const char* name;
    std::string source;
    std::string expected_first_107;
  } cases[] = {
      {"all empty", std::string(107, '\0'), std::string(107, '\0')},
      {"bytes behind a terminator are not copied",
       entry("WORD\0junk"s, "A\0B"s, "C\0D"s, '\x7F', "C:\\WP\0old"s,
             "X\0Y"s, '#'),
       entry("WORD", "A", "C", '\x7F', "C:\\WP", "X")},
      {"texts that fill their fields are copied whole",
       entry(std::string(31, 'T'), "ABC", "XYZ", '\x01',
             std::string(65, 'P'), "TAIL"),
       entry(std::string(31, 'T'), "ABC", "XYZ", '\x01',
             std::string(65, 'P'), "TAIL")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.source.size(), 107u);
    EXPECT_EQ(convert(c.source), c.expected_first_107 + ADDITIONS);
  }
}

TEST(ConvertStartRecord, EveryTextLengthWithBytesBehindItsTerminator) {
  // Each text field in turn holds a text of every length, with non-zero
  // bytes behind its terminator, the other fields full to their ends: only
  // the text and its terminator are copied, zeros follow.
  struct text_field {
    std::size_t offset, width;
  } fields[] = {{0, 31}, {31, 3}, {34, 3}, {38, 65}, {103, 4}};
  for (const text_field& f : fields) {
    for (std::size_t length = 0; length <= f.width; ++length) {
      SCOPED_TRACE(std::to_string(f.offset) + ": " + std::to_string(length));
      std::string source = pattern(107, unsigned(length));
      if (length < f.width) source[f.offset + length] = 0;
      std::string expected = source;
      for (std::size_t i = f.offset + length; i < f.offset + f.width; ++i)
        expected[i] = 0;
      ASSERT_EQ(convert(source), expected + ADDITIONS);
    }
  }
}

#ifndef _WIN32  // a scratch drive needs the POSIX host
class ConvertStartList : public ::testing::Test {
 protected:
  void SetUp() override { drive.make_dir("QVR"); }
  int run() {
    inside here(drive);
    return convert_start_list();
  }
  temp_drive drive;
};

TEST_F(ConvertStartList, WidensEveryWholeEntryInOrder) {
  const std::string header = "\x00\xFF\x1A\r\n"s;
  const std::string one = entry("FIRST", "AB", "", 'a', "C:\\ONE", "1");
  const std::string two = entry("SECOND", "", "CD", 'b', "C:\\TWO", "");
  // Every length up to two whole entries and a byte more: a piece shorter
  // than an entry at the end is dropped.
  const std::string all = header + one + two + pattern(50);
  for (std::size_t length = 5; length <= 5 + 2 * 107 + 1; ++length) {
    SCOPED_TRACE(length);
    drive.write("QVR/STRTLIST.LD4", all.substr(0, length));
    ASSERT_EQ(run(), 1);
    std::string expected = header;
    if (length >= 5 + 107) expected += convert(one);
    if (length >= 5 + 2 * 107) expected += convert(two);
    ASSERT_EQ(drive.read("QVR/EZSTRTLT.LD4"), expected);
  }
  drive.write("QVR/STRTLIST.LD4", all);
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 495u);
  EXPECT_EQ(drive.list("QVR"),
            (std::vector<std::string>{"EZSTRTLT.LD4", "STRTLIST.LD4"}));
}

TEST_F(ConvertStartList, ListsOfSeveralStreamBlocksComeOutWhole) {
  // Entries that the ends of the source's and the target's blocks cut (of
  // 8 KB on DOS, 256 KiB elsewhere), every one different, and a piece one
  // byte short of an entry at the end.
  const std::string header = "HEADR";
  std::string all = header, expected = header;
  for (std::size_t i = 0; i < 5000; ++i) {
    std::string text = pattern(i % 32, unsigned(i));
    std::string path = pattern(i % 66, unsigned(i) + 1);
    std::string one = entry(text, "AB", std::to_string(i % 100), char(i),
                            path, "T");
    all += one;
    expected += convert(one);
  }
  all += pattern(106);
  drive.write("QVR/STRTLIST.LD4", all);
  ASSERT_EQ(run(), 1);
  std::string made = drive.read("QVR/EZSTRTLT.LD4");
  ASSERT_EQ(made.size(), expected.size());
  EXPECT_TRUE(made == expected);
}

TEST_F(ConvertStartList, ShortOrMissingSourceLeavesTheTargetAlone) {
  for (std::size_t length : {std::size_t(0), std::size_t(3), std::size_t(4)}) {
    SCOPED_TRACE(length);
    drive.write("QVR/STRTLIST.LD4", pattern(length));
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(drive.exists("QVR/EZSTRTLT.LD4"));
  }
  drive.write("QVR/EZSTRTLT.LD4", "old list");
  drive.write("QVR/STRTLIST.LD4", "abc");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
  std::remove(drive.path("QVR/STRTLIST.LD4").c_str());
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
}

#endif

}  // namespace
}  // namespace tessaron
