// The probe's command line, read in process: every option alone and
// together, and each kind of usage error with its message.
#include "probe/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"

namespace tessaron {
namespace {

// What one command line gave, gathered so that a test can look at the status, the options and the
// message side by side.
struct parsed {
  parse_result result;
  // Begins with the defaults of probe_options, so a field that no argument sets is compared as
  // nullptr, -1 or false.
  probe_options options;
  std::string message;
};

// Takes the list by value because it puts the program's name in front: the tables' own lists are
// const and keep only the arguments proper. With {"-n"} the parser gets argc 2 and the option at
// argv[1].
parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tessaron-probe");
  parsed out;
  char message[USAGE_MESSAGE_SIZE];
  // Unlike the argv of main, this array has no null pointer behind its last element, so the parser
  // has to stop by argc. The elements point to string literals, which outlive the vector, so a
  // directory pointing into one of them is still good after the return.
  out.result = parse_options(int(args.size()), args.data(), out.options,
                             message);
  // The buffer starts out uninitialized and is copied whatever the result was, so parse_options
  // must leave a terminated string in it on success too.
  out.message = message;
  return out;
}

TEST(ProbeOptions, AcceptedCommandLines) {
  struct {
    // Reading left to right shows in the results: "-n --help --bogus" gives help with dry_run
    // already true, and the unknown option behind it does no harm. In "-vnCdos" the letters v and
    // n are switches, then C takes the rest, "dos", as its value. "-C -n" takes "-n" as the
    // directory and leaves dry_run false.
    std::vector<const char*> args;
    parse_result result;
    const char* directory;
    // Counted from 0 for A in either case, with one colon allowed behind the letter: "d:" gives 3
    // and "z" gives 25. It stays -1 where no letter was given.
    int letter;
    bool dry_run, verbose;
  } cases[] = {
      {{}, parse_result::run, nullptr, -1, false, false},
      {{"-C", "dos"}, parse_result::run, "dos", -1, false, false},
      {{"-Cdos"}, parse_result::run, "dos", -1, false, false},
      {{"--directory=dos"}, parse_result::run, "dos", -1, false, false},
      {{"-C", "-n"}, parse_result::run, "-n", -1, false, false},  // a value
      {{"--letter", "D"}, parse_result::run, nullptr, 3, false, false},
      {{"--letter=z"}, parse_result::run, nullptr, 25, false, false},
      {{"--letter", "a"}, parse_result::run, nullptr, 0, false, false},
      {{"--letter", "d:"}, parse_result::run, nullptr, 3, false, false},
      {{"--letter=C:"}, parse_result::run, nullptr, 2, false, false},
      {{"-n"}, parse_result::run, nullptr, -1, true, false},
      {{"--dry-run"}, parse_result::run, nullptr, -1, true, false},
      {{"-v"}, parse_result::run, nullptr, -1, false, true},
      {{"--verbose"}, parse_result::run, nullptr, -1, false, true},
      {{"-nv"}, parse_result::run, nullptr, -1, true, true},
      {{"-vnCdos"}, parse_result::run, "dos", -1, true, true},
      {{"-C", "a", "-C", "b"}, parse_result::run, "b", -1, false, false},
      {{"-v", "--letter", "e", "-n", "-C", "x", "--"}, parse_result::run, "x",
       4, true, true},
      {{"-h"}, parse_result::help, nullptr, -1, false, false},
      {{"--help"}, parse_result::help, nullptr, -1, false, false},
      {{"--version"}, parse_result::version, nullptr, -1, false, false},
      {{"-n", "--help", "--bogus"}, parse_result::help, nullptr, -1, true,
       false},
      {{"--version", "extra"}, parse_result::version, nullptr, -1, false,
       false},
      // Any unique prefix of a long option, with its value either way.
      {{"--dry"}, parse_result::run, nullptr, -1, true, false},
      {{"--dr"}, parse_result::run, nullptr, -1, true, false},
      {{"--verb"}, parse_result::run, nullptr, -1, false, true},
      {{"--dir=dos"}, parse_result::run, "dos", -1, false, false},
      {{"--di", "dos"}, parse_result::run, "dos", -1, false, false},
      {{"--l", "d"}, parse_result::run, nullptr, 3, false, false},
      {{"--lett=b"}, parse_result::run, nullptr, 1, false, false},
      {{"--vers"}, parse_result::version, nullptr, -1, false, false},
      {{"--h"}, parse_result::help, nullptr, -1, false, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    // All cases share the same checks below, so a failure is told apart only by the command line
    // that this adds to its output.
    SCOPED_TRACE(line);
    parsed p = parse(c.args);
    EXPECT_EQ(p.result, c.result);
    // An accepted line must leave the message empty, not merely unused.
    EXPECT_EQ(p.message, "");
    EXPECT_STREQ(p.options.directory == nullptr ? "<none>" : p.options.directory,
                 c.directory == nullptr ? "<none>" : c.directory);
    EXPECT_EQ(p.options.letter, c.letter);
    EXPECT_EQ(p.options.dry_run, c.dry_run);
    EXPECT_EQ(p.options.verbose, c.verbose);
  }
}

#if TESSARON_DOS_LIKE
constexpr bool HOST_HELP = true;
#else
constexpr bool HOST_HELP = false;
#endif

// The question mark switch ends the reading as --help does, so "--bogus" is not reached; on other
// hosts "/?" is an operand and thus an error. Behind "--" it is an operand on every host.
TEST(ProbeOptions, SlashQuestionMarkAsksForTheHelpOnWindowsAndDos) {
  parsed p = parse({"-n", "/?", "--bogus"});
  EXPECT_EQ(p.result, HOST_HELP ? parse_result::help : parse_result::usage_error);
  parsed after_end = parse({"--", "/?"});
  EXPECT_EQ(after_end.result, parse_result::usage_error);
}

// As DOS and Windows people type them: /X for -X, either case, /HELP and
// -?. Elsewhere each is a usage error, and the options keep their case.
TEST(ProbeOptions, SwitchesAsDosAndWindowsPeopleTypeThem) {
  struct {
    std::vector<const char*> args;
    parse_result result;
    // In "/V/cD:\OLD" the second slash starts a new switch, and c takes all that follows it. In
    // "/Directory:D:\OLD" the first colon ends the name, so the value keeps its own colon.
    const char* directory;
    bool dry_run, verbose;
  } cases[] = {
      {{"/N"}, parse_result::run, nullptr, true, false},
      {{"/n"}, parse_result::run, nullptr, true, false},
      {{"-N"}, parse_result::run, nullptr, true, false},
      {{"/V"}, parse_result::run, nullptr, false, true},
      {{"-V"}, parse_result::run, nullptr, false, true},
      {{"/N/V"}, parse_result::run, nullptr, true, true},
      {{"/nv"}, parse_result::run, nullptr, true, true},
      {{"-Nv"}, parse_result::run, nullptr, true, true},
      {{"/C", "D:\\OLD"}, parse_result::run, "D:\\OLD", false, false},
      {{"-c", "D:\\OLD"}, parse_result::run, "D:\\OLD", false, false},
      {{"/V/cD:\\OLD"}, parse_result::run, "D:\\OLD", false, true},
      {{"/H"}, parse_result::help, nullptr, false, false},
      {{"/h"}, parse_result::help, nullptr, false, false},
      {{"-H"}, parse_result::help, nullptr, false, false},
      {{"-?"}, parse_result::help, nullptr, false, false},
      {{"/HELP"}, parse_result::help, nullptr, false, false},
      {{"/help"}, parse_result::help, nullptr, false, false},
      {{"-n", "/Help", "--bogus"}, parse_result::help, nullptr, true, false},
      // The long options as /NAME, whole, in either case.
      {{"/DRY-RUN", "/verbose"}, parse_result::run, nullptr, true, true},
      {{"/Directory:D:\\OLD"}, parse_result::run, "D:\\OLD", false, false},
      {{"/DIRECTORY", "D:\\OLD"}, parse_result::run, "D:\\OLD", false, false},
      {{"/VERSION"}, parse_result::version, nullptr, false, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    SCOPED_TRACE(line);
    parsed p = parse(c.args);
    // Each line of the table holds an argument that other hosts refuse, so there the result alone
    // is compared and the expected options don't apply.
    if (!HOST_HELP) {
      EXPECT_EQ(p.result, parse_result::usage_error);
      continue;
    }
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.message, "");
    EXPECT_STREQ(p.options.directory == nullptr ? "<none>" : p.options.directory,
                 c.directory == nullptr ? "<none>" : c.directory);
    EXPECT_EQ(p.options.dry_run, c.dry_run);
    EXPECT_EQ(p.options.verbose, c.verbose);
  }
  EXPECT_EQ(parse({"/x"}).message,
            HOST_HELP ? "unknown option '/x'" : "unexpected operand '/x'");
  // Only the switch that failed is quoted, with its slash, since /N was accepted before it. Where
  // slashes mean nothing, the whole argument is quoted as one operand.
  EXPECT_EQ(parse({"/N/Q"}).message,
            HOST_HELP ? "unknown option '/Q'" : "unexpected operand '/N/Q'");
  // A dash makes it an option on every host, so elsewhere this is an unknown option and not an
  // operand.
  EXPECT_EQ(parse({"-N"}).message, HOST_HELP ? "" : "unknown option '-N'");
  // A slash with nothing behind it names no switch, so the message is the same on every host.
  EXPECT_EQ(parse({"/"}).message, "unexpected operand '/'");
  // No prefix of a long name: /DRY is the short options D, R and Y.
  EXPECT_EQ(parse({"/DRY"}).message,
            HOST_HELP ? "unknown option '/D'" : "unexpected operand '/DRY'");
  EXPECT_EQ(parse({"/JSON:1"}).message,
            HOST_HELP ? "option takes no value: '/JSON:1'"
                      : "unexpected operand '/JSON:1'");
}

// A name is settled before its value is looked at: "--ver=1" is reported as ambiguous, not as
// having a value too many. "--dir=" is reported under the full name, while "--di" without a value
// is quoted as typed.
TEST(ProbeOptions, UsageErrorsSayWhatIsWrong) {
  struct {
    std::vector<const char*> args;
    // Compared whole, so the wording, the quotes and the order in which an ambiguous prefix lists
    // its candidates are all fixed here.
    const char* message;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"-nx"}, "unknown option '-x'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      {{"--dry-runs"}, "unknown option '--dry-runs'"},
      {{"--dryrun"}, "unknown option '--dryrun'"},
      {{"--"  "=x"}, "unknown option '--=x'"},
      {{"--d"}, "option '--d' is ambiguous: --dry-run, --directory"},
      {{"--v"}, "option '--v' is ambiguous: --version, --verbose"},
      {{"--ver=1"}, "option '--ver' is ambiguous: --version, --verbose"},
      {{"--directory="}, "empty directory name for '--directory'"},
      {{"--dir="}, "empty directory name for '--directory'"},
      {{"--di"}, "option needs a value: '--di'"},
      {{"--verb=yes"}, "option takes no value: '--verb=yes'"},
      {{"drive"}, "unexpected operand 'drive'"},
      {{"-"}, "unexpected operand '-'"},
      {{"-n", "--", "drive"}, "unexpected operand 'drive'"},
      {{"-C"}, "option needs a value: '-C'"},
      {{"-C", ""}, "empty directory name for '-C'"},
      {{"--letter"}, "option needs a value: '--letter'"},
      {{"--letter", "1"}, "not a drive letter (A to Z): '1'"},
      {{"--letter", "CD"}, "not a drive letter (A to Z): 'CD'"},
      {{"--letter="}, "not a drive letter (A to Z): ''"},
      {{"--letter", "C:\\"}, "not a drive letter (A to Z): 'C:\\'"},
      {{"--letter", ":"}, "not a drive letter (A to Z): ':'"},
      {{"--letter", "1:"}, "not a drive letter (A to Z): '1:'"},
      {{"--dry-run=yes"}, "option takes no value: '--dry-run=yes'"},
      {{"--help=1"}, "option takes no value: '--help=1'"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    SCOPED_TRACE(line);
    parsed p = parse(c.args);
    // What the options hold after an error is not checked; in "-nx" the n comes before the letter
    // that fails.
    EXPECT_EQ(p.result, parse_result::usage_error);
    EXPECT_EQ(p.message, c.message);
  }
}

}  // namespace
}  // namespace tessaron
