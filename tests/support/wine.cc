#include "tests/support/wine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessaron::testing {

namespace {

// Runs a program with its standard streams on /dev/null and waits for it.
void run_quietly(const std::vector<std::string>& command) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status;
  waitpid(child, &status, 0);
}

std::string server_program;

void stop_server() { run_quietly({server_program, "-k"}); }

// Starts the prefix's server and its system processes once, with their
// output away from ours: started by a probe's run, they would hold that
// run's output pipe open, and so its end, until they went away. The server
// ends by itself half a minute after its last client, if not stopped first.
void start_server(const wine_setup& setup) {
  static bool started = false;
  if (started) return;
  started = true;
  server_program = fs::path(setup.wine).parent_path() / "wineserver";
  run_quietly({server_program, "-p30"});
  run_quietly({setup.wine, "cmd", "/c", "exit"});
  std::atexit(stop_server);
}

void prepare(const wine_setup& setup, const temp_drive& drive) {
  setenv("WINEPREFIX", setup.prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  if (!fs::exists(setup.prefix + "/system.reg")) {
    temp_drive scratch;
    run_result boot = run_in(scratch, setup.wine, false, {"wineboot", "-i"});
    if (!fs::exists(setup.prefix + "/system.reg"))
      throw std::runtime_error("wineboot made no prefix: " + boot.err);
  }
  start_server(setup);
  std::string link = setup.prefix + "/dosdevices/d:";
  fs::remove(link);
  fs::create_directory_symlink(drive.root(), link);
}

}  // namespace

bool wine_could_not_start(const run_result& run) {
  // Wine's own words when it could not load the program at all (now and
  // then, under load): the program never ran, so nothing on the drive
  // changed, and the run says nothing about it.
  const char* words = "ShellExecuteEx failed";
  return run.status != 0 && (run.out.find(words) != std::string::npos ||
                             run.err.find(words) != std::string::npos);
}

run_result run_in_wine(const temp_drive& drive, const std::string& wine,
                       bool on_terminal,
                       const std::vector<std::string>& command) {
  run_result run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = run_in(drive, wine, on_terminal, command);
    if (!wine_could_not_start(run)) break;
    std::fprintf(stderr, "wine could not start %s; started again\n",
                 command.empty() ? "" : command[0].c_str());
  }
  return run;
}

run_result run_under_wine(const wine_setup& setup, const temp_drive& drive,
                          const std::vector<std::string>& arguments,
                          bool on_terminal) {
  prepare(setup, drive);
  std::vector<std::string> all{setup.exe};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // Started in the drive's root, Wine makes D:\ the current directory.
  return run_in_wine(drive, setup.wine, on_terminal, all);
}

run_result run_wine_command(const wine_setup& setup, const temp_drive& drive,
                            const std::vector<std::string>& command) {
  prepare(setup, drive);
  return run_in_wine(drive, setup.wine, false, command);
}

}  // namespace tessaron::testing
