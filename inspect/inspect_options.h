// tessaron-inspect's command line: FILE... with --as KIND, --json and
// --json-lines.
#pragma once

#include <cstddef>

namespace tessaron::inspect {

// The four record files and the version files.
enum class record_kind {
  unknown,
  user_options_source,  // QVR/LBL5.LD4
  user_options,         // QVR/EZUSEROP.LD4
  start_list_source,    // QVR/STRTLIST.LD4
  start_list,           // QVR/EZSTRTLT.LD4
  version_file,         // QVR/ASVER.LD4, QVR/OS2VER.LD4
};

// How the files are shown: text for people, one JSON array, or JSON Lines.
enum class output_form { text, json, json_lines };

// The name --as takes and the output shows ("user-options-source", ...).
const char* kind_name(record_kind kind);

// The kind a file's name stands for, by its last component, without regard
// to case; unknown for any other name.
record_kind kind_of_name(const char* path);

// For a version file known by its name: whether it is the primary one
// (ASVER.LD4) or the secondary one (OS2VER.LD4); neither for another name.
enum class version_role { none, primary, secondary };
version_role role_of_name(const char* path);

struct inspect_options {
  record_kind as = record_kind::unknown;  // --as: for every file
  output_form form = output_form::text;
  int file_count = 0;
  const char* const* files = nullptr;  // the FILEs, in the order given
};

enum class parse_result { run, help, version, usage_error };

inline constexpr std::size_t USAGE_MESSAGE_SIZE = 256;

// Reads the arguments from left to right, as the probe does: --help and
// --version take effect where they stand; "--" ends the options; at least
// one FILE is needed. The FILEs are gathered, in order, in argv itself, behind
// its first element, where |options.files| points: any number of them.
parse_result parse_options(int argc, const char** argv,
                           inspect_options& options,
                           char (&message)[USAGE_MESSAGE_SIZE]);

extern const char INSPECT_HELP[];
extern const char INSPECT_USAGE_HINT[];

}  // namespace tessaron::inspect
