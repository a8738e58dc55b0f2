// A drive in memory behind the host's primitives (platform/host.h,
// platform/replace_host.h): the shared replace procedure, the streams and
// the conversions run over it as over a real host, on Linux and under Wine
// alike, and any primitive can be made to fail on demand, once or from some
// call on. Names are matched without regard to case, as DOS matches them;
// paths are the shown ones of platform/host.h, either separator.
//
// Like every host it reports facts only (platform/replace_host.h says what
// a host writes); the rules over them are the shared procedure's, so the
// suites over this drive prove them for every host. It is also the
// template for a new host: give what platform/replace_host.h lists, report
// each failure of a call as this file's host.cc does, add the host's
// sources beside the shared ones in CMakeLists.txt, and show in the host's
// own end-to-end tests that its facts are true.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessaron::fake {

// Every primitive of the fake that can fail, in the words of its census.
#define TESSARON_FAKE_CALLS(X) \
  X(open_source)               \
  X(read)                      \
  X(look_at_target)            \
  X(remove_candidate)          \
  X(prepare_temporary)         \
  X(create_exclusive)          \
  X(give_attached)             \
  X(write)                     \
  X(commit)                    \
  X(close_temporary)           \
  X(remove_old)                \
  X(rename)                    \
  X(sync_directory)            \
  X(remove_temporary)

enum class call {
#define TESSARON_FAKE_ENUM(name) name,
  TESSARON_FAKE_CALLS(TESSARON_FAKE_ENUM)
#undef TESSARON_FAKE_ENUM
  any,  // a fault's |on|: every call counts
};
const char* call_name(call c);
inline constexpr int CALL_KINDS = int(call::any);

// The error code of a failed call, and of a name that is not there.
inline constexpr int FAULT_ERROR = 5;
inline constexpr int NOT_FOUND_ERROR = 2;

// How a target takes its place: in one step over the old one (POSIX,
// Windows), or the old one removed first and the temporary file renamed
// after (DOS), where the new content may be left as the only copy.
enum class placing { one_step, remove_then_rename };

struct file {
  std::string content;
  bool read_only = false;
  bool directory = false;
  bool held = false;  // a live probe's temporary file: not a leftover
  // The rest of what a host can find (platform/replace_host.h, name_facts),
  // for the rules to be tried on: all that a real host tells.
  bool not_writable = false;  // this user could not open it for writing
  unsigned long other_owner = 0;  // owned by this user number, 0: by the user
  bool more_names = false;  // another name may show it elsewhere
  bool owner_not_kept = false;
  bool attributes_unreadable = false;
  bool changing = false;  // another file at every look
  bool takes_no_file = false;  // a directory that takes no new file
  // What the drive attaches to the file (owner, access list, attributes):
  // a replacement must carry it over.
  std::string attached;
};

struct fault {
  call on = call::any;
  int at = 0;               // the at-th such call fails (from 1); 0: none
  bool persistent = false;  // and every later one too
};

// The drive, emptied by reset(). Keys are upper-case paths with slashes
// and no leading one ("QVR/EZUSEROP.LD4").
struct drive {
  std::map<std::string, file> files;
  placing style = placing::one_step;
  fault failing;
  // A read gives at most this many bytes (0: as many as asked), as a pipe
  // or a slow device may.
  std::size_t read_piece = 0;
  // Calls made, by kind, and in order.
  int calls[CALL_KINDS] = {};
  std::vector<call> log;
  int faults_met = 0;
  std::string console;  // standard output's bytes
  std::string errors;   // standard error's bytes
};

drive& the_drive();
void reset();

// The drive's key for |path| (any case, either separator).
std::string key(const std::string& path);

void make_dir(const std::string& path);
file& put(const std::string& path, const std::string& content);
bool has(const std::string& path);
const file& at(const std::string& path);
// Every file's key, in order, directories left out.
std::vector<std::string> listing();

}  // namespace tessaron::fake
