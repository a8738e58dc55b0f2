// tessaron-inspect's command line and the kinds it knows by a file's name.
#include "inspect/inspect_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"

namespace tessaron::inspect {
namespace {

// Covers each separator, mixed case, a bare drive prefix, and names that only begin like a known
// one.
TEST(InspectOptions, KindsByName) {
  struct {
    const char* path;
    record_kind kind;
  } cases[] = {
      {"QVR/LBL5.LD4", record_kind::user_options_source},
      {"lbl5.ld4", record_kind::user_options_source},
      {"D:\\QVR\\EzUserOp.Ld4", record_kind::user_options},
      {"/mnt/c/qvr/strtlist.LD4", record_kind::start_list_source},
      {"C:EZSTRTLT.LD4", record_kind::start_list},
      {"QVR/EZSTRTLT.LD4.bak", record_kind::unknown},
      {"QVR/asver.ld4", record_kind::version_file},
      {"C:\\QVR\\OS2VER.LD4", record_kind::version_file},
      {"QVR/asver.ld4.old", record_kind::unknown},
      {"EZSTRTLT.LD4/", record_kind::unknown},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the trace is what tells which path failed.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kind_of_name(c.path), c.kind);
  }
}

TEST(InspectOptions, CommandLines) {
  constexpr output_form TEXT = output_form::text;
  constexpr output_form JSON = output_form::json;
  constexpr output_form LINES = output_form::json_lines;
  struct {
    std::vector<const char*> args;
    parse_result result;
    record_kind as;
    output_form form;
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {{"a", "b"}, parse_result::run, record_kind::unknown, TEXT, {"a", "b"}, ""},
      {{"--json", "a"}, parse_result::run, record_kind::unknown, JSON, {"a"}, ""},
      {{"--as", "start-list", "x"}, parse_result::run, record_kind::start_list,
       TEXT, {"x"}, ""},
      {{"x", "--as=user-options-source"}, parse_result::run,
       record_kind::user_options_source, TEXT, {"x"}, ""},
      {{"--", "--json", "-"}, parse_result::run, record_kind::unknown, TEXT,
       {"--json", "-"}, ""},
      {{"--help", "--bogus"}, parse_result::help, record_kind::unknown, TEXT,
       {}, ""},
      {{"--version"}, parse_result::version, record_kind::unknown, TEXT, {}, ""},
      {{}, parse_result::usage_error, record_kind::unknown, TEXT, {},
       "no FILE given"},
      {{"--json"}, parse_result::usage_error, record_kind::unknown, JSON, {},
       "no FILE given"},
      {{"--as"}, parse_result::usage_error, record_kind::unknown, TEXT, {},
       "option needs a value: '--as'"},
      {{"--as", "list", "x"}, parse_result::usage_error, record_kind::unknown,
       TEXT, {}, "unknown kind for --as: 'list'"},
      {{"-x", "a"}, parse_result::usage_error, record_kind::unknown, TEXT, {},
       "unknown option '-x'"},
      // Long options by any unique prefix, as the probe takes them.
      {{"--json", "--a", "start-list", "x"}, parse_result::run,
       record_kind::start_list, JSON, {"x"}, ""},
      {{"--json-l", "--as=user-options", "x"}, parse_result::run,
       record_kind::user_options, LINES, {"x"}, ""},
      {{"--js", "x"}, parse_result::usage_error, record_kind::unknown, TEXT,
       {}, "option '--js' is ambiguous: --json, --json-lines"},
      {{"--as", "version-file", "x"}, parse_result::run,
       record_kind::version_file, TEXT, {"x"}, ""},
      {{"--v"}, parse_result::version, record_kind::unknown, TEXT, {}, ""},
      {{"--he"}, parse_result::help, record_kind::unknown, TEXT, {}, ""},
      {{"--jsonl", "x"}, parse_result::usage_error, record_kind::unknown,
       TEXT, {}, "unknown option '--jsonl'"},
      {{"--json=1", "x"}, parse_result::usage_error, record_kind::unknown,
       TEXT, {}, "option takes no value: '--json=1'"},
#if TESSARON_DOS_LIKE
      {{"a", "/?"}, parse_result::help, record_kind::unknown, TEXT, {}, ""},
      // The long options as /NAME, in either case, as the probe takes them;
      // any other slash is a file's.
      {{"/JSON", "a"}, parse_result::run, record_kind::unknown, JSON, {"a"}, ""},
      {{"/json-lines", "/AS:start-list", "x"}, parse_result::run,
       record_kind::start_list, LINES, {"x"}, ""},
      {{"/As", "user-options", "x"}, parse_result::run,
       record_kind::user_options, TEXT, {"x"}, ""},
      {{"/N", "/QVR/EZUSEROP.LD4", "/js", "/json-"}, parse_result::run,
       record_kind::unknown, TEXT, {"/N", "/QVR/EZUSEROP.LD4", "/js", "/json-"},
       ""},
      {{"--", "/JSON"}, parse_result::run, record_kind::unknown, TEXT,
       {"/JSON"}, ""},
      {{"/JSON:1", "x"}, parse_result::usage_error, record_kind::unknown, TEXT,
       {}, "option takes no value: '/JSON:1'"},
      {{"a", "/h"}, parse_result::help, record_kind::unknown, TEXT, {}, ""},
      {{"a", "-?"}, parse_result::help, record_kind::unknown, TEXT, {}, ""},
      {{"a", "/HELP"}, parse_result::help, record_kind::unknown, TEXT, {}, ""},
      {{"/Version"}, parse_result::version, record_kind::unknown, TEXT, {}, ""},
#else
      {{"/JSON", "/h"}, parse_result::run, record_kind::unknown, TEXT,
       {"/JSON", "/h"}, ""},
      {{"a", "/?"}, parse_result::run, record_kind::unknown, TEXT, {"a", "/?"},
       ""},
#endif
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    SCOPED_TRACE(line);
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "tessaron-inspect");
    inspect_options options;
    char message[USAGE_MESSAGE_SIZE];
    EXPECT_EQ(parse_options(int(args.size()), args.data(), options, message),
              c.result);
    EXPECT_STREQ(message, c.message);
    if (c.result != parse_result::run) continue;
    EXPECT_EQ(options.as, c.as);
    EXPECT_EQ(options.form, c.form);
    std::vector<std::string> files(options.files,
                                   options.files + options.file_count);
    EXPECT_EQ(files, c.files);
  }
}

}  // namespace
}  // namespace tessaron::inspect
