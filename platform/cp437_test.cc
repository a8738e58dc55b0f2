// The upper half of code page 437 against its published chart, written out
// here row by row as the characters the chart shows (the last, 0xFF, is the
// no-break space), apart from the program's table.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tessaron {
namespace {

constexpr const char* CHART[8] = {
    "ÇüéâäàåçêëèïîìÄÅ",  // 0x80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 0x90
    "áíóúñÑªº¿⌐¬½¼¡«»",  // 0xA0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 0xB0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 0xC0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 0xD0
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // 0xE0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 0xF0
};

TEST(CodePage437, EveryUpperByteIsTheChartsCharacter) {
  for (int row = 0; row < 8; ++row) {
    std::string rest = CHART[row];
    for (int column = 0; column < 16; ++column) {
      unsigned char byte = static_cast<unsigned char>(0x80 + 16 * row + column);
      char shown[8];
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
      SCOPED_TRACE(shown);
      // The chart's next character, as UTF-8, and its code point.
      unsigned char lead = static_cast<unsigned char>(rest.at(0));
      std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      std::string expected = rest.substr(0, length);
      rest.erase(0, length);
      unsigned code = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i)
        code = code << 6 | (static_cast<unsigned char>(expected[i]) & 0x3F);

      unsigned char utf8[4];
      std::size_t size = cp437_to_utf8(byte, utf8);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(utf8), size), expected);
      EXPECT_EQ(cp437_code_point(byte), code);
    }
    EXPECT_EQ(rest, "") << "row " << row << " has more than 16 characters";
  }
  // The lower half is ASCII.
  for (unsigned byte = 0; byte < 0x80; ++byte)
    EXPECT_EQ(cp437_code_point(static_cast<unsigned char>(byte)), byte);
}

}  // namespace
}  // namespace tessaron
