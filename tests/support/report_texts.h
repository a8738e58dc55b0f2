// The probe's report as the installer's pipe receives it (every line feed
// as CR LF, the marks as the byte 0xFE), and the report table, both read
// from tests/support/report_table.txt, which the DOSBox tests read too
// (tests/dos/expected.py). That file is written by hand, independently of
// the program's own texts, so that a wrong byte shows; the build puts its
// bytes into report_table.inc.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaron::testing {

// One drive of the report table: the third lines of the two version files
// (nullopt for a missing file, "<dir>" for a directory of its name), the
// report, the exit status, and whether the settings are converted.
struct report_case {
  std::string name;
  std::optional<std::string> primary, secondary;
  std::string out;
  int status = 0;
  bool converts = false;
};

struct report_table {
  std::map<std::string, std::string> texts;
  std::vector<report_case> cases;
};

namespace report_table_file {

inline constexpr char TEXT[] =
#include "tests/support/report_table.inc"
    ;

[[noreturn]] inline void bad(const std::string& line, const char* why) {
  std::fprintf(stderr, "tests/support/report_table.txt: %s: %s\n", why,
               line.c_str());
  std::abort();
}

// A line's tokens: a quoted string (its bytes, the escapes read), "|", or
// a word; |quoted| tells which tokens were quoted.
inline std::vector<std::string> tokens(const std::string& line,
                                       std::vector<bool>& quoted) {
  std::vector<std::string> out;
  quoted.clear();
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == ' ') {
      ++i;
    } else if (c == '|') {
      out.emplace_back("|");
      quoted.push_back(false);
      ++i;
    } else if (c == '"') {
      std::string text;
      for (++i;; ++i) {
        if (i >= line.size()) bad(line, "a quote not closed");
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          text += line[i];
          continue;
        }
        if (++i >= line.size()) bad(line, "a lone backslash");
        static constexpr char ESCAPED[] = "rn\\\"";
        static constexpr char MEANT[] = "\r\n\\\"";
        if (line[i] == 'x') {
          if (i + 2 >= line.size()) bad(line, "a short \\x");
          text += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
          i += 2;
          continue;
        }
        const char* escape = std::strchr(ESCAPED, line[i]);
        if (line[i] == 0 || escape == nullptr) bad(line, "an unknown escape");
        text += MEANT[escape - ESCAPED];
      }
      ++i;
      out.push_back(text);
      quoted.push_back(true);
    } else {
      std::size_t end = line.find_first_of(" |\"", i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      quoted.push_back(false);
      i = end;
    }
  }
  return out;
}

// Texts and names of texts joined, from |tokens|[first, last).
inline std::string joined(const report_table& table,
                          const std::vector<std::string>& tokens,
                          const std::vector<bool>& quoted, std::size_t first,
                          std::size_t last, const std::string& line) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (quoted[i]) {
      out += tokens[i];
      continue;
    }
    auto found = table.texts.find(tokens[i]);
    if (found == table.texts.end()) bad(line, "a text not defined above");
    out += found->second;
  }
  return out;
}

inline report_table read() {
  report_table table;
  std::vector<std::string> lines;
  std::string text = TEXT;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == ' ' && !lines.empty())
      lines.back() += line;
    else
      lines.push_back(line);
  }
  for (const std::string& line : lines) {
    std::vector<bool> quoted;
    std::vector<std::string> words = tokens(line, quoted);
    if (words.size() >= 2 && words[0] == "text" && !quoted[0] && !quoted[1]) {
      table.texts[words[1]] =
          joined(table, words, quoted, 2, words.size(), line);
      continue;
    }
    if (words.empty() || words[0] != "case" || quoted[0])
      bad(line, "neither a text nor a case");
    // The fields between the bars.
    std::vector<std::size_t> bars;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (words[i] == "|" && !quoted[i]) bars.push_back(i);
    if (bars.size() != 5) bad(line, "a case of other than six fields");
    report_case c;
    for (std::size_t i = 1; i < bars[0]; ++i)
      c.name += (i > 1 ? " " : "") + words[i];
    auto version_file = [&](std::size_t bar) -> std::optional<std::string> {
      if (bars[bar + 1] != bars[bar] + 2)
        bad(line, "a version file not one token");
      std::size_t i = bars[bar] + 1;
      if (quoted[i]) return words[i];
      if (words[i] == "-") return std::nullopt;
      if (words[i] == "<dir>") return words[i];
      bad(line, "a version file neither quoted, - nor <dir>");
    };
    c.primary = version_file(0);
    c.secondary = version_file(1);
    c.out = joined(table, words, quoted, bars[2] + 1, bars[3], line);
    if (bars[4] != bars[3] + 2 || words.size() != bars[4] + 2)
      bad(line, "a status or conversion not one word");
    c.status = std::stoi(words[bars[3] + 1]);
    const std::string& converts = words[bars[4] + 1];
    if (converts != "yes" && converts != "no")
      bad(line, "converts neither yes nor no");
    c.converts = converts == "yes";
    table.cases.push_back(c);
  }
  return table;
}

}  // namespace report_table_file

inline const report_table& the_report_table() {
  static const report_table table = report_table_file::read();
  return table;
}

inline const std::string& report_text(const char* name) {
  auto found = the_report_table().texts.find(name);
  if (found == the_report_table().texts.end())
    report_table_file::bad(name, "no such text");
  return found->second;
}

inline const std::string SEP = report_text("SEP");
inline const std::string HEAD = report_text("HEAD");
inline const std::string PLAIN = report_text("PLAIN");
inline const std::string WINDOWING = report_text("WINDOWING");
inline const std::string SLASH_2 = report_text("SLASH_2");
inline const std::string UNKNOWN = report_text("UNKNOWN");
inline const std::string NETWORK = report_text("NETWORK");
inline const std::string KEEP_2 = report_text("KEEP_2");
inline const std::string OVERWRITE_2 = report_text("OVERWRITE_2");
inline const std::string BLANK = report_text("BLANK");
inline const std::string PRIMARY_ERROR = report_text("PRIMARY_ERROR");
inline const std::string SECONDARY_ERROR = report_text("SECONDARY_ERROR");
inline const std::string OPTIONS_ERROR = report_text("OPTIONS_ERROR");
inline const std::string LIST_ERROR = report_text("LIST_ERROR");

}  // namespace tessaron::testing
