/*
 * Runs names through append_escaped and compares the whole result, first with ample room, to pin
 * the form each kind of byte takes, then with small sizes, to pin where a text is cut. The
 * expected strings follow the POSIX rule, with backslashes doubled and invalid UTF-8 in hex.
 */
#include "platform/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaron {
namespace {

// |size| may be less than the array, to force a cut, but never more than its 256 bytes.
std::string escaped(const std::string& name, std::size_t size = 256) {
  char out[256];
  std::size_t length = 0;
  append_escaped(out, length, size, name.c_str());
  // The reported length must be where the terminator stands, after a cut too.
  EXPECT_EQ(std::string(out).size(), length);
  return out;
}

TEST(Escape, ControlsAndInvalidUtf8AreWrittenAsHex) {
  struct {
    const char* name;
    // |in| is passed on by c_str(), so a zero byte in it would end the name there.
    std::string in, out;
  } cases[] = {
      {"plain", "QVR/EZUSEROP.LD4", "QVR/EZUSEROP.LD4"},
      {"a title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"a forged line", "d\r\nforged", "d\\x0d\\x0aforged"},
      {"DEL and a tab", "a\x7f\tb", "a\\x7f\\x09b"},
      {"a C1 control (CSI)", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
      {"the first character after C1", "\xc2\xa0", "\xc2\xa0"},
      {"valid UTF-8 of 2, 3, 4 bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
       "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"},
      {"a byte that begins nothing", "a\xff" "b", "a\\xffb"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a character cut short", "\xe2\x82", "\\xe2\\x82"},
      {"a backslash", "a\\x1b", "a\\\\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escaped(c.in), c.out);
  }
}

TEST(Escape, CutToFitNeverInsideAnEscapeOrACharacter) {
  // "ab" fits in 5 bytes with its terminator, "ab\x1b" does not.
  EXPECT_EQ(escaped("ab\x1b", 5), "ab");
  // An exact fit: 2 letters, 4 for the escape and the terminator make 7.
  EXPECT_EQ(escaped("ab\x1b", 7), "ab\\x1b");
  // The three-byte character would need 5 bytes with "a" and the terminator, so it is dropped
  // whole.
  EXPECT_EQ(escaped("a\xe2\x82\xac", 4), "a");
  // Appended behind what the buffer holds.
  char out[16] = "x: ";
  // Must match the 3 characters already in |out|, since appending starts there.
  std::size_t length = 3;
  append_escaped(out, length, sizeof out, "\n");
  EXPECT_EQ(std::string(out), "x: \\x0a");
}

}  // namespace
}  // namespace tessaron
