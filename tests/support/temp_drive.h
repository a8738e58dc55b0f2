// A scratch directory standing for the root of a drive, with helpers to lay
// out files in it and read them back as bytes; and a way to run the built
// probe in it and collect what it printed and its exit status.
#pragma once

#include <map>

#include "tests/support/pattern.h"
#include <string>
#include <vector>

namespace tessaron::testing {

class temp_drive {
 public:
  temp_drive();
  ~temp_drive();
  temp_drive(const temp_drive&) = delete;
  temp_drive& operator=(const temp_drive&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const;

  void make_dir(const std::string& relative) const;
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;  // without following links
  // The names in a directory, sorted.
  std::vector<std::string> list(const std::string& relative) const;

 private:
  std::string root_;
};

// Makes the drive the working directory while it lives.
class inside {
 public:
  explicit inside(const temp_drive& drive);
  ~inside();

 private:
  std::string previous_;
};

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the probe did not exit
};

// Runs |program| with the drive as its working directory and standard output
// on a pipe (or, with |on_terminal|, on a pseudo-terminal in raw mode).
run_result run_in(const temp_drive& drive, const std::string& program,
                  bool on_terminal = false,
                  const std::vector<std::string>& arguments = {});

// Everything in the drive, by relative path: each file's size and a hash of
// its bytes, each link's target, and the kind of anything else. Links are not
// followed.
std::map<std::string, std::string> snapshot(const temp_drive& drive);

// The drive as a person sees it: what snapshot shows, and each entry's mode.
std::map<std::string, std::string> tree(const temp_drive& drive);

// A version file whose third line is |third_line|.
std::string version_file(const std::string& third_line);

// A plain-edition drive: "QVR/asver.ld4" with code 1, the user options, and
// a start list of |entries| entries; with |old_targets|, earlier converted
// files too ("old options", "old list").
void lay_out_plain(const temp_drive& drive, std::size_t entries = 2,
                   bool old_targets = false);

}  // namespace tessaron::testing
