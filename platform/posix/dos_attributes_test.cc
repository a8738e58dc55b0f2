// Samba's user.DOSATTRIB records, as python3-samba's ndr_pack of
// samba.dcerpc.xattr.DOSATTRIB writes them, and values that are no record.
#include "platform/posix/dos_attributes.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaron {
namespace {

using namespace std::string_literals;

// Each row drives one path through the parser's offsets. With "0x21" the terminator is at 4, so
// the version pair starts at 6 and ends at 10, and the next word is at 12; with "0x" the pair ends
// at 8, which needs no padding.
TEST(DosAttributes, ReadsEveryVersionAndIgnoresWhatIsNoRecord) {
  // Zero bytes at the end of the longer records are cut where they do not
  // matter; the 24-byte version 5 values are whole.
  struct {
    const char* name;
    // The s suffix keeps the embedded zero bytes; a plain literal would end at the first one.
    std::string value;
    // False also covers a well-formed record from version 3 on whose flags lack bit 0x1, such as
    // 0x10.
    bool parses;
    // Compared only in rows that parse.
    unsigned attributes;
  } cases[] = {
      {"version 1, hex string 0x21",
       "0x21\0\0\x01\0\x01\0\0\0\x21\0\0\0\0\0\0\0"s, true, 0x21},
      {"version 2, flags 0", "0x21\0\0\x02\0\x02\0\0\0\0\0\0\0\x21\0\0\0"s,
       true, 0x21},
      {"version 3, attribute valid",
       "0x21\0\0\x03\0\x03\0\0\0\x01\0\0\0\x21\0\0\0\0\0\0\0"s, true, 0x21},
      {"version 3, attribute not valid",
       "\0\0\x03\0\x03\0\0\0\0\0\0\0\x21\0\0\0\0\0\0\0"s, false, 0},
      {"version 4, read-only",
       "\0\0\x04\0\x04\0\0\0\x01\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0"s, true, 0x1},
      {"version 5, read-only and archive",
       "\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x21\x00\x00\x00"
       "\x00\x00\x5a\xf6\x4c\xf5\xd4\x01"s,
       true, 0x21},
      {"version 5, archive only",
       "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x20\0\0\0\0\0\0\0\0\0\0\0"s, true, 0x20},
      {"version 5, only the creation time valid",
       "\0\0\x05\0\x05\0\0\0\x10\0\0\0\x21\0\0\0\0\0\0\0\0\0\0\0"s, false, 0},
      {"hex string 0x: the version ends on a multiple of 4",
       "0x\0\0\x05\0\x05\0\x01\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0"s, true, 0x1},
      {"empty", ""s, false, 0},
      {"text, no terminator", "read-only"s, false, 0},
      {"hex string alone", "0x21\0"s, false, 0},
      {"version 0", "\0\0\0\0\0\0\0\0\x01\0\0\0"s, false, 0},
      {"version 6", "\0\0\x06\0\x06\0\0\0\x01\0\0\0\x01\0\0\0"s, false, 0},
      {"versions differ", "\0\0\x05\0\x04\0\0\0\x01\0\0\0\x01\0\0\0"s, false,
       0},
      {"attribute cut short", "\0\0\x05\0\x05\0\0\0\x01\0\0\0\x01\0\0"s, false,
       0},
      {"version 1 cut short", "\0\0\x01\0\x01\0\0\0\x01\0\0"s, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects this value, so a parse that returns true without storing the word fails
    // below.
    unsigned attributes = 0xDEAD;
    // The size leaves out the string's own terminator, so "read-only" is scanned to its end at 9
    // and rejected.
    bool parsed = parse_dos_attributes(
        reinterpret_cast<const unsigned char*>(c.value.data()), c.value.size(),
        attributes);
    EXPECT_EQ(parsed, c.parses);
    if (c.parses) {
      EXPECT_EQ(attributes, c.attributes);
    }
  }
}

}  // namespace
}  // namespace tessaron
