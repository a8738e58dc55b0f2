// Reading -v's standard error in tests: the lines of failures alone, without
// the lines that name what a run changed ("FILE: created, 221 bytes",
// "FILE: replaced, ...", "removed a leftover: FILE"), and the lines of a run
// in the drive's root as a run through -C DIR names them.
#pragma once

#include <string>

namespace tessaron::testing {

inline bool is_change_line(const std::string& line) {
  auto ends_with_bytes = [&](const char* word) {
    std::size_t at = line.rfind(word);
    return at != std::string::npos &&
           line.size() >= 6 && line.compare(line.size() - 6, 6, " bytes") == 0;
  };
  return line.find(": removed a leftover: ") != std::string::npos ||
         line.find(": unchanged: ") != std::string::npos ||
         line.find(": kept: the replaced target") != std::string::npos ||
         line.find(": left as it is: ") != std::string::npos ||
         ends_with_bytes(": created, ") || ends_with_bytes(": replaced, ");
}

inline std::string failure_lines(const std::string& err) {
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(start, end - start);
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
      bare.pop_back();
    if (!is_change_line(bare)) kept += line;
    start = end;
  }
  return kept;
}

// Each name behind "tessaron-probe: " (and behind "removed a leftover: ")
// given behind |directory| and a slash.
inline std::string with_directory(const std::string& err,
                                  const std::string& directory) {
  std::string out;
  const std::string head = "tessaron-probe: ";
  const std::string removed = "removed a leftover: ";
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(start, end - start);
    if (line.compare(0, head.size(), head) == 0) {
      std::size_t at = head.size();
      if (line.compare(at, removed.size(), removed) == 0) at += removed.size();
      line.insert(at, directory + "/");
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace tessaron::testing
