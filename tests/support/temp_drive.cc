/*
 * Builds a throwaway directory tree that plays the part of a drive, runs a program inside it, and
 * turns what is left on disk into text that tests can compare. The relative names given to
 * temp_drive's methods are joined to its root, which is removed with its contents when the object
 * dies. run_in changes directory in the forked child only, while inside moves the whole test
 * process and moves it back on destruction. snapshot gives one line of text per entry, and tree
 * adds the mode to those lines.
 */
#include "tests/support/temp_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "platform/directory.h"

namespace fs = std::filesystem;

namespace tessaron::testing {

temp_drive::temp_drive() {
  std::string templ = (fs::temp_directory_path() / "drive-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer;
  // afterwards templ holds the real name.
  if (mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  root_ = templ;
}

temp_drive::~temp_drive() {
  std::error_code ignored;
  // Permissions are put back so that everything can go.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so the second test keeps the mode of a directory outside the
    // drive from being changed. The mode is added before increment descends, so a directory that
    // was closed to its owner can be entered.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  }
  fs::remove_all(root_, ignored);
}

std::string temp_drive::path(const std::string& relative) const {
  return root_ + "/" + relative;
}

void temp_drive::make_dir(const std::string& relative) const {
  fs::create_directories(path(relative));
}

void temp_drive::write(const std::string& relative,
                       const std::string& bytes) const {
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A failed open is caught here too, because writing to an unopened stream sets its error state.
  if (!out) throw std::runtime_error("cannot write " + relative);
}

std::string temp_drive::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  // A missing file and an empty one stay distinct: the first gives "<missing>", the second an
  // empty string.
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool temp_drive::exists(const std::string& relative) const {
  struct stat status;
  // lstat looks at the name itself, so a link whose target is gone still exists.
  return lstat(path(relative).c_str(), &status) == 0;
}

std::vector<std::string> temp_drive::list(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path(relative)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// As a program's -C does: the drive becomes the root that the host opens.
inside::inside(const temp_drive& drive) : previous_(fs::current_path()) {
  if (use_as_root(drive.root().c_str()) != 0)
    throw std::runtime_error("cannot enter " + drive.root());
}

inside::~inside() { use_as_root(previous_.c_str()); }

namespace {

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file and every error but EINTR end the loop alike, including EAGAIN from a
    // non-blocking descriptor; what was read so far is kept.
    if (got <= 0) break;
    bytes.append(buffer, std::size_t(got));
  }
  return bytes;
}

}  // namespace

run_result run_in(const temp_drive& drive, const std::string& program,
                  bool on_terminal, const std::vector<std::string>& arguments) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  int out_read = -1;
  int out_write = -1;
  if (on_terminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios mode;
    tcgetattr(slave, &mode);
    // Raw mode turns off output processing, so a newline from the child is not changed to a
    // carriage return and newline.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    out_read = master;
    out_write = slave;
  } else {
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    out_read = out_pipe[0];
    out_write = out_pipe[1];
  }

  pid_t child = fork();
  if (child == 0) {
    // The pending alarm survives execv. Death by its signal is not an exit, so the status stays
    // -1.
    alarm(60);  // a probe that hangs is killed, and fails its test
    dup2(out_write, 1);
    dup2(err_pipe[1], 2);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    // This comes before execv, so a relative program path would be looked up from the drive's
    // root.
    if (chdir(drive.root().c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end open, drain would never see the end of that pipe.
  close(out_write);
  close(err_pipe[1]);

  run_result result;
  int wait_status = 0;
  if (on_terminal) {
    // A terminal's master side reports an error, not an end, once the
    // child has gone; read what is there after the child ends.
    waitpid(child, &wait_status, 0);
    // With nothing more to read, a non-blocking read fails instead of waiting, which ends drain.
    fcntl(out_read, F_SETFL, O_NONBLOCK);
    result.out = drain(out_read);
  } else {
    // Read before waiting: a child with more output than the pipe holds blocks until someone
    // reads, and would not exit.
    result.out = drain(out_read);
    waitpid(child, &wait_status, 0);
  }
  result.err = drain(err_pipe[0]);
  close(out_read);
  close(err_pipe[0]);
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}


namespace {

// A file's size and a hash of its bytes; a very large file by its size and
// modification time alone.
std::string describe_file(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "unreadable file";
  std::string size = std::to_string(status.st_size);
  // The limit is 16,777,216 bytes; a file of exactly that size is still hashed.
  if (status.st_size > (16 << 20))
    return "file of " + size + " bytes changed at " +
           std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The cast matters where char is signed: byte 0xFF would otherwise widen to 64 set bits and flip
  // the whole hash, not its low eight bits.
  for (char c; in.get(c);) hash = (hash ^ std::uint8_t(c)) * 1099511628211ull;
  return "file of " + size + " bytes, hash " + std::to_string(hash);
}

}  // namespace

std::map<std::string, std::string> snapshot(const temp_drive& drive) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(drive.root(), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Drops the root and its slash: with root "/tmp/drive-abc123" (17 characters), 18 are cut from
    // "/tmp/drive-abc123/QVR/LBL5.LD4", leaving "QVR/LBL5.LD4".
    std::string relative = it->path().string().substr(drive.root().size() + 1);
    auto status = it->symlink_status();
    std::string& entry = entries[relative];
    if (fs::is_symlink(status)) {
      entry = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      entry = describe_file(it->path().string());
    } else if (fs::is_directory(status)) {
      entry = "directory";
    } else {
      entry = "special";
    }
  }
  return entries;
}

std::map<std::string, std::string> tree(const temp_drive& drive) {
  auto entries = snapshot(drive);
  for (auto& [path, entry] : entries) {
    struct stat status;
    lstat(drive.path(path).c_str(), &status);
    // The mode is printed in decimal with its file type bits: a regular file with permissions 0644
    // is 0100644 in octal, shown as 33188.
    entry += ", mode " + std::to_string(status.st_mode);
  }
  return entries;
}

std::string version_file(const std::string& third_line) {
  return "Tessaron\r\n4.2\r\n" + third_line + "\r\n";
}

void lay_out_plain(const temp_drive& drive, std::size_t entries,
                   bool old_targets) {
  // The directory must come first, since write does not create parents.
  drive.make_dir("QVR");
  drive.write("QVR/asver.ld4", version_file("1"));
  drive.write("QVR/LBL5.LD4", pattern(366));
  // Two entries ask pattern for 2 * 107 = 214, placed after the five bytes of "HEADR".
  drive.write("QVR/STRTLIST.LD4", "HEADR" + pattern(entries * 107, 9));
  if (old_targets) {
    drive.write("QVR/EZUSEROP.LD4", "old options");
    drive.write("QVR/EZSTRTLT.LD4", "old list");
  }
}

}  // namespace tessaron::testing
