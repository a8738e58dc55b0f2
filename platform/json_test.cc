// The JSON string writer and its rule for bytes that are not UTF-8; the
// error codes of a failure.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error_codes.h"
#include "platform/messages.h"

namespace tessaron {
namespace {

using namespace std::string_literals;

// Matches the signature of json_sink::put, with |context| being the std::string to fill. It adds
// to what is there, because the writer hands over one string in several pieces (quote, runs,
// escapes, quote), and it goes by |size|, so zero bytes would survive.
void append(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
}

// Takes the overload with a size, not the one that measures with strlen, so that a zero byte
// inside |bytes| is written as data. |exact| receives the writer's return value and may be left
// out.
std::string written(const std::string& bytes, text_encoding encoding,
                    bool* exact = nullptr) {
  std::string out;
  json_sink sink{append, &out};
  bool was_exact = write_json_string(
      sink, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
      encoding);
  if (exact != nullptr) *exact = was_exact;
  return out;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and the scan resumes at the very
// next byte. ED A0 80 therefore gives three: ED allows no second byte above 9F, and A0 and 80
// cannot start a sequence. E2 82 x gives two and keeps the x. The UTF8 rows need a host where
// NAMES_IN_CP437 is false, since write_json_string otherwise switches to code page 437.
TEST(JsonString, TheRuleForEachKindOfByte) {
  constexpr text_encoding CP437 = text_encoding::cp437;
  constexpr text_encoding UTF8 = text_encoding::utf8;
  struct {
    const char* name;
    // A std::string rather than a pointer, so that a row with a zero byte, built with the s
    // suffix, keeps its full length.
    std::string bytes;
    text_encoding encoding;
    std::string json;
    bool exact;
  } cases[] = {
      {"plain ASCII", "C:\\QVR\\MACROS\\ \"x\" /", CP437,
       R"("C:\\QVR\\MACROS\\ \"x\" /")", true},
      {"control bytes by letter, others as \\u", "\r\n\t\b\f\x01\x1f\x7f"s,
       CP437, "\"\\r\\n\\t\\b\\f\\u0001\\u001f\\u007f\"", true},
      // A terminal obeys DEL and the C1 controls (CSI, "\xc2\x9b", among
      // them): escaped, and still exact, since they decode to those bytes.
      {"DEL and the C1 controls in UTF-8, the first code point past them",
       "\x7f \xC2\x80 \xC2\x9b[2J \xC2\x9f \xC2\xA0", UTF8,
       "\"\\u007f \\u0080 \\u009b[2J \\u009f \xC2\xA0\"", true},
      {"ESC in a name that is not UTF-8", "\x1b[31m\xFF", UTF8,
       "\"\\u001b[31m\uFFFD\"", false},
      {"a zero byte", "a\0b"s, UTF8, "\"a\\u0000b\"", true},
      {"code page 437: the report's mark, u umlaut, the last byte",
       "\xFE \x81 \xFF \x80", CP437, "\"\u25A0 \u00FC \u00A0 \u00C7\"", true},
      {"code page 437 takes UTF-8's bytes one by one", "\xC3\xBC", CP437,
       "\"\u251C\u255D\"", true},
      {"valid UTF-8 as it is", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",
       UTF8, "\"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80\"", true},
      {"a Latin-1 byte in a name", "M\xFCller", UTF8, "\"M\uFFFDller\"", false},
      {"an overlong form", "\xC0\xAF", UTF8, "\"\uFFFD\uFFFD\"", false},
      {"a surrogate", "\xED\xA0\x80", UTF8, "\"\uFFFD\uFFFD\uFFFD\"", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", UTF8,
       "\"\uFFFD\uFFFD\uFFFD\uFFFD\"", false},
      {"a sequence cut short, then ASCII", "\xE2\x82x", UTF8,
       "\"\uFFFD\uFFFDx\"", false},
      {"the largest code point", "\xF4\x8F\xBF\xBF", UTF8,
       "\"\xF4\x8F\xBF\xBF\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so the check below fails if written leaves it
    // unset.
    bool exact = !c.exact;
    EXPECT_EQ(written(c.bytes, c.encoding, &exact), c.json);
    EXPECT_EQ(exact, c.exact);
    // For UTF-8, exact and valid mean the same. Code page 437 is exact for any bytes, valid UTF-8
    // or not, so its rows say nothing about is_utf8.
    if (c.encoding == UTF8) {
      EXPECT_EQ(is_utf8(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                        c.bytes.size()),
                c.exact);
    }
  }
}

TEST(JsonString, ANameThatIsNotUtf8GetsItsBytesBeside) {
  std::string out;
  json_sink sink{append, &out};
  write_json_name(sink, "file", "cp/M\xC3\xBCller/LBL5.LD4");
  EXPECT_EQ(out, "\"file\": \"cp/M\xC3\xBCller/LBL5.LD4\"");
  out.clear();
  write_json_name(sink, "file", "cp/M\xFCller");
  // The hex covers the whole name, not just the bad byte: 63 70 2f 4d is "cp/M", fc the byte shown
  // as U+FFFD, 6c 6c 65 72 "ller".
  EXPECT_EQ(out, "\"file\": \"cp/M\uFFFDller\", \"file_raw\": \"63702f4dfc6c6c6572\"");
  out.clear();
  // The largest 64-bit value has 20 digits. No separator is written between numbers, so the 0 that
  // follows is the last digit of the expected text.
  write_json_number(sink, 18446744073709551615u);
  write_json_number(sink, 0);
  EXPECT_EQ(out, "184467440737095516150");
}

TEST(ErrorCodes, FromReasonsStepsAndHostNumbers) {
  EXPECT_STREQ(error_code(steps::CANNOT_REPLACE, reasons::READ_ONLY), "read-only");
  // The reason here is free text with no code of its own, so the code comes from the step.
  EXPECT_STREQ(error_code(steps::TOO_SHORT, "3 of 5 bytes"), "too-short");
  EXPECT_STREQ(error_code(steps::WRONG_SIZE, "222 bytes; ..."), "wrong-size");
  EXPECT_STREQ(error_code(steps::NO_EDITION_CODE, reasons::CODE_0_ON_LINE_3),
               "code-0");
  EXPECT_STREQ(error_code(steps::CANNOT_OPEN, "some host text"), "failed");
#if defined(_WIN32)
  EXPECT_STREQ(error_code(steps::CANNOT_READ, reasons::MORE_THAN_ONE_NAME),
               "more-than-one-name");
#else
  // A reason with a number put in: the code still comes from its text, and
  // only the text with its number in place counts.
  EXPECT_STREQ(error_code(steps::CANNOT_REPLACE,
                          "belongs to uid 1001, not to this user"),
               "owned-by-another");
  // Text after the end of the pattern spoils the match, and this step brings no code of its own,
  // so the general "failed" is left.
  EXPECT_STREQ(error_code(steps::CANNOT_REPLACE,
                          "belongs to uid 1001, not to this user, or so"),
               "failed");
  EXPECT_STREQ(error_code(steps::CANNOT_READ, reasons::FOREIGN_HARD_LINK),
               "foreign-hard-link");
#endif
#if defined(_WIN32)
  EXPECT_STREQ(system_error_code(2), "not-found");
  EXPECT_STREQ(system_error_code(32), "in-use");
  EXPECT_STREQ(system_error_code(112), "disk-full");
#else
  EXPECT_STREQ(system_error_code(ENOENT), "not-found");
  EXPECT_STREQ(system_error_code(ENOSPC), "disk-full");
  EXPECT_STREQ(system_error_code(EACCES), "access-denied");
#endif
  // A number that stands for no known error still gets a code, on either kind of host.
  EXPECT_STREQ(system_error_code(-12345), "system-error");
}

}  // namespace
}  // namespace tessaron
