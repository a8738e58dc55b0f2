// The command line as each host's people write it: long options shortened
// to any unique prefix (as getopt_long takes them), "/?" for the help on
// Windows and DOS, file arguments with wildcards expanded on Windows; and
// the name of the directory a run looks at, for a person.
#pragma once

#include <cstddef>

#include "platform/host.h"

namespace tessaron {

struct long_option {
  const char* name;  // without the two dashes: "dry-run"
  bool takes_value;  // "--NAME=VALUE" or "--NAME VALUE"
};

inline constexpr int NO_SUCH_OPTION = -1;
inline constexpr int AMBIGUOUS_OPTION = -2;

// Looks up the long option |argument| ("--NAME" or "--NAME=VALUE") in
// |options|: a NAME that is one option's whole name, or a prefix of exactly
// one option's name, gives that option's index, and |value| the text behind
// "=" (nullptr without one). Otherwise NO_SUCH_OPTION or AMBIGUOUS_OPTION,
// with |message| saying so ("unknown option '--bogus'", "option '--d' is
// ambiguous: --directory, --dry-run"), cut to fit.
int find_long_option(const char* argument, const long_option* options,
                     int count, const char*& value, char* message,
                     std::size_t message_size);

// True for the argument that asks for the help in the host's own way: "/?"
// and "-?" on Windows and DOS; never on POSIX.
bool asks_for_help(const char* argument);

// On Windows and DOS, where switches are written "/X": the long option that
// the switch |argument| names, "/NAME" with NAME one option's whole name in
// any case ("/JSON", "/dry-run", "/HELP"), and |value| the text behind a
// ':' or '=' ("/AS:start-list"; nullptr without one). NO_SUCH_OPTION for
// any other argument, which the caller reads as it would otherwise (a short
// option, a file named "/QVR/EZUSEROP.LD4"), and always on POSIX.
int find_switch(const char* argument, const long_option* options, int count,
                const char*& value);

// On Windows, replaces the arguments with those of the command line as the
// system holds it (UTF-16), in UTF-8, so that a name outside the ANSI code
// page comes through; elsewhere they stay as they are (POSIX names are bytes,
// DOS names code page 437). For tessaron-inspect, whose file arguments are
// then expanded and opened as UTF-8 (platform/input.h).
void take_utf8_arguments(int& argc, char**& argv);

// Expands the wildcards (* and ?) of the file arguments argv[from] to
// argv[argc - 1] into the names they match, in order, as a Windows program
// does; an argument that matches nothing stays as it is. On Windows the
// arguments and the names found are UTF-8 (take_utf8_arguments). On POSIX the
// shell has expanded them already and the arguments pass through unchanged.
void expand_file_arguments(int& argc, char**& argv, int from = 1);

// The directory that stands for the drive's root when no -C is given, as a
// person names it: the working directory on POSIX, the current drive's root
// on Windows; zero-terminated in |size| bytes. False when the host cannot
// say, or the name does not fit.
bool default_root_name(char* out, std::size_t size);

}  // namespace tessaron
