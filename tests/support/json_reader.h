// A small JSON reader for the tests, enough for what tessaron-inspect and
// tessaron-probe --json write: objects keep their members in order,
// numbers are whole and not negative, a string's \u escapes give code
// points, and its other characters must be valid UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tessaron::testing {

// Turns JSON text into a tree of values that tests can compare, and reports malformed text as a
// test failure instead of throwing for it. parse_json builds a reader over the text; read descends
// recursively, with one position shared by all the reading methods, and fills one json per value.
// The first failure moves that position to the end of the text, so the loops and callers still
// running finish without checking for it. The tree holds strings as code points, and utf8 encodes
// them again.
struct json {
  enum kind { null, boolean, number, string, array, object } type = null;
  bool flag = false;
  std::uint64_t value = 0;
  std::u32string text;
  std::vector<json> items;
  std::vector<std::pair<std::string, json>> members;

  // The string's characters in UTF-8.
  std::string utf8() const {
    std::string out;
    for (char32_t c : text) {
      if (c < 0x80) {
        out += char(c);
      } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // U+25A0 takes this branch: 0xE0 | 2, 0x80 | 0x16 and 0x80 | 0x20 give the bytes E2 96 A0.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  // The names of an object's members, in order: its shape.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& member : members) out.push_back(member.first);
    return out;
  }
  bool has(const std::string& key) const {
    for (const auto& member : members)
      if (member.first == key) return true;
    return false;
  }

  // With a duplicated name the first member wins. An absent name fails the test but still yields a
  // null value, so a chained lookup goes on; that value is static because a reference to it is
  // returned.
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
    // A value may be followed by spaces and line feeds alone; anything else, such as a second
    // value, is a failure.
    if (i_ != s_.size()) fail("text behind the document");
    return j;
  }
  bool failed() const { return failed_; }

 private:
  void fail(const char* what) {
    // Later failures are mostly consequences of the first, so just that one is reported, with its
    // position before the jump to the end.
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
      if (c < 0x20) fail("raw control byte");
      if (c >= 0x80) {
        out += read_utf8(c);
        continue;
      }
      if (c != '\\') {
        out += char32_t(c);
        continue;
      }
      char e = s_[i_++];
      const char* letters = "b\bf\fn\nr\rt\t";
      // The letters stand at even places, each followed by the character it means: n at 4, its
      // line feed at 5. The parity test rejects a raw control character after the backslash, and
      // the zero test keeps strchr from matching the terminator.
      const char* found = e != 0 ? std::strchr(letters, e) : nullptr;
      if (found != nullptr && (found - letters) % 2 == 0) {
        out += char32_t(found[1]);
      } else if (e == '"' || e == '\\' || e == '/') {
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
  // The rest of a UTF-8 sequence that begins with |c|, strictly: shortest
  // form, no surrogate, nothing above U+10FFFF.
  char32_t read_utf8(unsigned char c) {
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    char32_t code = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : c & 0x1F;
    if (more < 0 || c > 0xF4) fail("invalid UTF-8");
    for (int k = 0; k < more; ++k) {
      // At the end of the text the zero stands in for the byte and fails the continuation test
      // below.
      unsigned char b = i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : 0;
      if ((b & 0xC0) != 0x80) fail("invalid UTF-8");
      code = code << 6 | (b & 0x3F);
    }
    // E2 96 A0 gives 2, 0x96, then 0x25A0, above the least 0x800 for three bytes. C0 80 gives 0,
    // below 0x80, and is refused as overlong.
    char32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      fail("invalid UTF-8");
    return code;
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
      // Empty objects must be caught here, since the loop demands a member each time round; a
      // comma before the closing brace therefore fails.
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
      // Stops at the first non-digit and leaves it to the caller, so 1.5 reads as 1 and then fails
      // at the point.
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

  // Held by reference: the text must outlive the reader.
  const std::string& s_;
  std::size_t i_ = 0;
  bool failed_ = false;
};

inline json parse_json(const std::string& text) {
  json_reader reader(text);
  json j = reader.read_document();
  EXPECT_FALSE(reader.failed()) << text.substr(0, 2000);
  return j;
}

}  // namespace tessaron::testing
