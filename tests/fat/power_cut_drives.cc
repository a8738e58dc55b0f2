// The guest's side of the power-cut test (tests/fat/power_cut.sh): lays out
// the drives, runs the probe on them round and round until the power is cut,
// and checks what a cut left. One program, so that the guest starts few
// processes (each is slow under user-mode Linux).
//
//   power_cut_drives lay-out MOUNT EXPECT DRIVES
//   power_cut_drives loop MOUNT DRIVES PROBE LOG [AIM MARK]
//   power_cut_drives check MOUNT EXPECT DRIVES PROBE LOG
//
// EXPECT holds small/ and big/ (each a QVR/ of sources and new/ with the
// targets an uncut run writes) and old/ (the earlier targets). LOG is the
// loop's: one line "PASS DRIVE STATUS" per finished run. AIM ("DRIVE:K")
// aims the cut: the first pass's run on drive DRIVE is held, under strace,
// just after its K-th rename (1 or 2: a target put in place, its file and
// directory not yet synced, the old target not yet let go); once the rename
// shows in the directory, MARK is written, and the host cuts the power
// then. check prints one
// line per finding (none when all is well) and a line per drive of what the
// cut had left.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// fresh: no targets yet; old: earlier targets; crowd: earlier targets ahead
// of forty other files, so that a target's directory entry and its temporary
// file's lie in different sectors; hole: no targets, and forty other files
// with a free entry near the start, where each temporary file goes, while its
// new target goes after them; big: earlier targets and a start list of 2,000
// entries; leftover: earlier targets and a killed run's temporary file.
const char* const KINDS[] = {"fresh", "old", "crowd", "hole", "big", "leftover"};
const char* const TARGETS[] = {"EZUSEROP.LD4", "EZSTRTLT.LD4"};
constexpr int OTHERS = 40;
const char* const LEFTOVER = "TP0ABCDE.$$$";

std::string kind_of(int drive) {
  return KINDS[(drive - 1) % std::size(KINDS)];
}

std::string name_of(int drive) {
  char name[16];
  std::snprintf(name, sizeof name, "D%02d", drive);
  return name;
}

bool has_old_targets(const std::string& kind) {
  return kind != "fresh" && kind != "hole";
}

// The bytes of |path|; "(unreadable: ...)" when it cannot be read.
std::string read_file(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "(unreadable: " + std::string(std::strerror(errno)) + ")";
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  if (got < 0) bytes = "(unreadable: " + std::string(std::strerror(errno)) + ")";
  close(fd);
  return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
      close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

std::string upper(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return name;
}

std::string other_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.DAT", i);
  return name;
}

struct expectation {
  fs::path sources;  // the kind's QVR
  fs::path fresh;    // the kind's new targets
  fs::path old;
};

expectation expected(const fs::path& expect, const std::string& kind) {
  fs::path set = expect / (kind == "big" ? "big" : "small");
  return {set / "QVR", set / "new", expect / "old"};
}

void lay_out(const fs::path& mount, const fs::path& expect, int drives) {
  for (int drive = 1; drive <= drives; ++drive) {
    std::string kind = kind_of(drive);
    expectation e = expected(expect, kind);
    fs::path qvr = mount / name_of(drive) / "QVR";
    fs::create_directories(qvr);
    auto copy_sources = [&] {
      for (const auto& file : fs::directory_iterator(e.sources))
        write_file(qvr / file.path().filename(), read_file(file.path()));
    };
    auto copy_old = [&] {
      for (const char* target : TARGETS)
        write_file(qvr / target, read_file(e.old / target));
    };
    copy_sources();
    if (has_old_targets(kind)) copy_old();
    if (kind == "crowd" || kind == "hole") {
      for (int i = 1; i <= OTHERS; ++i)
        write_file(qvr / other_name(i), "other file " + std::to_string(i) + "\n");
      if (kind == "hole") fs::remove(qvr / other_name(2));
    }
    if (kind == "leftover")
      write_file(qvr / LEFTOVER, read_file(e.sources / "STRTLIST.LD4").substr(0, 5000));
  }
  sync();
}

// Runs the probe on |drive|; its exit status, or -1.
int run_probe(const std::string& probe, const fs::path& drive, int err_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err_fd >= 0 ? err_fd : null, 2);
    execl(probe.c_str(), probe.c_str(), "-v", "-C", drive.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// What a target's name stands for: its inode, or 0 while absent.
ino_t inode_of(const fs::path& file) {
  struct stat status;
  return lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The aimed run (see above): it never returns, since the power is cut while
// the probe is held; it exits 3 when the rename never shows.
[[noreturn]] void aimed_run(const std::string& probe, const fs::path& drive,
                            int rename, const fs::path& mark) {
  fs::path target = drive / "QVR" / TARGETS[rename - 1];
  ino_t before = inode_of(target);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string inject = "inject=rename,renameat,renameat2:delay_exit=600s:when=" +
                         std::to_string(rename);
    execl("/usr/bin/strace", "strace", "-o", "/dev/null", "-e",
          "trace=rename,renameat,renameat2", "-e", inject.c_str(),
          probe.c_str(), "-v", "-C", drive.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; pid > 0 && waited < 20000; ++waited) {
    ino_t now = inode_of(target);
    if (now != 0 && now != before) {
      std::string what = drive.filename().string() + " " + TARGETS[rename - 1] + "\n";
      int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0 && write(fd, what.data(), what.size()) > 0) fsync(fd);
      for (;;) pause();  // the cut
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended unheld
    usleep(1000);
  }
  std::exit(3);
}

[[noreturn]] void loop(const fs::path& mount, int drives,
                       const std::string& probe, const fs::path& log,
                       const std::string& aim = "", const fs::path& mark = "") {
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int err_fd = open((log.string() + ".err").c_str(),
                    O_WRONLY | O_CREAT | O_APPEND, 0644);
  int aimed_drive = aim.empty() ? 0 : std::stoi(aim);
  int aimed_rename = aim.empty() ? 0 : std::stoi(aim.substr(aim.find(':') + 1));
  for (int pass = 1;; ++pass) {
    for (int drive = 1; drive <= drives; ++drive) {
      if (pass == 1 && drive == aimed_drive)
        aimed_run(probe, mount / name_of(drive), aimed_rename, mark);
      int status = run_probe(probe, mount / name_of(drive), err_fd);
      // Written only once the run has ended: a drive listed with status 2
      // had been told that its targets are on the disk.
      std::string line = std::to_string(pass) + " " + name_of(drive) + " " +
                         std::to_string(status) + "\n";
      if (write(log_fd, line.data(), line.size()) < 0) std::exit(2);
    }
  }
}

// "old", "new", "absent" or "torn (N bytes)".
std::string state_of(const fs::path& file, const fs::path& fresh,
                     const fs::path& old, bool may_be_old) {
  struct stat status;
  if (lstat(file.c_str(), &status) != 0) return "absent";
  std::string bytes = read_file(file);
  if (bytes == read_file(fresh)) return "new";
  if (may_be_old && bytes == read_file(old)) return "old";
  if (bytes.compare(0, 12, "(unreadable:") == 0) return "torn " + bytes;
  return "torn (" + std::to_string(bytes.size()) + " bytes)";
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(upper(entry.path().filename().string()));
  return names;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

bool is_temporary(const std::string& name) {
  return name.size() == 12 && name.compare(0, 2, "TP") == 0 &&
         name.compare(8, 4, ".$$$") == 0;
}

int check(const fs::path& mount, const fs::path& expect, int drives,
          const std::string& probe, const fs::path& log) {
  std::set<std::string> exited_ready;
  {
    std::ifstream in(log);
    std::string pass, drive;
    int status;
    while (in >> pass >> drive >> status)
      if (status == 2) exited_ready.insert(drive);
  }
  int findings = 0;
  auto found = [&](const std::string& drive, const std::string& kind,
                   const std::string& what) {
    std::cout << "FOUND " << drive << " (" << kind << "): " << what << "\n";
    ++findings;
  };
  // What the cut left, before any run.
  for (int drive = 1; drive <= drives; ++drive) {
    std::string name = name_of(drive), kind = kind_of(drive);
    expectation e = expected(expect, kind);
    fs::path qvr = mount / name / "QVR";
    std::string seen;
    for (const char* target : TARGETS) {
      std::string state = state_of(qvr / target, e.fresh / target,
                                   e.old / target, has_old_targets(kind));
      seen += std::string(" ") + target + " " + state;
      bool ready = exited_ready.count(name) != 0;
      if (state.compare(0, 4, "torn") == 0) {
        found(name, kind, std::string(target) + " " + state + " after the cut");
      } else if (state != "new" && ready) {
        found(name, kind, std::string(target) + " " + state +
                              ", though a run on it had exited 2");
      } else if (state == "absent" && has_old_targets(kind)) {
        found(name, kind, std::string(target) + " gone after the cut");
      }
    }
    for (const auto& left : listing(qvr))
      if (is_temporary(left) && left != LEFTOVER) seen += " left: " + left;
    std::cout << name << " (" << kind << "):" << seen << "\n";
  }
  // The next run, on every drive.
  for (int drive = 1; drive <= drives; ++drive) {
    std::string name = name_of(drive), kind = kind_of(drive);
    expectation e = expected(expect, kind);
    fs::path qvr = mount / name / "QVR";
    fs::path err = fs::path(log.string() + ".rerun");
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int status = run_probe(probe, mount / name, err_fd);
    close(err_fd);
    if (status != 2)
      found(name, kind, "the next run exited " + std::to_string(status) +
                            ": " + read_file(err));
    for (const char* target : TARGETS) {
      std::string state = state_of(qvr / target, e.fresh / target,
                                   e.old / target, has_old_targets(kind));
      if (state != "new")
        found(name, kind, std::string(target) + " " + state + " after the next run");
    }
    std::set<std::string> wanted = listing(e.sources);
    for (const char* target : TARGETS) wanted.insert(target);
    if (kind == "crowd" || kind == "hole")
      for (int i = 1; i <= OTHERS; ++i)
        if (kind != "hole" || i != 2) wanted.insert(other_name(i));
    std::set<std::string> have = listing(qvr);
    if (have != wanted)
      found(name, kind, "QVR holds " + joined(have) + " after the next run");
  }
  return findings == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "lay-out") {
    lay_out(args[1], args[2], std::stoi(args[3]));
    return 0;
  }
  if (args.size() == 5 && args[0] == "loop")
    loop(args[1], std::stoi(args[2]), args[3], args[4]);
  if (args.size() == 7 && args[0] == "loop")
    loop(args[1], std::stoi(args[2]), args[3], args[4], args[5], args[6]);
  if (args.size() == 6 && args[0] == "check")
    return check(args[1], args[2], std::stoi(args[3]), args[4], args[5]);
  std::cerr << "usage: power_cut_drives lay-out|loop|check ...\n";
  return 2;
}
