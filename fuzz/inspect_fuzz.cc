// Any bytes as each kind of file that tessaron-inspect knows, in each form,
// as a file and as a pipe on standard input: nothing it does to memory is
// wrong (the sanitizers), the JSON is valid JSON (one object, or one object
// a line), and the text ends with a whole line.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inspect/inspect.h"
#include "inspect/inspect_options.h"
#include "platform/diagnostic.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A strict reader of the JSON that tessaron-inspect writes: false on any
// fault of syntax.
struct validator {
  const std::string& s;
  std::size_t i = 0;
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n')) ++i;
  }
  bool literal(const char* word) {
    std::size_t n = std::string(word).size();
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  bool string() {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++i;
        if (i >= s.size()) return false;
        if (s[i] == 'u') {
          if (i + 4 >= s.size()) return false;
          for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
          i += 4;
        } else if (std::string("\"\\/bfnrt").find(s[i]) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool value() {
    space();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      ++i;
      space();
      if (i < s.size() && s[i] == close) {
        ++i;
        return true;
      }
      for (;;) {
        if (c == '{') {
          space();
          if (!string()) return false;
          space();
          if (i >= s.size() || s[i++] != ':') return false;
        }
        if (!value()) return false;
        space();
        if (i >= s.size()) return false;
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != close) return false;
        return true;
      }
    }
    if (c == '"') return string();
    if (c >= '0' && c <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return true;
    }
    return literal("true") || literal("false") || literal("null");
  }
};

bool one_value(const std::string& text) {
  validator v{text};
  if (!v.value()) return false;
  v.space();
  return v.i == text.size();
}

int output = -1;
std::string file_path;

std::string take_output() {
  std::string text;
  off_t size = lseek(output, 0, SEEK_END);
  text.resize(std::size_t(size));
  check(pread(output, text.data(), text.size(), 0) == size);
  check(ftruncate(output, 0) == 0);
  lseek(output, 0, SEEK_SET);
  return text;
}

void check_output(const std::string& text, tessaron::inspect::output_form form) {
  using tessaron::inspect::output_form;
  if (form == output_form::text) {
    check(text.empty() || text.back() == '\n');
    return;
  }
  if (form == output_form::json) {
    // Every object but the first of the run has a comma before it.
    std::string object = text.rfind(",\n", 0) == 0 ? text.substr(2) : text;
    check(one_value(object));
    return;
  }
  check(!text.empty() && text.back() == '\n');
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    check(one_value(text.substr(at, end - at)));
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Standard output into memory, read back after each run; each failure's
  // line on standard error is not wanted.
  output = memfd_create("inspect-output", 0);
  check(output >= 0 && dup2(output, STDOUT_FILENO) == STDOUT_FILENO);
  char name[] = "/tmp/inspect-fuzz-XXXXXX";
  int fd = mkstemp(name);
  check(fd >= 0);
  close(fd);
  file_path = name;
  tessaron::set_program_name("tessaron-inspect");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaron::inspect;
  int fd = open(file_path.c_str(), O_WRONLY | O_TRUNC);
  check(fd >= 0 && write(fd, data, size) == ssize_t(size));
  close(fd);
  for (record_kind kind :
       {record_kind::user_options_source, record_kind::user_options,
        record_kind::start_list_source, record_kind::start_list,
        record_kind::version_file}) {
    for (output_form form :
         {output_form::text, output_form::json, output_form::json_lines}) {
      inspect_file(file_path.c_str(), kind, form, true);
      check_output(take_output(), form);
      // The same bytes as a pipe on standard input.
      int ends[2];
      check(pipe(ends) == 0);
      check(size <= 65536 && write(ends[1], data, size) == ssize_t(size));
      close(ends[1]);
      int saved = dup(STDIN_FILENO);
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]);
      inspect_file("-", kind, form, true);
      dup2(saved, STDIN_FILENO);
      close(saved);
      check_output(take_output(), form);
    }
  }
  return 0;
}
