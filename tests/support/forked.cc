/*
 * Runs a callback in a forked copy of the test process and captures its output. The child
 * redirects its output to a scratch directory, enters the drive and calls the code; the parent
 * waits for it to end before reading both files back.
 */
#include "tests/support/forked.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/directory.h"

namespace tessaron::testing {

forked_run run_forked(const temp_drive& drive,
                      const std::function<void()>& code) {
  temp_drive scratch;
  std::string out_path = scratch.path("stdout");
  std::string err_path = scratch.path("stderr");
  // Text still buffered here would be copied into the child, and a flush there would add it to the
  // captured output.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    if (use_as_root(drive.root().c_str()) != 0) _exit(127);
    code();
    _exit(125);
  }
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  forked_run result;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  result.out = scratch.read("stdout");
  result.err = scratch.read("stderr");
  return result;
}

}  // namespace tessaron::testing
