// A small JSON reader for the tests, enough for what tessaron-inspect
// writes: objects keep their members in order, numbers are whole and not
// negative, and a string's \u escapes give code points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaron::testing {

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

inline json parse_json(const std::string& text) {
  json_reader reader(text);
  json j = reader.read_document();
  EXPECT_FALSE(reader.failed()) << text.substr(0, 2000);
  return j;
}

}  // namespace tessaron::testing
