// The built tessaron-inspect, end to end: the sample drive's four files
// against a text written out by hand, --json read back and checked field by
// field against the files' bytes, and files that are no record files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/json_reader.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using testing::json;
using testing::parse_json;
using testing::pattern;
using testing::run_in;
using testing::temp_drive;

// Both paths come from the build as string macros. The shell commands further down put INSPECT in
// single quotes, and the README test takes the directory before its last slash, so it has to be a
// path with a slash in it and no single quote.
const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string INSPECT = TESSARON_INSPECT_BINARY;

// The sample drive, converted by the probe.
void converted_sample(const temp_drive& drive) {
  // The root directory is there already, so the copy puts the sample's contents straight into it:
  // QVR ends up as QVR below the root, the path that the tests name, and not one level deeper.
  std::filesystem::copy(TESSARON_SAMPLE_DRIVE, drive.root(),
                        std::filesystem::copy_options::recursive);
  // The probe answers a conversion with status 2, so a 0 here would mean that the target files
  // were not written. A failed ASSERT leaves only this helper: the calling test is marked as
  // failed but goes on, and its later failures may come from here.
  ASSERT_EQ(run_in(drive, PROBE).status, 2);
}

// The columns are name, offset, size and value. An offset inside an entry counts from the entry's
// start, while the "at" of its heading counts from the file's. Block bytes are in hex, words in
// decimal from little-endian pairs: bytes 02 01 make 258. The sizes add up: 384 - 366 = 18 bytes
// behind the record, 5 + 3 * 107 = 326 and 5 + 3 * 245 = 740. The text starts right behind the
// opening parenthesis, so that no empty line comes first.
const char* const SAMPLE_TEXT =
    R"(QVR/LBL5.LD4: user-options-source, 384 bytes
  options_block     169   39  01 00 01 01 00 02 00 00 50 00 19 00 01 00 00 00 09 00 00 00 01 01 00 00 03 00 07 00 00 00 0f 00 01 00 00 00 00 04 00
  option_word_1     208    2  258
  option_word_2     212    2  772
  option_byte       274    1  5
  option_words_4    275    8  6 7 8 9
  path_text         283   65  "C:\TESS\DATA\"
  option_words_7    352   14  10 11 12 13 14 15 16
  18 bytes behind the record, from offset 366, are not read by the conversion
QVR/EZUSEROP.LD4: user-options, 221 bytes
  options_block       0   39  01 00 01 01 00 02 00 00 50 00 19 00 01 00 00 00 09 00 00 00 01 01 00 00 03 00 07 00 00 00 0f 00 01 00 00 00 00 04 00
  option_word_1      39    2  258
  option_word_2      41    2  772
  option_byte        43    1  5
  option_words_7     44   14  10 11 12 13 14 15 16
  name_text          58   21  "Unnamed"
  macro_dir          79   65  "C:\QVR\MACROS\"
  option_words_4    144    8  6 7 8 9
  path_text         152   65  "C:\TESS\DATA\"
  trailer_word_1    217    2  1
  trailer_word_2    219    2  0
QVR/STRTLIST.LD4: start-list-source, 326 bytes
header at 0, 5 bytes
  header              0    5  03 00 01 00 00
entry 1 at 5, 107 bytes
  entry_text          0   31  "Letters"
  code_a             31    3  "WP"
  code_b             34    3  "01"
  entry_byte         37    1  1
  path_field         38   65  "C:\TESS\LETTERS"
  tail_text         103    4  "LTR"
entry 2 at 112, 107 bytes
  entry_text          0   31  "Budget 2027"
  code_a             31    3  "SS"
  code_b             34    3  "02"
  entry_byte         37    1  2
  path_field         38   65  "C:\TESS\BUDGET"
  tail_text         103    4  "BGT"
entry 3 at 219, 107 bytes
  entry_text          0   31  "Addresses"
  code_a             31    3  "DB"
  code_b             34    3  "03"
  entry_byte         37    1  0
  path_field         38   65  "C:\TESS\ADDRESS"
  tail_text         103    4  "ADR"
QVR/EZSTRTLT.LD4: start-list, 740 bytes
header at 0, 5 bytes
  header              0    5  03 00 01 00 00
entry 1 at 5, 245 bytes
  entry_text          0   31  "Letters"
  code_a             31    3  "WP"
  code_b             34    3  "01"
  entry_byte         37    1  1
  path_field         38   65  "C:\TESS\LETTERS"
  tail_text         103    4  "LTR"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
entry 2 at 250, 245 bytes
  entry_text          0   31  "Budget 2027"
  code_a             31    3  "SS"
  code_b             34    3  "02"
  entry_byte         37    1  2
  path_field         38   65  "C:\TESS\BUDGET"
  tail_text         103    4  "BGT"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
entry 3 at 495, 245 bytes
  entry_text          0   31  "Addresses"
  code_a             31    3  "DB"
  code_b             34    3  "03"
  entry_byte         37    1  0
  path_field         38   65  "C:\TESS\ADDRESS"
  tail_text         103    4  "ADR"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
)";

TEST(Inspect, TheSampleDrivesFourFiles) {
  temp_drive drive;
  converted_sample(drive);
  // The files come out in the order of the arguments, so this list must keep the order of
  // SAMPLE_TEXT.
  auto run = run_in(drive, INSPECT, false,
                    {"QVR/LBL5.LD4", "QVR/EZUSEROP.LD4", "QVR/STRTLIST.LD4",
                     "QVR/EZSTRTLT.LD4"});
  // The whole output is compared, blanks included. A change of a column's width or of a field's
  // name in the program has to be made by hand in SAMPLE_TEXT too.
  EXPECT_EQ(run.out, SAMPLE_TEXT);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Inspect, AFilesNameIsPrintedEscaped) {
  temp_drive drive;
  // Printed raw, the escape sequence would clear a terminal and the CR LF would break the heading
  // in two. The name ends in .bin, which tells no kind, hence the --as below.
  const std::string NAME = "opts\x1b[2J\r\n.bin";
  // 366 bytes are the least that this kind may have, so the record ends with the file and no line
  // about bytes behind it comes in.
  drive.write(NAME, pattern(366));
  auto run = run_in(drive, INSPECT, false, {"--as", "user-options-source",
                                            NAME});
  EXPECT_EQ(run.status, 0) << run.err;
  // The comparison takes the output up to its first line feed. Were the one in the name printed as
  // it is, the piece would end in the middle of the name and not match.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            "opts\\x1b[2J\\x0d\\x0a.bin: user-options-source, 366 "
            "bytes\n");
}

TEST(Inspect, TextsAreEscapedAndATrailingPieceIsSaid) {
  temp_drive drive;
  drive.make_dir("QVR");
  // One entry of awkward bytes (DEL among the control bytes), then a piece
  // of 3 bytes.
  std::string entry = "a\"b\\c\x01\x7F\xFE" + std::string(23, 'x') + "ABC" +
                      "X\0Y"s + "\x7F" + std::string(65, 'p') + "TAIL";
  // The fields are 8 + 23 = 31 bytes of text, two codes of 3, one byte, 65 of path and 4 of tail:
  // 107. The literal with a zero byte inside needs its s suffix, or it would end at the X and move
  // what follows by two bytes; this check catches such a slip.
  ASSERT_EQ(entry.size(), 107u);
  // The file has 5 + 107 + 3 = 115 bytes. Its name is in mixed case and no --as is given, so this
  // also checks that the kind is found whatever the case of the letters.
  drive.write("QVR/StrtList.ld4", "\0\xFF\x10\x20\x30"s + entry + "end");
  auto run = run_in(drive, INSPECT, false, {"QVR/StrtList.ld4"});
  // In the text view quotes and backslashes stay single, control bytes and DEL become \x escapes,
  // and 0xFE is shown as its code page 437 character, a black square in UTF-8. A field without a
  // zero byte is marked so. In code_b a byte follows the terminator, which is why its raw bytes 58
  // 00 59 are shown as well.
  EXPECT_EQ(run.out,
            "QVR/StrtList.ld4: start-list-source, 115 bytes\n"
            "header at 0, 5 bytes\n"
            "  header              0    5  00 ff 10 20 30\n"
            "entry 1 at 5, 107 bytes\n"
            "  entry_text          0   31  "
            "\"a\"b\\c\\x01\\x7f\xE2\x96\xA0xxxxxxxxxxxxxxxxxxxxxxx\" (no terminator)\n"
            "  code_a             31    3  \"ABC\" (no terminator)\n"
            "  code_b             34    3  \"X\" raw 58 00 59\n"
            "  entry_byte         37    1  127\n"
            "  path_field         38   65  \"" + std::string(65, 'p') +
                "\" (no terminator)\n"
            "  tail_text         103    4  \"TAIL\" (no terminator)\n"
            "trailing piece at 112, 3 bytes: no entry, the conversion drops it\n"
            "  65 6e 64\n");
  // Dropped bytes at the end of a source list are told but are no failure.
  EXPECT_EQ(run.status, 0);
}

std::string hex(const std::string& bytes) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned on purpose: where char is signed, a byte such as 0xFE would be
  // negative, and shifting it would index in front of the table.
  for (unsigned char c : bytes) {
    // High half first: 0xFE gives HEX[15] and HEX[14], "fe". Every byte gives two digits, so the
    // result is twice as long as the input, and empty for an empty one.
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

// The layouts as a person reads them off the record descriptions: name,
// offset, size and kind of each field, in order.
struct expected_field {
  const char* name;
  // Counted from the start of the record, not of the file, so that one layout serves an entry
  // wherever it stands.
  std::size_t offset, size;
  // One of "bytes", "byte", "words" and "text". check_fields compares with the first three and
  // takes whatever is left as text, so a misspelt kind would be checked by the rules for text.
  const char* kind;
};
// The layout has holes. The seven fields cover 39 + 2 + 2 + 1 + 8 + 65 + 14 = 131 of the record's
// 366 bytes; the other 235 must turn up in "unread", or the tiling check fails.
const std::vector<expected_field> SOURCE_OPTIONS = {
    {"options_block", 169, 39, "bytes"}, {"option_word_1", 208, 2, "words"},
    {"option_word_2", 212, 2, "words"},  {"option_byte", 274, 1, "byte"},
    {"option_words_4", 275, 8, "words"}, {"path_text", 283, 65, "text"},
    {"option_words_7", 352, 14, "words"}};
// Here each field starts where the one before it ends, from 0 up to 219 + 2 = 221, so the tiling
// leaves no room for an unread range.
const std::vector<expected_field> OPTIONS = {
    {"options_block", 0, 39, "bytes"},    {"option_word_1", 39, 2, "words"},
    {"option_word_2", 41, 2, "words"},    {"option_byte", 43, 1, "byte"},
    {"option_words_7", 44, 14, "words"},  {"name_text", 58, 21, "text"},
    {"macro_dir", 79, 65, "text"},        {"option_words_4", 144, 8, "words"},
    {"path_text", 152, 65, "text"},       {"trailer_word_1", 217, 2, "words"},
    {"trailer_word_2", 219, 2, "words"}};
const std::vector<expected_field> HEADER = {{"header", 0, 5, "bytes"}};
// Six fields without a gap, 103 + 4 = 107 bytes in all. The target entry starts with the same
// fields at the same offsets.
const std::vector<expected_field> SOURCE_ENTRY = {
    {"entry_text", 0, 31, "text"}, {"code_a", 31, 3, "text"},
    {"code_b", 34, 3, "text"},     {"entry_byte", 37, 1, "byte"},
    {"path_field", 38, 65, "text"}, {"tail_text", 103, 4, "text"}};
// Builds the target entry from the source entry and three fields behind it: 107 + 128 = 235, then
// 2 and 8 more bytes, which makes 245.
std::vector<expected_field> entry_fields() {
  auto fields = SOURCE_ENTRY;
  fields.push_back({"extra_text", 107, 128, "text"});
  fields.push_back({"entry_word", 235, 2, "words"});
  fields.push_back({"window_box", 237, 8, "words"});
  return fields;
}
// Set when the program starts, by a function that reads SOURCE_ENTRY. Objects of one source file
// are initialised from top to bottom, so this line has to stay below that table; above it, the
// copy would be made from a vector that is not built yet.
const std::vector<expected_field> ENTRY = entry_fields();

// Narrows each code point to one char, which is right for ASCII: hex digits, kinds, codes,
// messages and plain names. A string that may hold other characters must go through utf8() or be
// compared as code points.
std::string text_of(const json& j) { return std::string(j.text.begin(), j.text.end()); }

// Checks a "fields" object against |record|, the bytes of one record.
void check_fields(const json& fields, const std::string& record,
                  const std::vector<expected_field>& layout) {
  ASSERT_EQ(fields.type, json::object);
  // This has to stop the function when it fails, because the loop below indexes the members by the
  // layout's positions.
  ASSERT_EQ(fields.members.size(), layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const expected_field& e = layout[i];
    SCOPED_TRACE(e.name);
    // Members are taken by position and their names compared, not looked up by name, so a change
    // in the order of the fields fails too.
    const auto& [name, f] = fields.members[i];
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(f["offset"].value, e.offset);
    EXPECT_EQ(f["size"].value, e.size);
    const json& kind = f["kind"];
    EXPECT_EQ(std::string(kind.text.begin(), kind.text.end()), e.kind);
    // The record must reach to the end of the field: substr cuts a short one without a word, and
    // throws when the offset lies behind the end.
    std::string bytes = record.substr(e.offset, e.size);
    const json& v = f["value"];
    // A std::string, so that the comparisons below look at the characters; two char pointers would
    // be compared by address.
    std::string k = e.kind;
    if (k == "bytes") {
      EXPECT_EQ(v.type, json::string);
      EXPECT_EQ(std::string(v.text.begin(), v.text.end()), hex(bytes));
    } else if (k == "byte") {
      EXPECT_EQ(v.type, json::number);
      // The cast keeps a high byte positive: 0xFE has to be compared as 254, not as -2.
      EXPECT_EQ(v.value, static_cast<unsigned char>(bytes[0]));
    } else if (k == "words") {
      std::vector<std::uint64_t> words, got;
      // Words are little-endian, low byte first: 02 01 gives 0x02 | 0x01 << 8 = 258. The loop
      // takes two bytes at a time, so the size of a field of this kind has to be even.
      for (std::size_t w = 0; w < bytes.size(); w += 2)
        words.push_back(static_cast<unsigned char>(bytes[w]) |
                        static_cast<unsigned char>(bytes[w + 1]) << 8);
      // An array, whatever the number of words, one included.
      EXPECT_EQ(v.type, json::array);
      for (const json& item : v.items) {
        EXPECT_EQ(item.type, json::number);
        got.push_back(item.value);
      }
      EXPECT_EQ(got, words);
    } else {
      // The text up to its zero byte in code page 437, and every byte of
      // the field as hex.
      std::size_t zero = bytes.find('\0');
      std::string text = bytes.substr(0, zero);
      std::u32string expected;
      // Each byte becomes one code point, for example 0x81 the letter u with diaeresis, U+00FC.
      // Comparing code points leaves open how the JSON wrote the character, as itself or as an
      // escape.
      for (unsigned char c : text) expected += char32_t(cp437_code_point(c));
      EXPECT_EQ(v.type, json::string);
      EXPECT_EQ(v.text, expected);
      // The raw string covers the whole field, so bytes behind the terminator, which the value
      // leaves out, are still checked.
      EXPECT_EQ(text_of(f["raw"]), hex(bytes));
      EXPECT_EQ(f["terminated"].type, json::boolean);
      EXPECT_EQ(f["terminated"].flag, zero != std::string::npos);
    }
  }
}


// Pieces that must tile |size| bytes from 0: each piece's offset and size.
void check_tiling(std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces,
                  std::uint64_t size) {
  // The callers add fields first and unread ranges after them, so the pieces come out of order.
  // The vector is taken by value because it is sorted here.
  std::sort(pieces.begin(), pieces.end());
  std::uint64_t at = 0;
  for (const auto& [offset, length] : pieces) {
    EXPECT_EQ(offset, at) << "a gap or an overlap";
    // A piece of length 0 would pass the check for gaps, since it does not move the end, so it is
    // refused by itself.
    EXPECT_GT(length, 0u);
    // Goes on from the end of this piece even when it did not fit, so that one gap is reported
    // once and not again for all pieces behind it.
    at = offset + length;
  }
  // Catches bytes missing at the end, which no next piece would show. With no pieces at all, just
  // a size of 0 passes.
  EXPECT_EQ(at, size);
}

// Checks a record: its "fields" against |record|, and that they and the
// "unread" ranges, each with its bytes as hex, tile the record.
void check_record(const json& fields, const json& unread,
                  const std::string& record,
                  const std::vector<expected_field>& layout) {
  // Offsets in both the fields and the unread ranges count from the start of the record, so the
  // caller has to pass exactly that record's bytes and not the file's.
  check_fields(fields, record, layout);
  ASSERT_EQ(unread.type, json::array);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
  for (const auto& [name, f] : fields.members)
    pieces.emplace_back(f["offset"].value, f["size"].value);
  for (const json& range : unread.items) {
    EXPECT_EQ(range.members.size(), 3u);  // offset, size, value
    pieces.emplace_back(range["offset"].value, range["size"].value);
    EXPECT_EQ(text_of(range["value"]),
              hex(record.substr(range["offset"].value, range["size"].value)));
  }
  check_tiling(pieces, record.size());
}

TEST(Inspect, JsonReadBackMatchesTheBytes) {
  temp_drive drive;
  // Pattern bytes: no zero byte (texts without terminator), quotes,
  // backslashes, control and high bytes; a start list with a trailing piece.
  drive.make_dir("QVR");
  // The probe converts according to the edition that the version file names, so it needs one here.
  // The same file stands in the JSON Lines test that makes its own drive.
  drive.write("QVR/asver.ld4", testing::version_file("1"));
  // 400 bytes are 34 more than the record of 366, which gives "trailing" something to hold.
  drive.write("QVR/LBL5.LD4", pattern(400, 3));
  // Three whole entries and a piece of 50 bytes: 5 + 321 + 50 = 376. The conversion drops the
  // piece, so the target has 5 + 3 * 245 = 740 bytes and nothing behind its entries.
  drive.write("QVR/STRTLIST.LD4", pattern(5 + 3 * 107 + 50, 5));
  ASSERT_EQ(run_in(drive, PROBE).status, 2);
  const std::vector<std::string> names = {"QVR/LBL5.LD4", "QVR/EZUSEROP.LD4",
                                          "QVR/STRTLIST.LD4",
                                          "QVR/EZSTRTLT.LD4"};
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), names.begin(), names.end());
  auto run = run_in(drive, INSPECT, false, args);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  json all = parse_json(run.out);
  ASSERT_EQ(all.type, json::array);
  // The loop below indexes four items, so a wrong number has to end the test here.
  ASSERT_EQ(all.items.size(), 4u);

  const char* kinds[] = {"user-options-source", "user-options",
                         "start-list-source", "start-list"};
  // The position tells the kind: 0 and 1 are the options, a single record; 2 and 3 are the start
  // lists, a header and entries. The even ones are sources, and in this drive those are the two
  // with bytes left behind.
  for (std::size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(names[n]);
    const json& file = all.items[n];
    std::string bytes = drive.read(names[n]);
    EXPECT_EQ(file["format"].type, json::number);
    EXPECT_EQ(file["format"].value, 3u);
    EXPECT_EQ(text_of(file["file"]), names[n]);
    // The member is there on success too and is null, so a reader can test it without asking first
    // whether it exists.
    EXPECT_EQ(file["error"].type, json::null);
    EXPECT_EQ(text_of(file["as"]), kinds[n]);
    EXPECT_EQ(file["size"].value, bytes.size());
    // The pieces of the file: records, a header, what lies behind them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    const json& trailing = file["trailing"];
    if (n < 2) {
      // The count makes an added or a lost member fail here: format, file, as, size, fields,
      // unread, trailing and error.
      EXPECT_EQ(file.members.size(), 8u);  // format ... unread, trailing, error
      std::size_t size = n == 0 ? 366 : 221;
      // The record is cut out of the file first, so that its tiling ends at 366 or 221 bytes and
      // the 34 bytes behind the source's record are left to "trailing".
      check_record(file["fields"], file["unread"], bytes.substr(0, size),
                   n == 0 ? SOURCE_OPTIONS : OPTIONS);
      pieces.emplace_back(0, size);
    } else {
      // The nine are format, file, as, size, entry_count, header, entries, trailing and error.
      EXPECT_EQ(file.members.size(), 9u);  // ... entries, trailing, error
      bool source = n == 2;
      std::size_t size = source ? 107 : 245;
      // The header is one field, one level down.
      const json& header = file["header"];
      EXPECT_EQ(header["offset"].value, 0u);
      EXPECT_EQ(header["size"].value, 5u);
      EXPECT_EQ(text_of(header["kind"]), "bytes");
      EXPECT_EQ(text_of(header["value"]), hex(bytes.substr(0, 5)));
      pieces.emplace_back(0, 5);
      const json& entries = file["entries"];
      ASSERT_EQ(entries.items.size(), 3u);
      EXPECT_EQ(file["entry_count"].value, 3u);
      for (std::size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE("entry " + std::to_string(e + 1));
        const json& entry = entries.items[e];
        // Entries follow the 5-byte header without a gap: the third of the target list starts at 5
        // + 2 * 245 = 495.
        EXPECT_EQ(entry["offset"].value, 5 + e * size);
        EXPECT_EQ(entry["size"].value, size);
        // The offsets of the fields start again at 0 in each entry, so the entry's own bytes are
        // passed here, while the offset of the entry itself goes into the tiling of the file.
        check_record(entry["fields"], entry["unread"],
                     bytes.substr(5 + e * size, size),
                     source ? SOURCE_ENTRY : ENTRY);
        pieces.emplace_back(entry["offset"].value, entry["size"].value);
      }
    }
    if (n == 1 || n == 3) {
      EXPECT_EQ(trailing.type, json::null);
    } else {
      // Where the last whole piece ends: 366 for the options, 5 + 3 * 107 = 326 for the list. The
      // sizes left over are 34 and 50 bytes.
      std::uint64_t offset = n == 0 ? 366 : 5 + 3 * 107;
      EXPECT_EQ(trailing["offset"].value, offset);
      EXPECT_EQ(trailing["size"].value, bytes.size() - offset);
      EXPECT_EQ(text_of(trailing["value"]), hex(bytes.substr(offset)));
      pieces.emplace_back(trailing["offset"].value, trailing["size"].value);
    }
    // Closes the second level: the records tile themselves above, and here they tile the file with
    // the header and the trailing bytes, so every byte of the file is accounted for.
    check_tiling(pieces, bytes.size());
  }
  // The plain user options' unread ranges, as a person reads them off the
  // record's description.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unread;
  for (const json& range : all.items[0]["unread"].items)
    unread.emplace_back(range["offset"].value, range["size"].value);
  // The holes of SOURCE_OPTIONS: before the first field, between the two option words (208 + 2 =
  // 210), from 214 to the byte at 274, and from the path's end at 283 + 65 = 348 to 352.
  EXPECT_EQ(unread, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                        {0, 169}, {210, 2}, {214, 60}, {348, 4}}));
}

TEST(Inspect, FilesThatAreNoRecordFiles) {
  struct {
    const char* name;
    const char* file;  // the argument
    // Puts the case into an empty drive. The tables below give generic lambdas, which are called
    // with the const drive, so they can use its const members only.
    std::function<void(const temp_drive&)> make;
    std::string message;  // behind "tessaron-inspect: FILE: "
    const char* code;     // the error's code in JSON
  } cases[] = {
      {"a user-options record one byte short", "EZUSEROP.LD4",
       [](auto& d) { d.write("EZUSEROP.LD4", std::string(220, 'x')); },
       "too short: 220 of 221 bytes", "too-short"},
      {"a user-options record one byte long", "ezuserop.ld4",
       [](auto& d) { d.write("ezuserop.ld4", std::string(222, 'x')); },
       "wrong size: 222 bytes; the windowing edition's user options have 221 bytes",
       "wrong-size"},
      {"an empty user-options record", "EZUSEROP.LD4",
       [](auto& d) { d.write("EZUSEROP.LD4", ""); },
       "too short: 0 of 221 bytes", "too-short"},
      {"a short user-options source", "LBL5.LD4",
       [](auto& d) { d.write("LBL5.LD4", std::string(365, 'x')); },
       "too short: 365 of 366 bytes", "too-short"},
      {"an empty user-options source", "LBL5.LD4",
       [](auto& d) { d.write("LBL5.LD4", ""); },
       "too short: 0 of 366 bytes", "too-short"},
      {"a start-list source shorter than its header", "STRTLIST.LD4",
       [](auto& d) { d.write("STRTLIST.LD4", "abcd"); },
       "too short: 4 of 5 bytes", "too-short"},
      {"an empty start-list source", "STRTLIST.LD4",
       [](auto& d) { d.write("STRTLIST.LD4", ""); },
       "too short: 0 of 5 bytes", "too-short"},
      {"a start list with a piece of an entry", "EZSTRTLT.LD4",
       [](auto& d) { d.write("EZSTRTLT.LD4", std::string(5 + 245 + 244, 'x')); },
       "wrong size: 494 bytes; the windowing edition's start list has a 5-byte "
       "header and 245-byte entries", "wrong-size"},
      {"an empty start list", "EZSTRTLT.LD4",
       [](auto& d) { d.write("EZSTRTLT.LD4", ""); },
       "too short: 0 of 5 bytes", "too-short"},
      {"a directory", "EZUSEROP.LD4", [](auto& d) { d.make_dir("EZUSEROP.LD4"); },
       "cannot open: not a regular file", "not-a-regular-file"},
      {"a FIFO", "STRTLIST.LD4",
       [](auto& d) { mkfifo(d.path("STRTLIST.LD4").c_str(), 0644); },
       "cannot open: not a regular file", "not-a-regular-file"},
      {"a missing file", "EZSTRTLT.LD4", [](auto&) {},
       "cannot open: No such file or directory", "not-found"},
      {"a name of no known kind", "notes.txt",
       [](auto& d) { d.write("notes.txt", "hello"); },
       "cannot tell the kind: name it with --as "
       "user-options-source|user-options|start-list-source|start-list",
       "unknown-kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool json_output : {false, true}) {
      // A new drive for each form: making the file must start from nothing both times, as mkfifo
      // fails where the name is taken already.
      temp_drive drive;
      c.make(drive);
      std::vector<std::string> args;
      if (json_output) args.push_back("--json");
      args.push_back(c.file);
      // A FIFO without a writer would block a plain open for reading. That case therefore also
      // checks that the program does not wait: if it did, the test would hang here and not fail
      // with a message.
      auto run = run_in(drive, INSPECT, false, args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "tessaron-inspect: "s + c.file + ": " + c.message + "\n");
      if (!json_output) {
        // Without --json the failure is told on standard error alone, not even with a heading line
        // on standard output.
        EXPECT_EQ(run.out, "");
        continue;
      }
      // In JSON, an object of the failure in place of the file's fields.
      json all = parse_json(run.out);
      ASSERT_EQ(all.items.size(), 1u);
      const json& failed = all.items[0];
      // The four are format, file, as and error, the same short form that a read failure before
      // the first byte gives.
      ASSERT_EQ(failed.members.size(), 4u);
      EXPECT_EQ(failed["format"].value, 3u);
      EXPECT_EQ(text_of(failed["file"]), c.file);
      bool kind_known = failed["as"].type == json::string;
      // The kind is known from the name before the file is opened, so even a missing file has it.
      // It is lacking just where the name is the failure.
      EXPECT_EQ(kind_known, std::string(c.file) != "notes.txt");
      EXPECT_EQ(text_of(failed["error"]["message"]), c.message);
      EXPECT_EQ(text_of(failed["error"]["code"]), c.code);
      EXPECT_EQ(text_of(failed["error"]["file"]), c.file);
      EXPECT_EQ(failed["error"].members.size(), 3u);
    }
  }
}

TEST(Inspect, ABadFileAmongGoodOnes) {
  temp_drive drive;
  converted_sample(drive);
  // Five bytes, in the root of the drive and not in QVR. It shares its last name with the good
  // file, so the results also show that the two paths are not mixed up.
  drive.write("EZUSEROP.LD4", "short");
  // A failing file first, among the others, and last.
  auto run = run_in(drive, INSPECT, false,
                    {"--json", "EZUSEROP.LD4", "QVR/EZUSEROP.LD4", "EZUSEROP.LD4",
                     "QVR/EZSTRTLT.LD4", "EZUSEROP.LD4"});
  // One failure is enough for status 1, though the good files between the bad ones are still shown
  // in full.
  EXPECT_EQ(run.status, 1);
  const std::string message =
      "tessaron-inspect: EZUSEROP.LD4: too short: 5 of 221 bytes\n";
  // The same file is named three times and fails three times; repeated messages are not drawn
  // together.
  EXPECT_EQ(run.err, message + message + message);
  json all = parse_json(run.out);
  ASSERT_EQ(all.items.size(), 5u);
  // Results stay in the order of the arguments, failures in their places: 0, 2 and 4 are the bad
  // file, 1 and 3 the good ones.
  for (std::size_t i : {0, 2, 4})
    EXPECT_EQ(text_of(all.items[i]["error"]["message"]),
              "too short: 5 of 221 bytes");
  check_fields(all.items[1]["fields"], drive.read("QVR/EZUSEROP.LD4"), OPTIONS);
  EXPECT_EQ(all.items[3]["entries"].items.size(), 3u);
}

TEST(Inspect, AsOverridesTheName) {
  temp_drive drive;
  converted_sample(drive);
  // A byte for byte copy under a name that tells no kind, so the two outputs can differ in nothing
  // but the heading.
  std::filesystem::copy_file(drive.path("QVR/EZUSEROP.LD4"),
                             drive.path("backup.bin"));
  auto by_name = run_in(drive, INSPECT, false, {"QVR/EZUSEROP.LD4"});
  auto by_as = run_in(drive, INSPECT, false, {"--as", "user-options", "backup.bin"});
  EXPECT_EQ(by_as.status, 0);
  // Both pieces start at the first line feed, which leaves out the headings with their different
  // names.
  EXPECT_EQ(by_as.out.substr(by_as.out.find('\n')),
            by_name.out.substr(by_name.out.find('\n')));
  EXPECT_EQ(by_as.out.substr(0, by_as.out.find('\n')),
            "backup.bin: user-options, 221 bytes");
  // Read as the other kind, the file has the wrong size.
  auto wrong = run_in(drive, INSPECT, false,
                      {"--as", "start-list", "QVR/EZUSEROP.LD4"});
  EXPECT_EQ(wrong.status, 1);
  // A start list needs 5 bytes and a multiple of 245; 221 - 5 = 216 is none. The size is checked
  // before anything is shown, so the output is empty.
  EXPECT_EQ(wrong.out, "");
}

TEST(Inspect, HelpVersionAndUsageErrors) {
  temp_drive drive;
  auto help = run_in(drive, INSPECT, false, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 looks at the start alone, so this asks whether the text begins with the
  // usage line.
  EXPECT_EQ(help.out.rfind("Usage: tessaron-inspect [OPTION]... FILE...\n", 0), 0u);
  auto version = run_in(drive, INSPECT, false, {"--version"});
  EXPECT_EQ(version.out.rfind("tessaron-inspect 1.0.0\nCopyright ", 0), 0u);
  EXPECT_EQ(version.status, 0);
  auto none = run_in(drive, INSPECT);
  // A mistake on the command line has its own status, 64, apart from the 1 for a file that could
  // not be shown.
  EXPECT_EQ(none.status, 64);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "tessaron-inspect: no FILE given\n"
            "Try 'tessaron-inspect --help' for more information.\n");
  auto bad = run_in(drive, INSPECT, false, {"--as", "list", "x"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            "tessaron-inspect: unknown kind for --as: 'list'");
}

// A command through the shell, in the drive: for redirections and pipes.
testing::run_result shell_in(const temp_drive& drive, const std::string& command) {
  // The status that comes back is the shell's, and for a pipeline that is its last command's. A
  // test that wants the status of tessaron-inspect has to put it last.
  return run_in(drive, "/bin/sh", false, {"-c", command});
}

// Single quotes keep blanks and other special characters from the shell. They cannot hold a single
// quote themselves, so the path must have none.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A JSON value as text, each object's members in the order of their keys:
// for comparing objects whose members may come in another order.
std::string canonical(const json& value) {
  switch (value.type) {
    case json::null: return "null";
    case json::boolean: return value.flag ? "true" : "false";
    case json::number: return std::to_string(value.value);
    case json::string: {
      std::string out = "\"";
      // Goes through utf8() and not text_of, so characters outside ASCII keep apart here. The
      // quotes tell the string "1" from the number 1.
      out += value.utf8();
      out += '"';
      return out;
    }
    case json::array: {
      std::string out = "[";
      // Items keep their order, since in an array it carries meaning; just the members of objects
      // are sorted.
      for (const json& item : value.items) {
        out += canonical(item);
        out += ',';
      }
      out += ']';
      return out;
    }
    case json::object: {
      std::vector<std::string> members;
      for (const auto& [key, member] : value.members) {
        std::string text = key;
        text += ':';
        text += canonical(member);
        members.push_back(text);
      }
      // The members are sorted as finished texts, after the recursion has put the inner objects in
      // order. {"b":1,"a":2} and {"a":2,"b":1} both become {a:2,b:1,}.
      std::sort(members.begin(), members.end());
      std::string out = "{";
      for (const std::string& member : members) {
        out += member;
        out += ',';
      }
      out += '}';
      return out;
    }
  }
  return "";
}

TEST(Inspect, ReadsStandardInputAsAFile) {
  temp_drive drive;
  converted_sample(drive);
  const std::string file = "QVR/EZSTRTLT.LD4";
  auto by_name = run_in(drive, INSPECT, false, {file});
  ASSERT_EQ(by_name.status, 0);
  // Starts with the line feed that ends the heading, so a heading can be put straight in front of
  // it below.
  const std::string body = by_name.out.substr(by_name.out.find('\n'));
  auto json_by_name = run_in(drive, INSPECT, false, {"--json", file});
  const std::string inspect = quoted(INSPECT) + " --as start-list ";
  // A file on standard input has its size at the start; a pipe's is said at
  // its end, once it is known.
  struct {
    const char* name;
    // Has to end among the arguments of tessaron-inspect, because " --json" is put behind it
    // later. That works for the redirected form too: the shell takes the "< file" out and passes
    // what follows as an argument.
    std::string command;
    std::string shown;  // the name the output gives the file
    bool pipe;
  } cases[] = {
      {"- from a file", inspect + "- < " + file, "-", false},
      {"- from a pipe", "cat " + file + " | " + inspect + "-", "-", true},
      {"/dev/stdin from a file", inspect + "/dev/stdin < " + file, "/dev/stdin",
       false},
      {"/dev/stdin from a pipe", "cat " + file + " | " + inspect + "/dev/stdin",
       "/dev/stdin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = shell_in(drive, c.command);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // From a file the size stands in the heading; from a pipe the heading is "-: start-list" alone
    // and a last line "-: 740 bytes" comes behind the body.
    EXPECT_EQ(run.out, c.pipe ? c.shown + ": start-list" + body + c.shown +
                                    ": 740 bytes\n"
                              : c.shown + ": start-list, 740 bytes" + body);
    // In JSON the same object but for the file's name; from a pipe with
    // "size" and "entry_count" behind the entries.
    auto as_json = shell_in(drive, c.command + " --json");
    EXPECT_EQ(as_json.status, 0);
    std::string expected = json_by_name.out;
    // The two added to the length are the quotes. The first match is the "file" member, and it
    // alone is changed.
    expected.replace(expected.find("\"" + file + "\""), file.size() + 2,
                     "\"" + c.shown + "\"");
    if (!c.pipe) {
      // With the size known from the start, the order of members is the same too, so the outputs
      // can be compared byte for byte.
      EXPECT_EQ(as_json.out, expected);
      continue;
    }
    // The pipe's form has its size in another place, so here the content is compared without
    // regard to the order of members; the next check fixes that order.
    EXPECT_EQ(canonical(parse_json(as_json.out)),
              canonical(parse_json(expected)));
    EXPECT_EQ(as_json.out.substr(as_json.out.rfind("\n \"trailing")),
              "\n \"trailing\": null,\n \"size\": 740, \"entry_count\": 3,\n"
              " \"error\": null}\n]\n");
  }
  // A short start list from a pipe is too short as a file is.
  auto short_one = shell_in(drive, "printf abc | " + inspect + "-");
  // tessaron-inspect is the last command of the pipeline, so this is its own status.
  EXPECT_EQ(short_one.status, 1);
  EXPECT_EQ(short_one.err, "tessaron-inspect: -: too short: 3 of 5 bytes\n");
}

// Each kind from a pipe, in the text view and in JSON: shown as it is read,
// the same fields as from a file, its size at the end; a size that turns out
// wrong fails behind what was shown.
TEST(Inspect, TextAndJsonFromAPipeAsItIsRead) {
  temp_drive drive;
  converted_sample(drive);
  struct {
    const char* file;
    const char* as;
    // Also decides what the case is about: bytes behind a source are allowed and change just the
    // size, while behind a target they make the size wrong.
    std::string extra;  // bytes piped behind the file's
    int status;
    std::string error;  // the message, if it fails
    std::string text_end;  // the text view's last line, when shown whole
  } cases[] = {
      {"QVR/LBL5.LD4", "user-options-source", "", 0, "", "-: 384 bytes\n"},
      {"QVR/LBL5.LD4", "user-options-source", "ab", 0, "", "-: 386 bytes\n"},
      // A record that stands alone is checked whole first: shown as a file.
      {"QVR/EZUSEROP.LD4", "user-options", "", 0, "", ""},
      {"QVR/EZUSEROP.LD4", "user-options", "x", 1,
       "wrong size: 222 bytes; the windowing edition's user options have 221 "
       "bytes", ""},
      {"QVR/STRTLIST.LD4", "start-list-source", "", 0, "", "-: 326 bytes\n"},
      {"QVR/STRTLIST.LD4", "start-list-source", "tail", 0, "", "-: 330 bytes\n"},
      {"QVR/EZSTRTLT.LD4", "start-list", "", 0, "", "-: 740 bytes\n"},
      {"QVR/EZSTRTLT.LD4", "start-list", "xyz", 1,
       "wrong size: 743 bytes; the windowing edition's start list has a 5-byte "
       "header and 245-byte entries", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " + " + std::to_string(c.extra.size()));
    // One file serves both ways of reading, so both see the same bytes. Its name tells no kind,
    // which is why the calls below give --as.
    drive.write("piped", drive.read(c.file) + c.extra);
    std::string pipe = "cat piped | " + quoted(INSPECT) + " --as " + c.as + " -";
    auto text = shell_in(drive, pipe);
    auto file_text = run_in(drive, INSPECT, false, {"--as", c.as, "piped"});
    EXPECT_EQ(text.status, c.status);
    auto as_json = shell_in(drive, pipe + " --json");
    auto file_json = run_in(drive, INSPECT, false, {"--json", "--as", c.as,
                                                    "piped"});
    EXPECT_EQ(as_json.status, c.status);
    json piped = parse_json(as_json.out).items.at(0);
    if (c.status != 0) {
      std::string message = "tessaron-inspect: -: " + c.error + "\n";
      EXPECT_EQ(text.err, message);
      EXPECT_EQ(as_json.err, message);
      EXPECT_EQ(text_of(piped["error"]["message"]), c.error);
      EXPECT_EQ(text_of(piped["error"]["file"]), "-");
      // A start list's entries are shown before its end is known.
      bool list = std::string(c.as) == "start-list";
      // The wrong size of a list shows at its end, 743 bytes, when 5 + 3 * 245 = 740 of them are
      // already printed. User options are checked before anything is shown, so nothing of them
      // comes out.
      EXPECT_EQ(text.out.find("entry 3 at 495") != std::string::npos, list);
      // The JSON follows the text view: a failed list keeps the entries read so far beside its
      // error, a failed options record has none.
      EXPECT_EQ(piped.has("entries"), list);
      if (list) {
        EXPECT_EQ(piped["entries"].items.size(), 3u);
      }
      continue;
    }
    EXPECT_EQ(text.err, "");
    // The file's text, without its size in the first line, and the size as
    // the last line.
    const std::string& by_file = file_text.out;
    std::size_t first_end = by_file.find('\n');
    std::string rest = by_file.substr(first_end);
    std::string expected = "-";
    // Of the cases that succeed, just the user options have no last line: their record is read
    // whole first, so the size is known in time for the heading.
    if (c.text_end.empty()) {
      // Cuts off the five letters of "piped" and leaves ": user-options, 221 bytes", which goes
      // behind the "-".
      expected += by_file.substr(5, first_end - 5);  // behind "piped"
    } else {
      expected += ": ";
      expected += c.as;
    }
    expected += rest;
    expected += c.text_end;
    EXPECT_EQ(text.out, expected);
    std::string json_expected = file_json.out;
    // Seven characters: the five of the name and its two quotes.
    json_expected.replace(json_expected.find("\"piped\""), 7, "\"-\"");
    EXPECT_EQ(canonical(piped),
              canonical(parse_json(json_expected).items.at(0)));
  }
}

// A pipe longer than memory holds is shown as it comes: a start list of
// about 256 MiB, in the text view and in JSON, its last lines checked, and
// the program's peak memory far below the pipe's length.
TEST(Inspect, APipeOfAnyLengthInBoundedMemory) {
  temp_drive drive;
  const long entries = 1100000;  // 245 bytes each
  // The braces make one stream of the two commands, so that the header and the zero bytes arrive
  // in the same pipe. No file of that size is ever laid down.
  const std::string list = "{ printf HEADR; head -c " +
                           std::to_string(245 * entries) + " /dev/zero; }";
  // 5 + 245 * 1,100,000 = 269,500,005 bytes, about 257 MiB.
  const std::string size = std::to_string(5 + 245 * entries);
  struct {
    const char* form;
    std::string end;  // the output's last bytes
  } cases[] = {
      {"", "entry " + std::to_string(entries) + " at " +
               std::to_string(5 + 245 * (entries - 1)) +
               ", 245 bytes\n"
               "  entry_text          0   31  \"\"\n"
               "  code_a             31    3  \"\"\n"
               "  code_b             34    3  \"\"\n"
               "  entry_byte         37    1  0\n"
               "  path_field         38   65  \"\"\n"
               "  tail_text         103    4  \"\"\n"
               "  extra_text        107  128  \"\"\n"
               "  entry_word        235    2  0\n"
               "  window_box        237    8  0 0 0 0\n"
               "-: " + size + " bytes\n"},
      {"--json", "   \"unread\": []}\n ],\n \"trailing\": null,\n \"size\": " +
                     size + ", \"entry_count\": " + std::to_string(entries) +
                     ",\n \"error\": null}\n]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    rusage before;
    // The figure is the highest peak of any child waited for so far. It covers earlier tests of
    // the same process and never falls, so the two are not subtracted; the first is printed with a
    // failure, to show whether an earlier child had raised it already.
    getrusage(RUSAGE_CHILDREN, &before);
    // tail keeps just as many bytes as are compared, so the test does not have to take in the
    // whole output, which is longer still than the input.
    auto run = shell_in(drive, list + " | " + quoted(INSPECT) + " " + c.form +
                                   " --as start-list - | tail -c " +
                                   std::to_string(c.end.size()));
    rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    // This status is tail's. A failure of tessaron-inspect shows in the two checks below it: a
    // message on standard error, or an end that does not match.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.end);
    // The largest process waited for, in KiB: no spool of the pipe.
    EXPECT_LT(after.ru_maxrss, 32 * 1024) << before.ru_maxrss;
  }
}

TEST(Inspect, AFailedWriteToStandardOutputIsAnError) {
  // Writes to this device fail with "No space left on device", which gives the failure without
  // filling a disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  temp_drive drive;
  converted_sample(drive);
  // A small output fails when the program ends; a long one while it runs.
  for (const char* files : {"QVR/EZUSEROP.LD4",
                            "QVR/EZUSEROP.LD4 QVR/EZSTRTLT.LD4 QVR/LBL5.LD4"}) {
    for (const char* format : {"", "--json "}) {
      SCOPED_TRACE(std::string(format) + files);
      // The names are left unquoted on purpose, so that the shell splits the list into one
      // argument per file.
      auto run = shell_in(drive, quoted(INSPECT) + " " + format + files +
                                     " > /dev/full");
      EXPECT_EQ(run.status, 1);
      // Exactly one message, even for the long output, where more than one write may meet the
      // failure.
      EXPECT_EQ(run.err,
                "tessaron-inspect: standard output: cannot write: No space "
                "left on device\n");
    }
  }
}

TEST(Inspect, SizesAtTheEdgeOfEachKind) {
  // The fewest bytes each kind may have is shown; see FilesThatAreNoRecordFiles
  // for one byte fewer.
  struct {
    const char* file;
    std::size_t size;
    std::string head;  // the text view's first lines
  } cases[] = {
      {"LBL5.LD4", 366,
       "LBL5.LD4: user-options-source, 366 bytes\n  options_block     169   39  "},
      {"EZUSEROP.LD4", 221,
       "EZUSEROP.LD4: user-options, 221 bytes\n  options_block       0   39  "},
      {"STRTLIST.LD4", 5,
       "STRTLIST.LD4: start-list-source, 5 bytes\nheader at 0, 5 bytes\n"},
      {"EZSTRTLT.LD4", 5,
       "EZSTRTLT.LD4: start-list, 5 bytes\nheader at 0, 5 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    temp_drive drive;
    // The size is the least for the kind. For the two start lists that is the header alone: a list
    // without entries is a valid file.
    drive.write(c.file, pattern(c.size, 7));
    auto run = run_in(drive, INSPECT, false, {c.file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, c.head.size()), c.head);
    // Neither remark may appear when nothing is left over; a wrong comparison at the boundary
    // would print one for 0 bytes.
    EXPECT_EQ(run.out.find("behind the record"), std::string::npos);
    EXPECT_EQ(run.out.find("trailing piece"), std::string::npos);
    auto as_json = run_in(drive, INSPECT, false, {"--json", c.file});
    EXPECT_EQ(as_json.status, 0);
    json all = parse_json(as_json.out);
    ASSERT_EQ(all.items.size(), 1u);
    EXPECT_EQ(all.items[0]["trailing"].type, json::null);
  }
}

// Enabled with the options that take any number of files: the command line,
// not a table of the options, sets the limit.
TEST(Inspect, TakesAnyNumberOfFiles) {
  temp_drive drive;
  converted_sample(drive);
  // The even positions get one file and the odd ones the other, so the last, 999, is LBL5.LD4, as
  // the end of the test expects.
  const std::size_t count = 1000;
  std::vector<std::string> args = {"--json"};
  for (std::size_t i = 0; i < count; ++i)
    args.push_back(i % 2 == 0 ? "QVR/EZUSEROP.LD4" : "QVR/LBL5.LD4");
  auto run = run_in(drive, INSPECT, false, args);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  json all = parse_json(run.out);
  // Repeated names are not drawn together: a thousand arguments give a thousand objects.
  ASSERT_EQ(all.items.size(), count);
  EXPECT_EQ(text_of(all.items[count - 1]["file"]), "QVR/LBL5.LD4");
}

std::string unhex(const std::string& digits) {
  std::string out;
  // The reverse of hex(): "0a" becomes one byte of value 10. Digits go in pairs, so a single one
  // at the end is left out, and a pair that does not begin with a hex digit makes stoi throw.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// The lines of JSON Lines output, each parsed.
std::vector<json> json_lines(const std::string& out) {
  std::vector<json> lines;
  // An EXPECT, since an ASSERT can stand only in a function that returns nothing.
  EXPECT_TRUE(out.empty() || out.back() == '\n');
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    // Lets the loop end when the last line feed is missing, which is reported above. With npos
    // kept, end + 1 would wrap round to 0 and the loop would start again from the first line
    // without end.
    if (end == std::string::npos) end = out.size();
    lines.push_back(parse_json(out.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

TEST(Inspect, NamesComeBackAsTheyAre) {
  // A name in UTF-8 is the string itself; one that is not (Latin-1's ü, as
  // an old drive may hold it) stands with U+FFFD, its bytes beside it.
  struct {
    const char* name;
    std::string directory;
    std::string shown;  // the "file" string, in UTF-8
    const char* raw;    // "file_raw", or nullptr for none
  } cases[] = {
      {"UTF-8", "cp/M\xC3\xBCller", "cp/M\xC3\xBCller/LBL5.LD4", nullptr},
      {"Latin-1", "cp/M\xFCller", "cp/M\xEF\xBF\xBDller/LBL5.LD4",
       "63702f4dfc6c6c65722f4c424c352e4c4434"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    // The parent is made first, in a call of its own, and then the directory below it.
    drive.make_dir("cp");
    drive.make_dir(c.directory);
    drive.write(c.directory + "/LBL5.LD4", pattern(366, 1));
    const std::string file = c.directory + "/LBL5.LD4";
    const std::string missing = c.directory + "/EZUSEROP.LD4";
    auto run = run_in(drive, INSPECT, false, {"--json", file, missing});
    // The second file is missing on purpose, so that an object of a failure is checked for its
    // name as well as one of a success.
    EXPECT_EQ(run.status, 1);
    json all = parse_json(run.out);
    ASSERT_EQ(all.items.size(), 2u);
    for (const json& object : all.items) {
      // Eight characters are the length of "LBL5.LD4". Taking them off leaves the directory, the
      // part that both objects share.
      EXPECT_EQ(object["file"].utf8().substr(0, c.shown.size() - 8),
                c.shown.substr(0, c.shown.size() - 8));
      // The raw form is there just when the string could not hold the name; its absence tells a
      // reader that "file" can be used as it is.
      EXPECT_EQ(object.has("file_raw"), c.raw != nullptr);
    }
    EXPECT_EQ(all.items[0]["file"].utf8(), c.shown);
    if (c.raw != nullptr) {
      EXPECT_EQ(text_of(all.items[0]["file_raw"]), c.raw);
    }
    EXPECT_EQ(text_of(all.items[1]["error"]["code"]), "not-found");
    // A script gets the name back and opens the file by it.
    if (access("/usr/bin/jq", X_OK) != 0) continue;
    // jq prints the name, or its hex, which xxd turns back into bytes; cmp then opens the file by
    // that name, and "same" appears if it matches. The output of xxd has no line feed, so read
    // reports a failure although it has set f. That is why a semicolon and not && follows it.
    auto by_jq = shell_in(
        drive, quoted(INSPECT) + " --json-lines " + quoted(file) +
                   " | jq -r 'if .file_raw then .file_raw else .file end'" +
                   (c.raw != nullptr ? " | xxd -r -p" : "") +
                   " | { read -r f; cmp \"$f\" " + quoted(file) +
                   " && echo same; }");
    EXPECT_EQ(by_jq.out, "same\n") << by_jq.err;
  }
}

TEST(Inspect, TextsInCodePage437WithEveryByteOfTheirField) {
  temp_drive drive;
  // An entry text in code page 437 ("Müller ■"), a path with bytes behind its
  // terminator, and codes that fill their fields.
  std::string entry = "M\x81ller \xFE" + std::string(23, '\0') + "ABC" +
                      "X\0\0"s + "\x01" + "C:\\A\0SECRETJUNK"s +
                      std::string(65 - 15, '\0') + "LTR\0"s;
  // The text is 8 + 23 = 31 bytes. The path is 15 bytes, the zero and what stands behind it
  // included, and 50 zeros, together 65. If a length is wrong, the offsets looked for below no
  // longer fit.
  ASSERT_EQ(entry.size(), 107u);
  drive.write("STRTLIST.LD4", "HEADR" + entry);
  auto text = run_in(drive, INSPECT, false, {"STRTLIST.LD4"});
  EXPECT_EQ(text.status, 0);
  // The text view shows the characters, in UTF-8, a path's backslashes
  // single; the raw bytes only where something follows the terminator, so
  // that the other lines stay as they were.
  EXPECT_NE(text.out.find("  entry_text          0   31  \"M\xC3\xBCller \xE2\x96\xA0\"\n"),
            std::string::npos) << text.out;
  // Behind the X there are zero bytes only, so the line ends without a raw part.
  EXPECT_NE(text.out.find("  code_b             34    3  \"X\"\n"), std::string::npos);
  EXPECT_NE(text.out.find("  path_field         38   65  \"C:\\A\" raw 43 3a 5c "
                          "41 00 53 45 43 52 45 54 4a 55 4e 4b 00 00"),
            std::string::npos);
  auto lines = run_in(drive, INSPECT, false, {"--json-lines", "STRTLIST.LD4"});
  std::vector<json> all = json_lines(lines.out);
  // One line for the header and one for the entry, so the fields are in the second.
  ASSERT_EQ(all.size(), 2u);
  const json& fields = all[1]["fields"];
  EXPECT_EQ(fields["entry_text"]["value"].utf8(), "M\xC3\xBCller \xE2\x96\xA0");
  EXPECT_EQ(fields["path_field"]["value"].utf8(), "C:\\A");
  // JSON gives all 65 bytes, with those behind the terminator, even though the value ends at
  // "C:\A".
  EXPECT_EQ(text_of(fields["path_field"]["raw"]),
            hex(entry.substr(38, 65)));
  // "ABC" takes up all 3 bytes of its field and leaves no room for a zero.
  EXPECT_EQ(fields["code_a"]["terminated"].flag, false);
}

TEST(Inspect, JsonLinesAnEntryALineEachNamingItsFile) {
  temp_drive drive;
  drive.make_dir("QVR");
  drive.write("QVR/asver.ld4", testing::version_file("1"));
  drive.write("QVR/LBL5.LD4", pattern(366, 3));
  // Fifty entries and a piece of 7 bytes, 5 + 5,350 + 7 = 5,362. The piece gives the source one
  // line more than the target, which is made without it.
  drive.write("QVR/STRTLIST.LD4", pattern(5 + 50 * 107 + 7, 5));
  ASSERT_EQ(run_in(drive, PROBE).status, 2);
  auto run = run_in(drive, INSPECT, false,
                    {"--json-lines", "QVR/EZSTRTLT.LD4", "QVR/STRTLIST.LD4",
                     "QVR/LBL5.LD4", "EZUSEROP.LD4"});
  // The last name is missing: the probe wrote its user options below QVR, not in the root.
  EXPECT_EQ(run.status, 1);
  std::vector<json> all = json_lines(run.out);
  // 1 + 50 lines, 1 + 50 + 1 (the trailing piece), 1, and the failure's.
  ASSERT_EQ(all.size(), 51u + 52u + 1u + 1u);
  std::vector<std::string> parts;
  for (const json& line : all) {
    EXPECT_EQ(line["format"].value, 3u);
    parts.push_back(text_of(line["part"]));
  }
  // The lines follow the arguments: 0 is the header of the target list and 1 to 50 its entries, 51
  // the header of the source and 52 to 101 its entries, 102 the trailing piece, 103 the single
  // options record and 104 the failure.
  EXPECT_EQ(parts[0], "header");
  EXPECT_EQ(parts[50], "entry");
  EXPECT_EQ(parts[51], "header");
  EXPECT_EQ(parts[102], "trailing");
  EXPECT_EQ(parts[103], "record");
  EXPECT_EQ(parts[104], "error");
  EXPECT_EQ(text_of(all[0]["file"]), "QVR/EZSTRTLT.LD4");
  EXPECT_EQ(all[0]["entry_count"].value, 50u);
  EXPECT_EQ(text_of(all[50]["file"]), "QVR/EZSTRTLT.LD4");
  // The index counts from 1, so the fiftieth entry starts behind 49 others: 5 + 49 * 245 = 12,010.
  EXPECT_EQ(all[50]["index"].value, 50u);
  EXPECT_EQ(all[50]["offset"].value, 5u + 49 * 245);
  std::string target = drive.read("QVR/EZSTRTLT.LD4");
  check_record(all[50]["fields"], all[50]["unread"],
               target.substr(5 + 49 * 245, 245), ENTRY);
  EXPECT_EQ(text_of(all[102]["file"]), "QVR/STRTLIST.LD4");
  EXPECT_EQ(all[102]["offset"].value, 5u + 50 * 107);
  EXPECT_EQ(text_of(all[104]["file"]), "EZUSEROP.LD4");
  EXPECT_EQ(text_of(all[104]["error"]["code"]), "not-found");
  // The same objects' content as the array form's: a start list's entries
  // are the array's.
  auto as_array = run_in(drive, INSPECT, false, {"--json", "QVR/EZSTRTLT.LD4"});
  json array = parse_json(as_array.out);
  const json& entries = array.items[0]["entries"];
  ASSERT_EQ(entries.items.size(), 50u);
  EXPECT_EQ(text_of(entries.items[49]["fields"]["path_field"]["raw"]),
            text_of(all[50]["fields"]["path_field"]["raw"]));
}

TEST(Inspect, VersionFilesAsTheProbeReadsThem) {
  struct {
    const char* name;
    const char* file;
    std::string bytes;
    std::string text;  // the text view's lines behind the first
    unsigned code;
    const char* edition;  // nullptr for null
    const char* cause;    // the code's cause, nullptr for null
  } cases[] = {
      {"the plain edition, CR LF", "QVR/ASVER.LD4", "Vorlex\r\nRel 4\r\n1\r\nmore\r\n",
       "  line 1  \"Vorlex\"\n  line 2  \"Rel 4\"\n  line 3  \"1\"\n"
       "  edition code 1 (primary): Vorlex Plus Tessaron\n",
       1, "Vorlex Plus Tessaron", nullptr},
      {"windowing with Grenvik, a line in code page 437", "qvr/asver.ld4",
       "Gr\x81\xE1" "e\x9B\nb\n4 net\n",
       "  line 1  \"Gr\xC3\xBC\xC3\x9F" "e\xC2\xA2\"\n  line 2  \"b\"\n  line 3  \"4 net\"\n"
       "  edition code 4 (primary): Vorlex Plus Windowing Tessaron\n",
       4, "Vorlex Plus Windowing Tessaron", nullptr},
      {"the byte 0x01 as the secondary", "QVR/OS2VER.LD4", "a\nb\n\x01\x1a" "9\n",
       "  line 1  \"a\"\n  line 2  \"b\"\n  line 3  \"\\x01\" (no line end)\n"
       "  edition code 1 (secondary): Vorlex Plus Tessaron/2\n",
       1, "Vorlex Plus Tessaron/2", nullptr},
      {"99 reads as missing", "ASVER.LD4", "a\nb\n99\n",
       "  line 1  \"a\"\n  line 2  \"b\"\n  line 3  \"99\"\n"
       "  edition code 99 (primary): read as a missing file\n",
       99, nullptr, nullptr},
      {"two lines", "ASVER.LD4", "a\nb\n",
       "  line 1  \"a\"\n  line 2  \"b\"\n"
       "  edition code 0 (primary): the file ends before its third line\n",
       0, nullptr, "no-line-3"},
      {"a blank before the code", "ASVER.LD4", "a\nb\n 1\n",
       "  line 1  \"a\"\n  line 2  \"b\"\n  line 3  \" 1\"\n"
       "  edition code 0 (primary): its third line does not begin with a code\n",
       0, nullptr, "no-code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    // Both spellings are made because one case has its file below qvr.
    drive.make_dir("QVR");
    drive.make_dir("qvr");
    drive.write(c.file, c.bytes);
    auto text = run_in(drive, INSPECT, false, {c.file});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // All cases end with status 0 and no message, even those whose third line gives no code: the
    // file itself could be read and shown.
    EXPECT_EQ(text.out, std::string(c.file) + ": version-file, " +
                            std::to_string(c.bytes.size()) + " bytes\n" + c.text);
    auto as_json = run_in(drive, INSPECT, false, {"--json", c.file});
    EXPECT_EQ(as_json.status, 0);
    json all = parse_json(as_json.out);
    ASSERT_EQ(all.items.size(), 1u);
    const json& file = all.items[0];
    EXPECT_EQ(text_of(file["as"]), "version-file");
    // The code is a number in all cases, 0 where none was found. The edition is null both for 0
    // and for 99, so a reader tells the two apart by the code or by "error".
    EXPECT_EQ(file["code"].value, c.code);
    EXPECT_EQ(file["edition"].type, c.edition ? json::string : json::null);
    if (c.edition) {
      EXPECT_EQ(text_of(file["edition"]), c.edition);
    }
    // Here "error" stands beside the fields and names the cause, while the exit status stays 0; a
    // script that looks at the status alone does not see it.
    EXPECT_EQ(file["error"].type, c.cause ? json::object : json::null);
    if (c.cause) {
      EXPECT_EQ(text_of(file["error"]["code"]), c.cause);
      EXPECT_EQ(text_of(file["error"]["file"]), c.file);
    }
    // Each line as read: the CR LF pair as one line feed.
    for (const json& line : file["lines"].items) {
      std::string read = unhex(text_of(line["raw"]));
      EXPECT_EQ(read.find('\r'), std::string::npos);
      // False where a line was ended by the byte 0x1A or by the end of the file. The test for an
      // empty line comes first, since back() may not be called on an empty string.
      EXPECT_EQ(line["line_end"].flag, !read.empty() && read.back() == '\n');
    }
  }
}

TEST(Inspect, EveryFileOfQvrByItsWildcard) {
  // The documented example, with the version file in upper case too.
  temp_drive drive;
  converted_sample(drive);
  // The shell's wildcard tells upper case from lower, so *.LD4 would pass over the name as the
  // sample has it.
  std::filesystem::rename(drive.path("QVR/asver.ld4"), drive.path("QVR/ASVER.LD4"));
  // The result goes into the root and not into QVR, where the wildcard looks.
  auto run = shell_in(drive, quoted(INSPECT) + " --json QVR/*.LD4 > records.json");
  EXPECT_EQ(run.status, 0) << run.err;
  json all = parse_json(drive.read("records.json"));
  // The four record files and the version file. The shell sorts the names, which puts ASVER.LD4
  // first.
  ASSERT_EQ(all.items.size(), 5u);
  EXPECT_EQ(text_of(all.items[0]["as"]), "version-file");
  EXPECT_EQ(text_of(all.items[0]["role"]), "primary");
}

TEST(Inspect, JsonLinesStreamAPipeOfAnyLength) {
  temp_drive drive;
  const std::string inspect = quoted(INSPECT) + " --json-lines --as ";
  // More than 16 MiB, the most that the other forms once took from a pipe.
  const long entries = 70000;
  const std::string list = "{ printf HEADR; head -c " +
                           std::to_string(245 * entries) + " /dev/zero; }";
  // sed passes on the first and the last line, so that the test does not parse 70,001 of them.
  auto run = shell_in(drive, list + " | " + inspect + "start-list - | "
                      "sed -n '1p;$p'");
  EXPECT_EQ(run.err, "");
  std::vector<json> ends = json_lines(run.out);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(text_of(ends[0]["part"]), "header");
  // The header's line is written before the end of the pipe is seen, so its size and count are not
  // known yet and are null, not left out.
  EXPECT_EQ(ends[0]["size"].type, json::null);
  EXPECT_EQ(ends[0]["entry_count"].type, json::null);
  // The index of the last entry shows that the stream came through whole: 70,000 entries,
  // 17,150,005 bytes.
  EXPECT_EQ(ends[1]["index"].value, std::uint64_t(entries));
  // A second run, because the status of the first is that of sed. Here tessaron-inspect comes
  // last.
  auto status = shell_in(drive, list + " | " + inspect + "start-list - > /dev/null");
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.err, "");
  struct {
    const char* name;
    std::string command;  // gives the pipe
    const char* as;
    int status;
    // In the list with a piece, 505 bytes hold the header and two entries, 5 + 490 = 495, and ten
    // more; both entries are out before the error. With a short header or a wrong options size
    // nothing was shown before, so the error stands alone.
    std::vector<std::string> parts;
    std::string error;  // the last line's message, if an error
  } cases[] = {
      {"a start list with a piece of an entry", "{ printf HEADR; head -c 500 /dev/zero; }",
       "start-list", 1, {"header", "entry", "entry", "error"},
       "wrong size: 505 bytes; the windowing edition's start list has a 5-byte "
       "header and 245-byte entries"},
      {"a source's trailing piece", "{ printf HEADR; head -c 110 /dev/zero; }",
       "start-list-source", 0, {"header", "entry", "trailing"}, ""},
      {"a short header", "printf HEA", "start-list", 1, {"error"},
       "too short: 3 of 5 bytes"},
      {"user options one byte long", "head -c 222 /dev/zero", "user-options", 1,
       {"error"}, "wrong size: 222 bytes; the windowing edition's user options "
       "have 221 bytes"},
      {"user options", "head -c 221 /dev/zero", "user-options", 0, {"record"}, ""},
      {"a user-options source with bytes behind", "head -c 369 /dev/zero",
       "user-options-source", 0, {"record"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto piped = shell_in(drive, c.command + " | " + inspect + c.as + " -");
    EXPECT_EQ(piped.status, c.status);
    std::vector<json> lines = json_lines(piped.out);
    std::vector<std::string> parts;
    for (const json& line : lines) parts.push_back(text_of(line["part"]));
    EXPECT_EQ(parts, c.parts);
    // The check of the parts does not stop the test, so the lines may be empty here, and back()
    // needs at least one.
    if (!c.error.empty() && !lines.empty()) {
      EXPECT_EQ(text_of(lines.back()["error"]["message"]), c.error);
      EXPECT_EQ(piped.err, "tessaron-inspect: -: " + c.error + "\n");
    }
  }
  auto behind = shell_in(drive, "head -c 369 /dev/zero | " + inspect +
                                    "user-options-source -");
  std::vector<json> record = json_lines(behind.out);
  ASSERT_EQ(record.size(), 1u);
  // For a single record the bytes behind it, 369 - 366 = 3, are a member of its own line. A start
  // list's source gives them a line of their own.
  EXPECT_EQ(record[0]["trailing"]["offset"].value, 366u);
  EXPECT_EQ(record[0]["trailing"]["size"].value, 3u);
  EXPECT_EQ(text_of(record[0]["trailing"]["value"]), "000000");
}

// The README's examples of tessaron-inspect, run as written on the sample
// drive, converted.
TEST(Inspect, TheReadmesExamplesRunAsWritten) {
  std::string source = TESSARON_SAMPLE_DRIVE;
  // Cuts "/sample/drive" off the end to reach the directory of the README, so the path given by
  // the build has to end in exactly that, without a slash behind it.
  source.resize(source.size() - std::string("/sample/drive").size());
  std::ifstream readme(source + "/README.md");
  ASSERT_TRUE(readme);
  std::vector<std::string> examples;
  bool section = false, block = false;
  for (std::string line; std::getline(readme, line);) {
    // Each heading of the second level decides anew whether the section is the wanted one. A
    // deeper heading does not match, as its third character is a # and not a blank, so subsections
    // stay inside.
    if (line.rfind("## ", 0) == 0) section = line == "## tessaron-inspect";
    if (!section) continue;
    // A fence opens or closes a block, with or without a language behind it. It is skipped itself,
    // so that it is not run as a command.
    if (line.rfind("```", 0) == 0) {
      block = !block;
      continue;
    }
    // Each line of a block is run as one command, so an example may not go on over a second line.
    // A remark set off by three blanks is cut; without one, find gives npos and the whole line
    // stays.
    if (block) examples.push_back(line.substr(0, line.find("   #")));
  }
  // If the heading were renamed, no example would be found and the loop would pass without running
  // anything.
  ASSERT_GE(examples.size(), 4u);
  temp_drive drive;
  converted_sample(drive);
  // Made here for the examples to use. A new one in the README that needs a further file must have
  // it made here as well.
  drive.make_dir("backup");
  std::filesystem::copy_file(drive.path("QVR/EZSTRTLT.LD4"),
                             drive.path("backup/list.bin"));
  const std::string directory = INSPECT.substr(0, INSPECT.rfind('/'));
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    if (example.find("jq") != std::string::npos &&
        access("/usr/bin/jq", X_OK) != 0)
      continue;
    // The directory of the built program goes first in the search path, because the examples call
    // it by its bare name. All of them run in the same drive one after another, so a later one can
    // use what an earlier one wrote.
    auto run = shell_in(drive, "PATH=" +
                                   quoted(directory) + ":$PATH; " + example);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // Shows that an example with a redirection really wrote its output; its status alone would not
  // tell that the file has something in it.
  EXPECT_FALSE(drive.read("records.json").empty());
}

}  // namespace
}  // namespace tessaron
