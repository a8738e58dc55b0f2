/*
 * Forks a child that sets up the process state the options ask for and then executes the command
 * in the drive's root, while the parent goes on at once with only the pid. Output goes to two
 * files in a scratch drive of the object's own, so reading them before wait() may give only part
 * of it. A setup step that is checked and fails ends the child with 125, 126 or 127, which wait()
 * reports like the program's own exit status.
 */
#include "tests/support/spawn.h"

#include "platform/temporary_name.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace tessaron::testing {

spawned::spawned(const temp_drive& drive,
                 const std::vector<std::string>& command,
                 const spawn_options& options) {
  std::string out_path = output_.path("out"), err_path = output_.path("err");
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ != 0) return;
  alarm(120);  // a program that hangs is killed, and fails its test
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int null_in = open("/dev/null", O_RDONLY);
  dup2(null_in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // The signals as a shell leaves them to a program it starts.
  sigset_t none;
  // Blocked and ignored signals survive execv, so both are reset here.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE})
    std::signal(number, SIG_DFL);
  // Follows the loop, which would otherwise undo it for a signal such as SIGHUP.
  if (options.ignored_signal != 0) std::signal(options.ignored_signal, SIG_IGN);
  umask(mode_t(options.umask));
  struct rlimit core;
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = options.core_dumps ? core.rlim_max : 0;
  setrlimit(RLIMIT_CORE, &core);
  if (options.file_size_limit >= 0) {
    struct rlimit limit = {rlim_t(options.file_size_limit),
                           rlim_t(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // Descriptor 3 may be one of those opened above; by now it has been copied to its place among 0
  // to 2.
  if (options.descriptor_3 >= 0 && dup2(options.descriptor_3, 3) != 3)
    _exit(125);
  // The mounts are made private first, or the empty /proc could spread to the parent's namespace.
  if (options.hide_proc &&
      (unshare(CLONE_NEWNS) != 0 ||
       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
       mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
    _exit(125);
  // The uid goes last: once root is given up, the groups can no longer be set.
  if (options.as_user &&
      (setgroups(options.groups.size(), options.groups.data()) != 0 ||
       setgid(options.gid) != 0 || setuid(options.uid) != 0))
    _exit(126);
  if (chdir(drive.root().c_str()) != 0) _exit(127);
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

spawned::~spawned() {
  // Only a child not yet reaped is killed, as a reaped pid may belong to another process.
  if (pid_ > 0 && status_ == -1 && signal_ == 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void spawned::wait() {
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) return;
  }
  // A child ended by its alarm leaves status_ at -1 and sets signal_ to SIGALRM.
  if (WIFEXITED(wait_status)) status_ = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) signal_ = WTERMSIG(wait_status);
}

std::string spawned::out() const { return output_.read("out"); }
std::string spawned::err() const { return output_.read("err"); }

std::vector<std::string> temporaries_in(const temp_drive& drive,
                                        const std::string& relative) {
  std::vector<std::string> found;
  for (const auto& name : drive.list(relative)) {
    bool like = is_temporary_name(name.c_str(), true);
    if (like) found.push_back(name);
  }
  return found;
}

}  // namespace tessaron::testing
