// The built tessaron-inspect, end to end: the sample drive's four files
// against a text written out by hand, --json read back and checked field by
// field against the files' bytes, and files that are no record files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using testing::pattern;
using testing::run_in;
using testing::temp_drive;

const std::string PROBE = TESSARON_PROBE_BINARY;
const std::string INSPECT = TESSARON_INSPECT_BINARY;

// The sample drive, converted by the probe.
void converted_sample(const temp_drive& drive) {
  std::filesystem::copy(TESSARON_SAMPLE_DRIVE, drive.root(),
                        std::filesystem::copy_options::recursive);
  ASSERT_EQ(run_in(drive, PROBE).status, 2);
}

const char* const SAMPLE_TEXT =
    R"(QVR/LBL5.LD4: user-options-source, 384 bytes
  options_block     169   39  01 00 01 01 00 02 00 00 50 00 19 00 01 00 00 00 09 00 00 00 01 01 00 00 03 00 07 00 00 00 0f 00 01 00 00 00 00 04 00
  option_word_1     208    2  258
  option_word_2     212    2  772
  option_byte       274    1  5
  option_words_4    275    8  6 7 8 9
  path_text         283   65  "C:\\TESS\\DATA\\"
  option_words_7    352   14  10 11 12 13 14 15 16
  18 bytes behind the record, from offset 366, are not read by the conversion
QVR/EZUSEROP.LD4: user-options, 221 bytes
  options_block       0   39  01 00 01 01 00 02 00 00 50 00 19 00 01 00 00 00 09 00 00 00 01 01 00 00 03 00 07 00 00 00 0f 00 01 00 00 00 00 04 00
  option_word_1      39    2  258
  option_word_2      41    2  772
  option_byte        43    1  5
  option_words_7     44   14  10 11 12 13 14 15 16
  name_text          58   21  "Unnamed"
  macro_dir          79   65  "C:\\QVR\\MACROS\\"
  option_words_4    144    8  6 7 8 9
  path_text         152   65  "C:\\TESS\\DATA\\"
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
  path_field         38   65  "C:\\TESS\\LETTERS"
  tail_text         103    4  "LTR"
entry 2 at 112, 107 bytes
  entry_text          0   31  "Budget 2027"
  code_a             31    3  "SS"
  code_b             34    3  "02"
  entry_byte         37    1  2
  path_field         38   65  "C:\\TESS\\BUDGET"
  tail_text         103    4  "BGT"
entry 3 at 219, 107 bytes
  entry_text          0   31  "Addresses"
  code_a             31    3  "DB"
  code_b             34    3  "03"
  entry_byte         37    1  0
  path_field         38   65  "C:\\TESS\\ADDRESS"
  tail_text         103    4  "ADR"
QVR/EZSTRTLT.LD4: start-list, 740 bytes
header at 0, 5 bytes
  header              0    5  03 00 01 00 00
entry 1 at 5, 245 bytes
  entry_text          0   31  "Letters"
  code_a             31    3  "WP"
  code_b             34    3  "01"
  entry_byte         37    1  1
  path_field         38   65  "C:\\TESS\\LETTERS"
  tail_text         103    4  "LTR"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
entry 2 at 250, 245 bytes
  entry_text          0   31  "Budget 2027"
  code_a             31    3  "SS"
  code_b             34    3  "02"
  entry_byte         37    1  2
  path_field         38   65  "C:\\TESS\\BUDGET"
  tail_text         103    4  "BGT"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
entry 3 at 495, 245 bytes
  entry_text          0   31  "Addresses"
  code_a             31    3  "DB"
  code_b             34    3  "03"
  entry_byte         37    1  0
  path_field         38   65  "C:\\TESS\\ADDRESS"
  tail_text         103    4  "ADR"
  extra_text        107  128  ""
  entry_word        235    2  1
  window_box        237    8  0 0 23 79
)";

TEST(Inspect, TheSampleDrivesFourFiles) {
  temp_drive drive;
  converted_sample(drive);
  auto run = run_in(drive, INSPECT, false,
                    {"QVR/LBL5.LD4", "QVR/EZUSEROP.LD4", "QVR/STRTLIST.LD4",
                     "QVR/EZSTRTLT.LD4"});
  EXPECT_EQ(run.out, SAMPLE_TEXT);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Inspect, TextsAreEscapedAndATrailingPieceIsSaid) {
  temp_drive drive;
  drive.make_dir("QVR");
  // One entry of awkward bytes, then a piece of 3 bytes.
  std::string entry = "a\"b\\c\x01\xFE" + std::string(24, 'x') + "ABC" +
                      "X\0Y"s + "\x7F" + std::string(65, 'p') + "TAIL";
  ASSERT_EQ(entry.size(), 107u);
  drive.write("QVR/StrtList.ld4", "\0\xFF\x10\x20\x30"s + entry + "end");
  auto run = run_in(drive, INSPECT, false, {"QVR/StrtList.ld4"});
  EXPECT_EQ(run.out,
            "QVR/StrtList.ld4: start-list-source, 115 bytes\n"
            "header at 0, 5 bytes\n"
            "  header              0    5  00 ff 10 20 30\n"
            "entry 1 at 5, 107 bytes\n"
            "  entry_text          0   31  "
            "\"a\\\"b\\\\c\\x01\\xfexxxxxxxxxxxxxxxxxxxxxxxx\" (no terminator)\n"
            "  code_a             31    3  \"ABC\" (no terminator)\n"
            "  code_b             34    3  \"X\"\n"
            "  entry_byte         37    1  127\n"
            "  path_field         38   65  \"" + std::string(65, 'p') +
                "\" (no terminator)\n"
            "  tail_text         103    4  \"TAIL\" (no terminator)\n"
            "trailing piece at 112, 3 bytes: no entry, the conversion drops it\n"
            "  65 6e 64\n");
  EXPECT_EQ(run.status, 0);
}

// A small JSON reader, enough for what tessaron-inspect writes.
struct json {
  enum kind { null, boolean, number, string, array, object } type = null;
  bool flag = false;
  std::uint64_t value = 0;
  std::u32string text;
  std::vector<json> items;
  std::vector<std::pair<std::string, json>> members;

  const json& operator[](const std::string& key) const {
    for (const auto& [name, member] : members)
      if (name == key) return member;
    static const json missing;
    ADD_FAILURE() << "no member " << key;
    return missing;
  }
};

class json_reader {
 public:
  explicit json_reader(const std::string& text) : s_(text) {}

  json read_document() {
    json j = read();
    skip();
    if (i_ != s_.size()) fail("text behind the document");
    return j;
  }
  bool failed() const { return failed_; }

 private:
  void fail(const char* what) {
    if (!failed_) ADD_FAILURE() << "JSON: " << what << " at " << i_;
    failed_ = true;
    i_ = s_.size();
  }
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n')) ++i_;
  }
  bool take(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character");
  }
  std::u32string read_string() {
    std::u32string out;
    expect('"');
    while (i_ < s_.size() && s_[i_] != '"') {
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c < 0x20 || c >= 0x80) fail("raw control or non-ASCII byte");
      if (c != '\\') {
        out += char32_t(c);
        continue;
      }
      char e = s_[i_++];
      if (e == '"' || e == '\\' || e == '/') {
        out += char32_t(e);
      } else if (e == 'u') {
        out += char32_t(std::stoul(s_.substr(i_, 4), nullptr, 16));
        i_ += 4;
      } else {
        fail("unknown escape");
      }
    }
    expect('"');
    return out;
  }
  json read() {
    json j;
    skip();
    if (i_ >= s_.size()) {
      fail("end of text");
      return j;
    }
    char c = s_[i_];
    if (c == '{') {
      j.type = json::object;
      ++i_;
      if (take('}')) return j;
      do {
        std::u32string key = read_string();
        expect(':');
        j.members.emplace_back(std::string(key.begin(), key.end()), read());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      j.type = json::array;
      ++i_;
      if (take(']')) return j;
      do j.items.push_back(read());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      j.type = json::string;
      j.text = read_string();
    } else if (c >= '0' && c <= '9') {
      j.type = json::number;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
        j.value = j.value * 10 + unsigned(s_[i_++] - '0');
    } else if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
      j.type = json::boolean;
      j.flag = s_[i_] == 't';
      i_ += j.flag ? 4 : 5;
    } else if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
    } else {
      fail("no value");
    }
    return j;
  }

  const std::string& s_;
  std::size_t i_ = 0;
  bool failed_ = false;
};

json parse_json(const std::string& text) {
  json_reader reader(text);
  json j = reader.read_document();
  EXPECT_FALSE(reader.failed()) << text.substr(0, 2000);
  return j;
}

std::string hex(const std::string& bytes) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

// The layouts as a person reads them off the record descriptions: name,
// offset, size and kind of each field, in order.
struct expected_field {
  const char* name;
  std::size_t offset, size;
  const char* kind;
};
const std::vector<expected_field> SOURCE_OPTIONS = {
    {"options_block", 169, 39, "bytes"}, {"option_word_1", 208, 2, "words"},
    {"option_word_2", 212, 2, "words"},  {"option_byte", 274, 1, "byte"},
    {"option_words_4", 275, 8, "words"}, {"path_text", 283, 65, "text"},
    {"option_words_7", 352, 14, "words"}};
const std::vector<expected_field> OPTIONS = {
    {"options_block", 0, 39, "bytes"},    {"option_word_1", 39, 2, "words"},
    {"option_word_2", 41, 2, "words"},    {"option_byte", 43, 1, "byte"},
    {"option_words_7", 44, 14, "words"},  {"name_text", 58, 21, "text"},
    {"macro_dir", 79, 65, "text"},        {"option_words_4", 144, 8, "words"},
    {"path_text", 152, 65, "text"},       {"trailer_word_1", 217, 2, "words"},
    {"trailer_word_2", 219, 2, "words"}};
const std::vector<expected_field> HEADER = {{"header", 0, 5, "bytes"}};
const std::vector<expected_field> SOURCE_ENTRY = {
    {"entry_text", 0, 31, "text"}, {"code_a", 31, 3, "text"},
    {"code_b", 34, 3, "text"},     {"entry_byte", 37, 1, "byte"},
    {"path_field", 38, 65, "text"}, {"tail_text", 103, 4, "text"}};
std::vector<expected_field> entry_fields() {
  auto fields = SOURCE_ENTRY;
  fields.push_back({"extra_text", 107, 128, "text"});
  fields.push_back({"entry_word", 235, 2, "words"});
  fields.push_back({"window_box", 237, 8, "words"});
  return fields;
}
const std::vector<expected_field> ENTRY = entry_fields();

// Checks a "fields" object against |record|, the bytes of one record.
void check_fields(const json& fields, const std::string& record,
                  const std::vector<expected_field>& layout) {
  ASSERT_EQ(fields.type, json::object);
  ASSERT_EQ(fields.members.size(), layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const expected_field& e = layout[i];
    SCOPED_TRACE(e.name);
    const auto& [name, f] = fields.members[i];
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(f["offset"].value, e.offset);
    EXPECT_EQ(f["size"].value, e.size);
    const json& kind = f["kind"];
    EXPECT_EQ(std::string(kind.text.begin(), kind.text.end()), e.kind);
    std::string bytes = record.substr(e.offset, e.size);
    const json& v = f["value"];
    std::string k = e.kind;
    if (k == "bytes") {
      EXPECT_EQ(std::string(v.text.begin(), v.text.end()), hex(bytes));
    } else if (k == "byte") {
      EXPECT_EQ(v.value, static_cast<unsigned char>(bytes[0]));
    } else if (k == "words") {
      std::vector<std::uint64_t> words, got;
      for (std::size_t w = 0; w < bytes.size(); w += 2)
        words.push_back(static_cast<unsigned char>(bytes[w]) |
                        static_cast<unsigned char>(bytes[w + 1]) << 8);
      if (v.type == json::number) {
        got.push_back(v.value);
        EXPECT_EQ(words.size(), 1u);
      }
      for (const json& item : v.items) got.push_back(item.value);
      EXPECT_EQ(got, words);
    } else {
      std::size_t zero = bytes.find('\0');
      std::string text = bytes.substr(0, zero);
      std::u32string expected(text.begin(), text.end());
      for (auto& c : expected) c = char32_t(static_cast<unsigned char>(c));
      EXPECT_EQ(v.text, expected);
      EXPECT_EQ(f["terminated"].flag, zero != std::string::npos);
    }
  }
}

TEST(Inspect, JsonReadBackMatchesTheBytes) {
  temp_drive drive;
  // Pattern bytes: no zero byte (texts without terminator), quotes,
  // backslashes, control and high bytes; a start list with a trailing piece.
  drive.make_dir("QVR");
  drive.write("QVR/asver.ld4", testing::version_file("1"));
  drive.write("QVR/LBL5.LD4", pattern(400, 3));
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
  ASSERT_EQ(all.items.size(), 4u);

  const char* kinds[] = {"user-options-source", "user-options",
                         "start-list-source", "start-list"};
  for (std::size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(names[n]);
    const json& file = all.items[n];
    std::string bytes = drive.read(names[n]);
    EXPECT_EQ(file["file"].text, std::u32string(names[n].begin(), names[n].end()));
    EXPECT_EQ(file["as"].text, std::u32string(kinds[n], kinds[n] + std::strlen(kinds[n])));
    EXPECT_EQ(file["size"].value, bytes.size());
    if (n == 0) {
      check_fields(file["fields"], bytes, SOURCE_OPTIONS);
      EXPECT_EQ(file["unread"]["offset"].value, 366u);
      EXPECT_EQ(file["unread"]["size"].value, 34u);
    } else if (n == 1) {
      check_fields(file["fields"], bytes, OPTIONS);
    } else {
      bool source = n == 2;
      std::size_t size = source ? 107 : 245;
      check_fields(file["header"], bytes, HEADER);
      const json& entries = file["entries"];
      ASSERT_EQ(entries.items.size(), 3u);
      EXPECT_EQ(file["entry_count"].value, 3u);
      for (std::size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE("entry " + std::to_string(e + 1));
        EXPECT_EQ(entries.items[e]["offset"].value, 5 + e * size);
        check_fields(entries.items[e]["fields"], bytes.substr(5 + e * size, size),
                     source ? SOURCE_ENTRY : ENTRY);
      }
      const json& trailing = file["trailing"];
      if (source) {
        EXPECT_EQ(trailing["offset"].value, 5 + 3 * 107u);
        EXPECT_EQ(trailing["size"].value, 50u);
        std::string piece = hex(bytes.substr(5 + 3 * 107));
        EXPECT_EQ(trailing["value"].text, std::u32string(piece.begin(), piece.end()));
      } else {
        EXPECT_EQ(trailing.type, json::null);
      }
    }
  }
}

TEST(Inspect, FilesThatAreNoRecordFiles) {
  struct {
    const char* name;
    const char* file;  // the argument
    std::function<void(const temp_drive&)> make;
    std::string message;  // behind "tessaron-inspect: FILE: "
  } cases[] = {
      {"a user-options record one byte short", "EZUSEROP.LD4",
       [](auto& d) { d.write("EZUSEROP.LD4", std::string(220, 'x')); },
       "wrong size: 220 bytes; the windowing edition's user options have 221 bytes"},
      {"a user-options record one byte long", "ezuserop.ld4",
       [](auto& d) { d.write("ezuserop.ld4", std::string(222, 'x')); },
       "wrong size: 222 bytes; the windowing edition's user options have 221 bytes"},
      {"an empty user-options record", "EZUSEROP.LD4",
       [](auto& d) { d.write("EZUSEROP.LD4", ""); },
       "wrong size: 0 bytes; the windowing edition's user options have 221 bytes"},
      {"a short user-options source", "LBL5.LD4",
       [](auto& d) { d.write("LBL5.LD4", std::string(365, 'x')); },
       "wrong size: 365 bytes; user options of the plain edition have at least "
       "366 bytes"},
      {"an empty user-options source", "LBL5.LD4",
       [](auto& d) { d.write("LBL5.LD4", ""); },
       "wrong size: 0 bytes; user options of the plain edition have at least "
       "366 bytes"},
      {"a start-list source shorter than its header", "STRTLIST.LD4",
       [](auto& d) { d.write("STRTLIST.LD4", "abcd"); },
       "wrong size: 4 bytes; a start list has a 5-byte header"},
      {"an empty start-list source", "STRTLIST.LD4",
       [](auto& d) { d.write("STRTLIST.LD4", ""); },
       "wrong size: 0 bytes; a start list has a 5-byte header"},
      {"a start list with a piece of an entry", "EZSTRTLT.LD4",
       [](auto& d) { d.write("EZSTRTLT.LD4", std::string(5 + 245 + 244, 'x')); },
       "wrong size: 494 bytes; the windowing edition's start list has a 5-byte "
       "header and 245-byte entries"},
      {"an empty start list", "EZSTRTLT.LD4",
       [](auto& d) { d.write("EZSTRTLT.LD4", ""); },
       "wrong size: 0 bytes; the windowing edition's start list has a 5-byte "
       "header and 245-byte entries"},
      {"a directory", "EZUSEROP.LD4", [](auto& d) { d.make_dir("EZUSEROP.LD4"); },
       "cannot open: a directory, not a regular file"},
      {"a FIFO", "STRTLIST.LD4",
       [](auto& d) { mkfifo(d.path("STRTLIST.LD4").c_str(), 0644); },
       "cannot open: not a regular file"},
      {"a missing file", "EZSTRTLT.LD4", [](auto&) {},
       "cannot open: No such file or directory"},
      {"a name of no known kind", "notes.txt",
       [](auto& d) { d.write("notes.txt", "hello"); },
       "cannot tell the kind: name it with --as "
       "user-options-source|user-options|start-list-source|start-list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool json_output : {false, true}) {
      temp_drive drive;
      c.make(drive);
      std::vector<std::string> args;
      if (json_output) args.push_back("--json");
      args.push_back(c.file);
      auto run = run_in(drive, INSPECT, false, args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, json_output ? "[\n]\n" : "");
      EXPECT_EQ(run.err, "tessaron-inspect: "s + c.file + ": " + c.message + "\n");
    }
  }
}

TEST(Inspect, ABadFileAmongGoodOnes) {
  temp_drive drive;
  converted_sample(drive);
  drive.write("EZUSEROP.LD4", "short");
  auto run = run_in(drive, INSPECT, false,
                    {"--json", "QVR/EZUSEROP.LD4", "EZUSEROP.LD4",
                     "QVR/EZSTRTLT.LD4"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tessaron-inspect: EZUSEROP.LD4: wrong size: 5 bytes; the windowing "
            "edition's user options have 221 bytes\n");
  json all = parse_json(run.out);
  ASSERT_EQ(all.items.size(), 2u);
  check_fields(all.items[0]["fields"], drive.read("QVR/EZUSEROP.LD4"), OPTIONS);
  EXPECT_EQ(all.items[1]["entries"].items.size(), 3u);
}

TEST(Inspect, AsOverridesTheName) {
  temp_drive drive;
  converted_sample(drive);
  std::filesystem::copy_file(drive.path("QVR/EZUSEROP.LD4"),
                             drive.path("backup.bin"));
  auto by_name = run_in(drive, INSPECT, false, {"QVR/EZUSEROP.LD4"});
  auto by_as = run_in(drive, INSPECT, false, {"--as", "user-options", "backup.bin"});
  EXPECT_EQ(by_as.status, 0);
  EXPECT_EQ(by_as.out.substr(by_as.out.find('\n')),
            by_name.out.substr(by_name.out.find('\n')));
  EXPECT_EQ(by_as.out.substr(0, by_as.out.find('\n')),
            "backup.bin: user-options, 221 bytes");
  // Read as the other kind, the file has the wrong size.
  auto wrong = run_in(drive, INSPECT, false,
                      {"--as", "start-list", "QVR/EZUSEROP.LD4"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
}

TEST(Inspect, HelpVersionAndUsageErrors) {
  temp_drive drive;
  auto help = run_in(drive, INSPECT, false, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tessaron-inspect [OPTION]... FILE...\n", 0), 0u);
  auto version = run_in(drive, INSPECT, false, {"--version"});
  EXPECT_EQ(version.out.rfind("tessaron-inspect 1.0.0\nCopyright ", 0), 0u);
  EXPECT_EQ(version.status, 0);
  auto none = run_in(drive, INSPECT);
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

}  // namespace
}  // namespace tessaron
