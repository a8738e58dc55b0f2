// Every field that tessaron-inspect shows, as the layout tables of convert/
// declare it, stands in the manual page and in the Windows README.TXT with
// its key, offset, size and kind, under its file's kind, and nothing else
// stands there.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "inspect/inspect_options.h"

namespace tessaron::inspect {
namespace {

std::vector<std::string> lines_of(const std::string& relative) {
  std::ifstream in(std::string(TESSARON_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The field lines ("name offset size kind meaning") that follow the
// heading of |kind|: ".B KIND" and a line "(FILE ...)" in the manual page,
// "KIND (FILE ...)" in README.TXT.
std::vector<std::string> documented(const std::vector<std::string>& lines,
                                    const std::string& kind) {
  static const std::regex FIELD(
      R"(^\s*([a-z_0-9]+)\s+([0-9]+)\s+([0-9]+)\s+(text|words|byte|bytes)\s+\S.*$)");
  std::vector<std::string> found;
  std::size_t i = 0;
  auto heading = [&](std::size_t at) {
    return lines[at].rfind(kind + " (", 0) == 0 ||
           (lines[at] == ".B " + kind && at + 1 < lines.size() &&
            lines[at + 1].rfind("(", 0) == 0);
  };
  while (i < lines.size() && !heading(i)) ++i;
  if (i == lines.size()) return found;
  for (++i; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, FIELD)) {
      found.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str() + " " +
                      m[4].str());
    } else if (!found.empty()) {
      break;
    }
  }
  return found;
}

const char* kind_word(field_kind kind) {
  switch (kind) {
    case field_kind::text: return "text";
    case field_kind::words: return "words";
    case field_kind::byte: return "byte";
    case field_kind::bytes: return "bytes";
  }
  return "?";
}

TEST(DocumentedKeys, EveryFieldOfEveryKindWithItsPlace) {
  const std::vector<std::string> documents[] = {
      lines_of("doc/tessaron-inspect.1"), lines_of("packaging/README.TXT")};
  int kinds = 0;
  for (const conversion& c : CONVERSIONS) {
    for (auto [path, file] : {std::pair{c.source_path, &c.source},
                              std::pair{c.target_path, &c.target}}) {
      std::string kind = kind_name(kind_of_name(path));
      SCOPED_TRACE(kind);
      std::vector<std::string> expected;
      for (const layout* l : {&file->header, &file->record})
        for (std::size_t i = 0; i < l->count; ++i) {
          const named_field& f = l->fields[i];
          expected.push_back(std::string(f.name) + " " +
                             std::to_string(f.at.offset) + " " +
                             std::to_string(f.at.size) + " " + kind_word(f.kind));
        }
      for (const auto& document : documents) EXPECT_EQ(documented(document, kind), expected);
      ++kinds;
    }
  }
  EXPECT_EQ(kinds, 4);
}

}  // namespace
}  // namespace tessaron::inspect
