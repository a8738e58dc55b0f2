// Every host call of a plain-edition run made to misbehave, one at a time:
// whatever fails, the probe reports it, and each target holds either its old
// bytes or its complete new bytes, with no stray file beside it.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/file.h"
#include "platform/posix/names.h"
#include "platform/posix/os.h"
#include "platform/posix/temporary.h"
#include "platform/rules.h"
#include "platform/temporary_name.h"
#include "probe/probe.h"
#include "tests/support/verbose.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts
using namespace std::string_literals;

enum class misbehave { fail, shorten, interrupt };

// Shared with the forked run, which ends the process itself.
struct fault_plan {
  long target;  // the counted call that misbehaves; 0 for none
  misbehave how;
  bool persistent;  // and every counted call after it, as a failing disk
  long failures;    // counted calls that misbehaved
  long calls;   // calls counted
  char failed_call[32];
  bool closed_written_file;  // the failed call closed a file being written
  bool in_cleaner;  // the failed call was one removing a stale temporary file
  // ... or one whose failure costs only a step that need not be made: a
  // listing for the cleaner, a look whether a new file holds an attribute
  // already
  bool needless;
  long bytes_read;         // by every read
  char created[2][64];     // the first files created, as named
  int creations;
};
fault_plan* plan;
bool fd_writable[4096];
bool fd_stale[4096];  // opened to remove a stale temporary file
// A second descriptor of an old target, read only to compare it with the
// new content: a failed read there is a difference, and the target is
// replaced as it would be without the comparing.
bool fd_compared[4096];
bool stale_removed;   // the last unlinkat removed one: the next fsync is its

// A temporary file left by a run killed outright, as the probe names it.
const char STALE[] = "QVR/TP0000AA.$$$";
const char STALE_NAME[] = "TP0000AA.$$$";

bool hit(const char* name) {
  ++plan->calls;
  if (plan->target == 0 || plan->calls < plan->target ||
      (plan->calls > plan->target && !plan->persistent))
    return false;
  if (plan->failures++ == 0)
    std::snprintf(plan->failed_call, sizeof plan->failed_call, "%s", name);
  return true;
}

int fail_with(int error) {
  errno = error;
  return -1;
}

bool is_stale(const char* name) { return std::strcmp(name, STALE_NAME) == 0; }
bool is_stale(int fd) { return fd >= 0 && fd < 4096 && fd_stale[fd]; }

void opened(int fd, const char* name, int flags) {
  if (fd < 0 || fd >= 4096) return;
  fd_stale[fd] = is_stale(name);
  fd_writable[fd] = (flags & O_ACCMODE) != O_RDONLY;
  if ((flags & O_CREAT) != 0 && plan->creations < 2)
    std::snprintf(plan->created[plan->creations++], sizeof plan->created[0],
                  "%s", name);
}

int fake_open(const char* path, int flags, mode_t mode) {
  // A file looked at first is opened through its descriptor's entry.
  int looked = -1;
  bool reopened = std::sscanf(path, "/proc/self/fd/%d", &looked) == 1;
  if (hit("open") && plan->how == misbehave::fail) {
    plan->in_cleaner = reopened && is_stale(looked);
    return fail_with(EIO);
  }
  int fd = real_os().open(path, flags, mode);
  opened(fd, reopened && is_stale(looked) ? STALE_NAME : path, flags);
  return fd;
}

int fake_openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (hit("openat") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(path);
    plan->needless = std::strcmp(path, ".") == 0;
    return fail_with(EIO);
  }
  int fd = real_os().openat(dir_fd, path, flags, mode);
  opened(fd, path, flags);
  return fd;
}

ssize_t fake_read(int fd, void* buffer, size_t size) {
  if (hit("read")) {
    plan->needless = fd >= 0 && fd < 4096 && fd_compared[fd];
    if (plan->how == misbehave::fail) return fail_with(EIO);
    if (plan->how == misbehave::interrupt) return fail_with(EINTR);
    if (size > 1) size = 1;
  }
  ssize_t got = real_os().read(fd, buffer, size);
  if (got > 0) plan->bytes_read += got;
  return got;
}

ssize_t fake_write(int fd, const void* buffer, size_t size) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO)
    return real_os().write(fd, buffer, size);
  if (hit("write")) {
    if (plan->how == misbehave::fail) return fail_with(ENOSPC);
    if (plan->how == misbehave::interrupt) return fail_with(EINTR);
    if (size > 1) size = 1;
  }
  return real_os().write(fd, buffer, size);
}

int fake_fsync(int fd) {
  bool after_removal = stale_removed;
  stale_removed = false;
  if (hit("fsync") && plan->how == misbehave::fail) {
    plan->in_cleaner = after_removal;
    return fail_with(EIO);
  }
  return real_os().fsync(fd);
}

int fake_syncfs(int fd) {
  if (hit("syncfs") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().syncfs(fd);
}

int fake_sync_data(int fd) {
  if (hit("sync_data") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().sync_data(fd);
}

int fake_fchmod(int fd, mode_t mode) {
  if (hit("fchmod") && plan->how == misbehave::fail) return fail_with(EPERM);
  return real_os().fchmod(fd, mode);
}

int fake_close(int fd) {
  // A close that reports an error has still closed the file, as on Linux.
  int result = real_os().close(fd);
  if (hit("close") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(fd);
    plan->closed_written_file = fd >= 0 && fd < 4096 && fd_writable[fd];
    return fail_with(EIO);
  }
  return result;
}

int fake_dup(int fd) {
  if (hit("dup") && plan->how == misbehave::fail) {
    // Of an old target, to compare it: without it the target is replaced
    // as it would be without the comparing.
    plan->needless = fd >= 0 && fd < 4096 && !fd_writable[fd];
    return fail_with(EMFILE);
  }
  int copy = real_os().dup(fd);
  // Holds the lock of a target through its rename, and is closed after it
  // with nothing to report; or reads an old target to compare it.
  if (copy >= 0 && copy < 4096) {
    fd_compared[copy] = fd >= 0 && fd < 4096 && !fd_writable[fd];
    fd_writable[copy] = fd_stale[copy] = false;
  }
  return copy;
}

int fake_fstat(int fd, struct stat* status) {
  if (hit("fstat") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(fd);
    return fail_with(EIO);
  }
  return real_os().fstat(fd, status);
}

int fake_fstatat(int dir_fd, const char* path, struct stat* status,
                 int flags) {
  if (hit("fstatat") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(path);
    return fail_with(EIO);
  }
  return real_os().fstatat(dir_fd, path, status, flags);
}

ssize_t fake_readlinkat(int dir_fd, const char* path, char* text,
                        size_t size) {
  if (hit("readlinkat") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().readlinkat(dir_fd, path, text, size);
}

int fake_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (hit("renameat") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().renameat(from_dir, from, to_dir, to);
}

int fake_renameat_noreplace(int from_dir, const char* from, int to_dir,
                            const char* to) {
  if (hit("renameat_noreplace") && plan->how == misbehave::fail)
    return fail_with(EIO);
  return real_os().renameat_noreplace(from_dir, from, to_dir, to);
}

int fake_linkat(int from_dir, const char* from, int to_dir, const char* to,
                int flags) {
  if (hit("linkat") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().linkat(from_dir, from, to_dir, to, flags);
}

int fake_unlinkat(int dir_fd, const char* path, int flags) {
  if (hit("unlinkat") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(path);
    return fail_with(EIO);
  }
  int result = real_os().unlinkat(dir_fd, path, flags);
  stale_removed = result == 0 && is_stale(path);
  return result;
}

DIR* fake_fdopendir(int fd) {
  if (hit("fdopendir") && plan->how == misbehave::fail) {
    errno = EIO;
    return nullptr;
  }
  return real_os().fdopendir(fd);
}

struct dirent* fake_readdir(DIR* dir) {
  if (hit("readdir") && plan->how == misbehave::fail) {
    errno = EIO;
    return nullptr;
  }
  return real_os().readdir(dir);
}

ssize_t fake_getdents64(int fd, void* buffer, size_t size) {
  if (hit("getdents64") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().getdents64(fd, buffer, size);
}

int fake_closedir(DIR* dir) {
  int result = real_os().closedir(dir);
  if (hit("closedir") && plan->how == misbehave::fail) return fail_with(EIO);
  return result;
}

int fake_flock(int fd, int operation) {
  if (hit("flock") && plan->how == misbehave::fail) {
    plan->in_cleaner = (operation & LOCK_NB) != 0;
    return fail_with(EIO);
  }
  return real_os().flock(fd, operation);
}

int fake_fchown(int fd, uid_t owner, gid_t group) {
  if (hit("fchown") && plan->how == misbehave::fail) return fail_with(EPERM);
  return real_os().fchown(fd, owner, group);
}

int fake_faccessat(int dir_fd, const char* path, int mode, int flags) {
  if (hit("faccessat") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().faccessat(dir_fd, path, mode, flags);
}

ssize_t fake_flistxattr(int fd, char* list, size_t size) {
  if (hit("flistxattr") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().flistxattr(fd, list, size);
}

ssize_t fake_fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (hit("fgetxattr") && plan->how == misbehave::fail) {
    plan->in_cleaner = is_stale(fd);
    plan->needless = fd >= 0 && fd < 4096 && fd_writable[fd];
    return fail_with(EIO);
  }
  return real_os().fgetxattr(fd, name, value, size);
}

int fake_fsetxattr(int fd, const char* name, const void* value, size_t size,
                   int flags) {
  if (hit("fsetxattr") && plan->how == misbehave::fail) return fail_with(EIO);
  return real_os().fsetxattr(fd, name, value, size, flags);
}

// The calls left to the real ones and never counted, so that the runs meet
// the same K-th call: the drive's kind of file system, the removal of an
// attribute that a new file must not carry, the change of directory and of
// user made before the drive is reached, and a second look at an old target
// seeking back to its start.
int fake_fstatfs(int fd, struct statfs* status) {
  return real_os().fstatfs(fd, status);
}

int fake_fremovexattr(int fd, const char* name) {
  return real_os().fremovexattr(fd, name);
}

int fake_chdir(const char* path) { return real_os().chdir(path); }
int fake_fchdir(int fd) { return real_os().fchdir(fd); }

int fake_setgroups(size_t count, const gid_t* groups) {
  return real_os().setgroups(count, groups);
}

int fake_setgid(gid_t group) { return real_os().setgid(group); }
int fake_setuid(uid_t user) { return real_os().setuid(user); }

off_t fake_lseek(int fd, off_t offset, int whence) {
  return real_os().lseek(fd, offset, whence);
}

const char* const UNCOUNTED[] = {"fstatfs", "fremovexattr", "chdir",
                                 "fchdir",  "setgroups",    "setgid",
                                 "setuid",  "lseek"};

// Each call's fault wrapper is fake_ and the member's name.
constexpr os_calls FAKE = {
#define TESSARON_POSIX_FAKE(name, real, type) .name = fake_##name,
    TESSARON_POSIX_CALLS(TESSARON_POSIX_FAKE)
#undef TESSARON_POSIX_FAKE
};

// Runs the whole probe in a child process on |drive| with the plan set,
// with verbose diagnostics unless |verbose| is false.
forked_run run_probe_with(const temp_drive& drive, long target,
                          misbehave how, bool verbose = true,
                          bool persistent = false) {
  *plan = fault_plan{};
  plan->target = target;
  plan->how = how;
  plan->persistent = persistent;
  return run_forked(drive, [verbose] {
    os() = FAKE;
    set_verbose(verbose);
    run_probe();
  });
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* shared = mmap(nullptr, sizeof(fault_plan), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    plan = static_cast<fault_plan*>(shared);
  }
  static void TearDownTestSuite() { munmap(plan, sizeof(fault_plan)); }

  // A start list longer than a stream buffer, so that it takes several
  // reads and writes.
  static constexpr std::size_t ENTRIES = 2500;

  // The drive of every run: old targets, with an extended attribute where
  // the file system keeps them, and a stale temporary file.
  void lay_out(const temp_drive& drive) {
    lay_out_plain(drive, ENTRIES, true);
    drive.write(STALE, "stale");
    with_attribute = true;
    for (const char* target : {"QVR/EZUSEROP.LD4", "QVR/EZSTRTLT.LD4"})
      with_attribute &= setxattr(drive.path(target).c_str(), "user.origin",
                                 "old", 3, 0) == 0;
  }

  // Whether |target| is a new target that kept the old one's attribute.
  bool kept_attribute(const temp_drive& drive, const char* target) {
    char value[8];
    ssize_t size = getxattr(drive.path(target).c_str(), "user.origin", value,
                            sizeof value);
    return !with_attribute ||
           std::string(value, std::size_t(size > 0 ? size : 0)) == "old";
  }

  void SetUp() override {
    temp_drive clean;
    lay_out(clean);
    if (!with_attribute)
      std::printf("NOTICE: no user attributes here; their copy is untested\n");
    forked_run run = run_probe_with(clean, 0, misbehave::fail);
    ASSERT_EQ(run.status, 2);
    ASSERT_EQ(run.out, HEAD + PLAIN + BLANK);
    ASSERT_EQ(failure_lines(run.err), "");
    ASSERT_FALSE(clean.exists(STALE));
    calls = plan->calls;
    clean_kept_attributes = kept_attribute(clean, "QVR/EZUSEROP.LD4") &&
                            kept_attribute(clean, "QVR/EZSTRTLT.LD4");
    creations = plan->creations;
    for (const char* created : plan->created) created_names.push_back(created);
    new_options = clean.read("QVR/EZUSEROP.LD4");
    new_list = clean.read("QVR/EZSTRTLT.LD4");
    ASSERT_EQ(new_options.size(), 221u);
    ASSERT_EQ(new_list.size(), 5 + ENTRIES * 245);
    files = clean.list("QVR");
  }

  long calls = 0;
  bool clean_kept_attributes = false;
  int creations = 0;
  std::vector<std::string> created_names;
  std::string new_options, new_list;
  std::vector<std::string> files;
  bool with_attribute = false;
};

// The clean run of the fixture, for what it shows besides the faults.
using AttributeCopy = Faults;
using TemporaryNames = Faults;

TEST_F(AttributeCopy, BothReplacedTargetsKeepTheOldOnesAttribute) {
  EXPECT_TRUE(clean_kept_attributes);
}

// Each target was written under an 8.3 temporary name in its directory.
TEST_F(TemporaryNames, EachTargetIsWrittenUnderAn83NameBesideIt) {
  ASSERT_EQ(creations, 2);
  for (const std::string& created : created_names)
    EXPECT_THAT(created, ::testing::MatchesRegex(R"(TP[0-9A-F]{6}\.\$\$\$)"));
}

TEST_F(Faults, EveryFailingCallIsReportedAndLosesNothing) {
  const std::string OLD_OPTIONS = "old options", OLD_LIST = "old list";
  std::map<std::string, int> tried;
  for (long k = 1; k <= calls; ++k) {
    temp_drive drive;
    lay_out(drive);
    forked_run run = run_probe_with(drive, k, misbehave::fail);
    std::string call = plan->failed_call;
    SCOPED_TRACE("call " + std::to_string(k) + ": " + call);
    ASSERT_FALSE(call.empty());
    ++tried[call];

    std::string options = drive.read("QVR/EZUSEROP.LD4");
    std::string list = drive.read("QVR/EZSTRTLT.LD4");
    EXPECT_TRUE(options == OLD_OPTIONS || options == new_options);
    EXPECT_TRUE(list == OLD_LIST || list == new_list);
    if (options == new_options) {
      EXPECT_TRUE(kept_attribute(drive, "QVR/EZUSEROP.LD4"));
    }
    if (list == new_list) {
      EXPECT_TRUE(kept_attribute(drive, "QVR/EZSTRTLT.LD4"));
    }
    // Nothing beside the targets; the stale file may stay when the run
    // ended before it could be removed.
    std::vector<std::string> listed = drive.list("QVR");
    if (drive.exists(STALE))
      listed.erase(std::find(listed.begin(), listed.end(), STALE_NAME));
    EXPECT_EQ(listed, files);

    if (run.status == 2) {
      // A failed look at a name may pass where it was the cleaner's, or a
      // target's looked at again, and so may closing a file that was only
      // read; a failed transfer, sync, rename or close of a target never
      // does.
      bool lookup = call == "fstatat" || call == "getdents64" ||
                    call == "fdopendir" || call == "readdir" ||
                    call == "closedir";
      EXPECT_TRUE(lookup || plan->in_cleaner || plan->needless ||
                  (call == "close" && !plan->closed_written_file));
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(options, new_options);
      EXPECT_EQ(list, new_list);
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    // The cause is on standard error, one line for each file it stopped (a
    // QVR that cannot be looked up stops both version files).
    EXPECT_THAT(failure_lines(run.err), ::testing::MatchesRegex(
        "(tessaron-probe: [Qq][Vv][Rr]/[A-Za-z0-9.]+: cannot (open|read|look up|create|"
        "replace|write|sync|remove): [^\n]+\n){1,2}")) << run.out;
    if (run.out == HEAD + PRIMARY_ERROR ||
        run.out == HEAD + PLAIN + SECONDARY_ERROR) {
      EXPECT_EQ(options, OLD_OPTIONS);
      EXPECT_EQ(list, OLD_LIST);
    } else if (run.out == HEAD + PLAIN + BLANK + OPTIONS_ERROR) {
      EXPECT_EQ(list, OLD_LIST);  // not attempted
    } else {
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
      EXPECT_EQ(options, new_options);
    }
  }
  std::string summary;
  for (const auto& [call, count] : tried)
    summary += " " + call + "=" + std::to_string(count);
  std::printf("fault points injected: %ld (%s )\n", calls, summary.c_str());
  // Every kind of call in the table was reached but those never counted,
  // the three this drive never needs (the data's sync before a rename and
  // the whole drive's, both on FAT only, and the reading of a link), the
  // two only a run keeping backups makes, and the three of the search for
  // leftovers in a directory of more short names than the run's listing
  // keeps.
  std::vector<std::string> unreached(std::begin(UNCOUNTED),
                                     std::end(UNCOUNTED));
  unreached.insert(unreached.end(), {"sync_data", "syncfs", "readlinkat",
                                     "linkat", "renameat_noreplace",
                                     "fdopendir", "readdir", "closedir"});
  for (const char* call : POSIX_CALL_NAMES) {
    if (std::count(unreached.begin(), unreached.end(), call) == 0) {
      EXPECT_GT(tried[call], 0) << call;
    }
  }
}

// A disk that fails every call from the K-th on, for every K: each target
// ends old or new (a rename replaces in one step here, so no target is ever
// gone), and nothing is left beside them but the stale file and temporary
// files whose removal failed, each named on standard error.
TEST_F(Faults, AFailingDiskFromAnyCallOnLeavesEachTargetOldOrNew) {
  const std::string OLD_OPTIONS = "old options", OLD_LIST = "old list";
  for (long k = 1; k <= calls; ++k) {
    temp_drive drive;
    lay_out(drive);
    forked_run run = run_probe_with(drive, k, misbehave::fail, true, true);
    SCOPED_TRACE("from call " + std::to_string(k) + ": " + plan->failed_call);
    ASSERT_GT(plan->failures, 0);
    ASSERT_TRUE(drive.exists("QVR/EZUSEROP.LD4"));
    ASSERT_TRUE(drive.exists("QVR/EZSTRTLT.LD4"));
    std::string options = drive.read("QVR/EZUSEROP.LD4");
    std::string list = drive.read("QVR/EZSTRTLT.LD4");
    EXPECT_TRUE(options == OLD_OPTIONS || options == new_options)
        << options.size() << " bytes";
    EXPECT_TRUE(list == OLD_LIST || list == new_list) << list.size() << " bytes";
    if (options == new_options) {
      EXPECT_TRUE(kept_attribute(drive, "QVR/EZUSEROP.LD4"));
    }
    if (list == new_list) {
      EXPECT_TRUE(kept_attribute(drive, "QVR/EZSTRTLT.LD4"));
    }
    std::vector<std::string> listed;
    for (const std::string& name : drive.list("QVR")) {
      if (name == STALE_NAME) continue;
      if (is_temporary_name(name.c_str(), false)) {
        EXPECT_THAT(run.err, ::testing::HasSubstr("QVR/" + name +
                                                  ": cannot remove: "))
            << name << " is left unsaid";
        continue;
      }
      listed.push_back(name);
    }
    EXPECT_EQ(listed, files);
    EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
    if (run.status == 2) {
      EXPECT_EQ(options, new_options);
      EXPECT_EQ(list, new_list);
    }
  }
}

// With -v, a run that fails says why, in the words of the diagnostics, and
// a run that succeeds says nothing unless a lookup failed on the way.
TEST_F(Faults, VerboseNamesEveryInjectedFailure) {
  const std::regex line(
      "tessaron-probe: [^:]+: (cannot open|cannot read|cannot look up|"
      "cannot create|cannot replace|cannot write|cannot sync|cannot remove|"
      "too short): "
      "[^\\n]+\\n");
  for (long k = 1; k <= calls; ++k) {
    temp_drive drive;
    lay_out_plain(drive, ENTRIES, true);
    forked_run run = run_probe_with(drive, k, misbehave::fail, true);
    std::string call = plan->failed_call;
    SCOPED_TRACE("call " + std::to_string(k) + ": " + call);
    std::string rest = failure_lines(run.err);
    std::smatch match;
    while (std::regex_search(rest, match, line,
                             std::regex_constants::match_continuous))
      rest = match.suffix();
    EXPECT_EQ(rest, "") << run.err;  // nothing but well-formed lines
    bool conversion_failed =
        run.out == HEAD + PLAIN + BLANK + OPTIONS_ERROR ||
        run.out == HEAD + PLAIN + BLANK + LIST_ERROR;
    if (conversion_failed) {
      EXPECT_NE(run.err, "");
    }
  }
}

TEST_F(Faults, VerboseSaysWhichReadOrWriteFailed) {
  // A read of each source, a write, a sync and a rename of a target, each
  // made to fail: the line names the file, the step and the system's text.
  struct {
    const char* call;
    long skip;  // calls of that name before it
    std::string err;
  } cases[] = {
      {"read", 1,
       "tessaron-probe: QVR/LBL5.LD4: cannot read: Input/output error\n"},
      // The two before it compare the old user options with the new.
      {"read", 4,
       "tessaron-probe: QVR/STRTLIST.LD4: cannot read: Input/output error\n"},
      {"write", 1,
       "tessaron-probe: QVR/EZSTRTLT.LD4: cannot write: No space left on "
       "device\n"},
      {"fsync", 0,
       "tessaron-probe: QVR/EZUSEROP.LD4: cannot sync: Input/output error\n"},
      {"renameat", 1,
       "tessaron-probe: QVR/EZSTRTLT.LD4: cannot replace: Input/output "
       "error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Find the call's number in a clean run by counting its name.
    long target = 0;
    long seen = 0;
    for (long k = 1; k <= calls && target == 0; ++k) {
      temp_drive probe_drive;
      lay_out_plain(probe_drive, ENTRIES, true);
      run_probe_with(probe_drive, k, misbehave::fail, false);
      if (std::string(plan->failed_call) == c.call && seen++ == c.skip)
        target = k;
    }
    ASSERT_NE(target, 0);
    temp_drive drive;
    lay_out_plain(drive, ENTRIES, true);
    forked_run run = run_probe_with(drive, target, misbehave::fail, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(failure_lines(run.err), c.err);
  }
}

TEST_F(Faults, ShortAndInterruptedTransfersStillConvertEverything) {
  for (misbehave how : {misbehave::shorten, misbehave::interrupt}) {
    for (long k = 1; k <= calls; ++k) {
      SCOPED_TRACE("call " + std::to_string(k));
      temp_drive drive;
      lay_out(drive);
      forked_run run = run_probe_with(drive, k, how);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), new_options);
      EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), new_list);
    }
  }
}

TEST_F(Faults, AHugeVersionFileIsReadOnlyAsFarAsItsThirdLine) {
  // 1 GiB without a line feed: three reads of 511 characters take the
  // first 1533 bytes, and the file gives code 0.
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  int fd = open(drive.path("QVR/asver.ld4").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
  close(fd);
  forked_run run = run_probe_with(drive, 0, misbehave::fail);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PRIMARY_ERROR);
  EXPECT_LE(plan->bytes_read, 64 * 1024);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
}

// Calls that answer as a file system or a kernel may, one behaviour at a
// time: what the probe makes of each, with -v.
struct seam_state {
  int lookup_errors;       // the look at os2ver.ld4 (its O_PATH open) fails
                           // with EIO this often
  bool cleaner_first;      // the blocking flock of a new temporary file finds
                           // it removed, as by another probe's cleaner
  int lock_error;          // every flock fails so (a file system without)
  int list_error;          // flistxattr fails so
  bool pretend_held;       // a new file holds user.origin = "old" already
  int access_error;        // faccessat of a target for W_OK fails so
  int set_attributes;      // fsetxattr calls seen
  int temporaries_taken;   // names taken before the run, for its process
  int target_changes;      // looks at EZUSEROP.LD4 that see another file
  bool backup;             // the run keeps backups (-b)
  int link_error;          // linkat fails so (FAT, or protected links)
  bool noreplace_missing;  // renameat2 has no RENAME_NOREPLACE (EINVAL)
  int held_by_others;      // new temporary files that someone else opens and
                           // holds under a shared lock before the probe's own
  int creation_locks;      // locks tried on new temporary files
  bool endless_leftovers;  // every listing of QVR never ends, every name a
                           // leftover's
  bool endless_names;      // the root's listing never ends, no name QVR
  long entries_read;       // made up, in the endless listings
  int leftovers_looked_at; // opens of names from the endless leftovers
  bool no_proc;            // /proc is not mounted
  bool swapped_after_look; // ... and LBL5.LD4 is another file when opened
  int opened_by_name;      // sources opened by name after a look
  int listings;            // directories listed
  int qvr_opens;           // QVR opened as a directory
  // The backup's copy fails past its first 64 KiB: its read of the old
  // target (EIO), or its write to the temporary file (ENOSPC).
  bool copy_read_fails, copy_write_fails;
  // At the second copy of the old start list's descriptor (to copy the bytes
  // it had in common with the new one, after they were compared) the file
  // is changed in place: a byte of that prefix, or cut short.
  bool list_byte_changed, list_cut_short;
  int list_dups;           // copies of the old start list's descriptor
  bool leftover_swapped;   // a leftover's name takes another file as it is
                           // locked
  int crowd;               // short names each listing gives before the real
  int crowd_left;          // ... still to give in the listing being read
  bool listing_open;       // a listing by getdents64 is being read
};
seam_state* seam;

// The path behind the descriptor |fd|, "" when none.
std::string path_of(int fd) {
  char link[64], name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, name, sizeof name - 1);
  return length > 0 ? std::string(name, std::size_t(length)) : "";
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int seam_linkat(int from_dir, const char* from, int to_dir, const char* to,
                int flags) {
  if (seam->link_error != 0) return fail_with(seam->link_error);
  return real_os().linkat(from_dir, from, to_dir, to, flags);
}

int seam_renameat_noreplace(int from_dir, const char* from, int to_dir,
                            const char* to) {
  if (seam->noreplace_missing) return fail_with(EINVAL);
  return real_os().renameat_noreplace(from_dir, from, to_dir, to);
}

int seam_fstatat(int dir_fd, const char* path, struct stat* status,
                 int flags) {
  int result = real_os().fstatat(dir_fd, path, status, flags);
  if (result == 0 && std::strcmp(path, "EZUSEROP.LD4") == 0 &&
      seam->target_changes > 0) {
    --seam->target_changes;
    ++status->st_ino;  // as if another probe had just replaced it
  }
  return result;
}

int seam_flock(int fd, int operation) {
  if (seam->lock_error != 0) return fail_with(seam->lock_error);
  bool creating = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  std::string name = seam->leftover_swapped ? path_of(fd) : "";
  if (!creating && seam->leftover_swapped &&
      is_temporary_name(name.c_str() + name.rfind('/') + 1, false)) {
    // Another file under the leftover's name, put there between the open
    // and the lock.
    seam->leftover_swapped = false;
    std::string other = name.substr(0, name.rfind('/') + 1) + "other";
    int made = open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made < 0 || write(made, "another's", 9) != 9) _exit(124);
    close(made);
    if (rename(other.c_str(), name.c_str()) != 0) _exit(124);
  }
  if (creating) ++seam->creation_locks;
  if (creating && seam->held_by_others > 0) {
    --seam->held_by_others;
    // Opened by name and share-locked, as another user who watches QVR can
    // (the descriptor stays open, and the lock with it, to the end).
    char link[64], name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, name, sizeof name - 1);
    if (length > 0) {
      name[length] = 0;
      int other = open(name, O_RDONLY);
      if (other >= 0) real_os().flock(other, LOCK_SH);
    }
  }
  if (seam->cleaner_first && creating) {
    seam->cleaner_first = false;
    // The name that fd stands under, taken away before the lock.
    char link[64], name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, name, sizeof name - 1);
    if (length > 0) {
      name[length] = 0;
      unlink(name);
    }
  }
  return real_os().flock(fd, operation);
}

ssize_t seam_flistxattr(int fd, char* list, size_t size) {
  if (seam->list_error != 0) return fail_with(seam->list_error);
  return real_os().flistxattr(fd, list, size);
}

ssize_t seam_fgetxattr(int fd, const char* name, void* value, size_t size) {
  int flags = fcntl(fd, F_GETFL);
  if (seam->pretend_held && std::strcmp(name, "user.origin") == 0 &&
      flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) {
    if (size < 3) return fail_with(ERANGE);
    std::memcpy(value, "old", 3);
    return 3;
  }
  return real_os().fgetxattr(fd, name, value, size);
}

int seam_fsetxattr(int fd, const char* name, const void* value, size_t size,
                   int flags) {
  ++seam->set_attributes;
  return real_os().fsetxattr(fd, name, value, size, flags);
}

int seam_faccessat(int dir_fd, const char* path, int mode, int flags) {
  if (seam->access_error != 0 && mode == W_OK) return fail_with(seam->access_error);
  return real_os().faccessat(dir_fd, path, mode, flags);
}

// Past the first 64 KiB of a file: the backup's copy reads and writes that
// far, and nothing else of a run with these old targets does.
bool past_first_piece(int fd) {
  return real_os().lseek(fd, 0, SEEK_CUR) >= 64 * 1024;
}

ssize_t seam_read(int fd, void* buffer, size_t size) {
  if (seam->copy_read_fails && past_first_piece(fd) &&
      ends_with(path_of(fd), "/QVR/EZUSEROP.LD4"))
    return fail_with(EIO);
  return real_os().read(fd, buffer, size);
}

ssize_t seam_write(int fd, const void* buffer, size_t size) {
  if (seam->copy_write_fails && fd > STDERR_FILENO && past_first_piece(fd))
    return fail_with(ENOSPC);
  return real_os().write(fd, buffer, size);
}

int seam_dup(int fd) {
  std::string path = path_of(fd);
  if ((seam->list_byte_changed || seam->list_cut_short) &&
      (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY &&
      ends_with(path, "/QVR/EZSTRTLT.LD4") && ++seam->list_dups == 2) {
    int other = open(path.c_str(), O_WRONLY);
    if (seam->list_cut_short && ftruncate(other, 300000) != 0) _exit(124);
    if (seam->list_byte_changed && pwrite(other, "?", 1, 1000) != 1) _exit(124);
    close(other);
  }
  return real_os().dup(fd);
}

// A listing that never ends: each entry a new name, as if someone added
// names faster than the probe reads them. Or a crowded one: so many short
// names before the directory's own.
struct dirent* seam_readdir(DIR* dir) {
  static struct dirent made;
  if (seam->crowd_left > 0) {
    made = dirent{};
    std::snprintf(made.d_name, sizeof made.d_name, "F%04d.TXT",
                  seam->crowd_left--);
    return &made;
  }
  bool endless = seam->endless_leftovers || seam->endless_names;
  struct dirent* entry = real_os().readdir(dir);
  if (!endless || entry != nullptr) return entry;
  ++seam->entries_read;
  made = dirent{};
  if (seam->endless_leftovers) {
    char name[TEMPORARY_NAME_SIZE];
    make_temporary_name(0x5EA5u, unsigned(seam->entries_read), name);
    std::snprintf(made.d_name, sizeof made.d_name, "%s", name);
  } else {
    std::snprintf(made.d_name, sizeof made.d_name, "name%ld",
                  seam->entries_read);
  }
  return &made;
}

// The same listings as the run's own reading gives them: the crowd first,
// then the directory's entries, then (endless) a few made-up names a call.
ssize_t seam_getdents64(int fd, void* buffer, size_t size) {
  // Read from its start: a listing begins (and lasts until the directory's
  // own entries end).
  if (!seam->listing_open && real_os().lseek(fd, 0, SEEK_CUR) == 0) {
    seam->listing_open = true;
    ++seam->listings;
    seam->crowd_left = seam->crowd;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  auto add = [&](const char* name) {
    std::size_t length = offsetof(struct dirent64, d_name) +
                         std::strlen(name) + 1;
    length = (length + 7) & ~std::size_t(7);
    if (filled + length > size) return false;
    struct dirent64 made = {};
    made.d_reclen = static_cast<unsigned short>(length);
    std::memcpy(bytes + filled, &made, offsetof(struct dirent64, d_name));
    std::memcpy(bytes + filled + offsetof(struct dirent64, d_name), name,
                std::strlen(name) + 1);
    filled += length;
    return true;
  };
  char name[32];
  while (seam->crowd_left > 0) {
    std::snprintf(name, sizeof name, "F%04d.TXT", seam->crowd_left);
    if (!add(name)) return ssize_t(filled);
    --seam->crowd_left;
  }
  if (filled > 0) return ssize_t(filled);
  ssize_t real = real_os().getdents64(fd, buffer, size);
  if (real <= 0) seam->listing_open = false;
  bool endless = seam->endless_leftovers || seam->endless_names;
  if (real != 0 || !endless) return real;
  for (int i = 0; i < 4; ++i) {
    if (seam->endless_leftovers) {
      char temporary[TEMPORARY_NAME_SIZE];
      make_temporary_name(0x5EA5u, unsigned(seam->entries_read + 1),
                          temporary);
      std::snprintf(name, sizeof name, "%s", temporary);
    } else {
      std::snprintf(name, sizeof name, "name%ld", seam->entries_read + 1);
    }
    if (!add(name)) break;
    ++seam->entries_read;
  }
  return ssize_t(filled);
}

int seam_openat(int dir_fd, const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "os2ver.ld4") == 0 && (flags & O_PATH) != 0 &&
      seam->lookup_errors > 0) {
    --seam->lookup_errors;
    return fail_with(EIO);
  }
  if (seam->endless_leftovers && (flags & O_PATH) != 0 &&
      is_temporary_name(path, false))
    ++seam->leftovers_looked_at;
  if (std::strcmp(path, "QVR") == 0 && (flags & O_DIRECTORY) != 0)
    ++seam->qvr_opens;
  bool source = std::strcmp(path, "LBL5.LD4") == 0 ||
                std::strcmp(path, "STRTLIST.LD4") == 0;
  if (seam->no_proc && source && (flags & O_PATH) == 0) {
    ++seam->opened_by_name;
    if (seam->swapped_after_look && path[0] == 'L') {
      // Another file under the name since it was looked at.
      unlinkat(dir_fd, path, 0);
      int made = openat(dir_fd, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (made >= 0) {
        if (write(made, "swapped", 7) != 7) _exit(124);
        close(made);
      }
    }
  }
  return real_os().openat(dir_fd, path, flags, mode);
}

DIR* seam_fdopendir(int fd) {
  ++seam->listings;
  seam->crowd_left = seam->crowd;
  return real_os().fdopendir(fd);
}

int seam_open(const char* path, int flags, mode_t mode) {
  if (seam->no_proc && std::strncmp(path, "/proc/", 6) == 0)
    return fail_with(ENOENT);
  return real_os().open(path, flags, mode);
}

forked_run run_with_seams(const temp_drive& drive) {
  return run_forked(drive, [] {
    alarm(30);  // a run that waits or loops for ever fails its test
    os().readdir = seam_readdir;
    os().fdopendir = seam_fdopendir;
    os().getdents64 = seam_getdents64;
    os().openat = seam_openat;
    os().open = seam_open;
    os().fstatat = seam_fstatat;
    os().flock = seam_flock;
    os().flistxattr = seam_flistxattr;
    os().fgetxattr = seam_fgetxattr;
    os().fsetxattr = seam_fsetxattr;
    os().faccessat = seam_faccessat;
    os().linkat = seam_linkat;
    os().renameat_noreplace = seam_renameat_noreplace;
    os().read = seam_read;
    os().write = seam_write;
    os().dup = seam_dup;
    set_keep_backups(seam->backup);
    // Names of the temporary files this process would try first, taken
    // (as directories, which no cleaner removes).
    for (int i = 0; i < seam->temporaries_taken; ++i) {
      char name[TEMPORARY_NAME_SIZE];
      make_temporary_name(std::uint32_t(getpid()), unsigned(i), name);
      mkdir(("QVR/"s + name).c_str(), 0755);
    }
    set_verbose(true);
    run_probe();
  });
}

class Seams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* shared = mmap(nullptr, sizeof(seam_state), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    seam = static_cast<seam_state*>(shared);
  }
  static void TearDownTestSuite() { munmap(seam, sizeof(seam_state)); }
  void SetUp() override {
    *seam = seam_state{};
    lay_out_plain(drive, 2, true);
  }

  void expect_converted(const forked_run& run) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(failure_lines(run.err), "");
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 5u + 2 * 245);
  }

  // The files in QVR that look like temporary files and are no directory.
  std::vector<std::string> temporary_files() {
    std::vector<std::string> found;
    for (const auto& name : drive.list("QVR")) {
      struct stat status;
      if (is_temporary_name(name.c_str(), true) &&
          lstat(drive.path("QVR/" + name).c_str(), &status) == 0 &&
          !S_ISDIR(status.st_mode))
        found.push_back(name);
    }
    return found;
  }

  temp_drive drive;
};

// Where no link can be made, the backup is a copy with all that the old
// target had: its bytes, mode and attributes, written under a temporary
// name and only then given the backup's, never over a file; with or
// without the flag that makes that rename refuse an existing name.
TEST_F(Seams, WithoutLinksTheBackupIsACopyWithAllTheOldTargetHad) {
  for (bool noreplace_missing : {false, true}) {
    SCOPED_TRACE(noreplace_missing ? "no RENAME_NOREPLACE" : "renameat2");
    lay_out_plain(drive, 2, true);
    unlink(drive.path("QVR/EZUSEROP.BAK").c_str());
    unlink(drive.path("QVR/EZSTRTLT.BAK").c_str());
    chmod(drive.path("QVR/EZUSEROP.LD4").c_str(), 0640);
    bool attributes = setxattr(drive.path("QVR/EZUSEROP.LD4").c_str(),
                               "user.origin", "old", 3, 0) == 0;
    seam->backup = true;
    seam->link_error = EPERM;
    seam->noreplace_missing = noreplace_missing;
    forked_run run = run_with_seams(drive);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(run.err,
              "tessaron-probe: QVR/EZUSEROP.BAK: kept: the replaced target as "
              "it was\n"
              "tessaron-probe: QVR/EZUSEROP.LD4: replaced, 221 bytes\n"
              "tessaron-probe: QVR/EZSTRTLT.BAK: kept: the replaced target as "
              "it was\n"
              "tessaron-probe: QVR/EZSTRTLT.LD4: replaced, 495 bytes\n");
    EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), "old options");
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), "old list");
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
    struct stat backup, target;
    ASSERT_EQ(lstat(drive.path("QVR/EZUSEROP.BAK").c_str(), &backup), 0);
    ASSERT_EQ(lstat(drive.path("QVR/EZUSEROP.LD4").c_str(), &target), 0);
    EXPECT_NE(backup.st_ino, target.st_ino);
    EXPECT_EQ(backup.st_mode & 07777, 0640u);
    EXPECT_EQ(backup.st_nlink, 1u);
    if (attributes) {
      char got[8] = {};
      EXPECT_EQ(getxattr(drive.path("QVR/EZUSEROP.BAK").c_str(),
                         "user.origin", got, sizeof got),
                3);
      EXPECT_STREQ(got, "old");
    }
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  }
}

// A copy that fails part way is no backup: nothing is kept under the
// backup's name or beside it, and the old target is not replaced.
TEST_F(Seams, ABackupCopyThatFailsPartWayKeepsNothingAndReplacesNothing) {
  const std::string old_options = pattern(100000, 3);  // two pieces to copy
  struct {
    const char* name;
    std::string err;
  } cases[] = {
      {"its read fails",
       "tessaron-probe: QVR/EZUSEROP.LD4: cannot read: Input/output error\n"},
      {"its write fails",
       "tessaron-probe: QVR/EZUSEROP.BAK: cannot write: No space left on "
       "device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *seam = seam_state{};
    lay_out_plain(drive, 2, true);
    unlink(drive.path("QVR/EZUSEROP.BAK").c_str());
    drive.write("QVR/EZUSEROP.LD4", old_options);
    seam->backup = true;
    seam->link_error = EPERM;
    (c.err.find("read") != std::string::npos ? seam->copy_read_fails
                                             : seam->copy_write_fails) = true;
    forked_run run = run_with_seams(drive);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    EXPECT_EQ(failure_lines(run.err), c.err);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), old_options);
    EXPECT_FALSE(drive.exists("QVR/EZUSEROP.BAK"));
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  }
}

TEST_F(Seams, AnIoErrorOnALookupIsReportedAsOne) {
  // Once: the open that follows does not look again and call it missing.
  seam->lookup_errors = 1;
  forked_run run = run_with_seams(drive);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/os2ver.ld4: cannot look up: Input/output "
            "error\n");
  EXPECT_EQ(run.out, HEAD + PLAIN + SECONDARY_ERROR);
}

TEST_F(Seams, NamesThatExistAreSkippedAndTheTriesEnd) {
  seam->temporaries_taken = 5;
  expect_converted(run_with_seams(drive));
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  EXPECT_EQ(drive.list("QVR").size(), 5u + 5);  // the five taken names stay

  temp_drive full;
  lay_out_plain(full, 2, true);
  seam->temporaries_taken = TEMPORARY_TRIES;
  forked_run run = run_with_seams(full);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot create: File exists\n");
  EXPECT_EQ(full.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST_F(Seams, ATemporaryFileSomeoneElseHoldsLockedIsDroppedNeverWaitedFor) {
  // Held once: the next name is taken, and the one given up goes.
  seam->held_by_others = 1;
  expect_converted(run_with_seams(drive));
  EXPECT_EQ(seam->creation_locks, 3);
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});

  // Held every time: as many names as the probe tries, then it gives up.
  temp_drive held;
  lay_out_plain(held, 2, true);
  *seam = seam_state{};
  seam->held_by_others = TEMPORARY_TRIES + 10;
  forked_run run = run_with_seams(held);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot create: File exists\n");
  EXPECT_EQ(seam->creation_locks, TEMPORARY_TRIES);
  EXPECT_EQ(held.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST_F(Seams, CleaningAndLookupsEndWhateverSomeoneAdds) {
  // Leftover names without end in QVR, whose every name the run finds by
  // its spelling (a secondary version file that reads as missing is there):
  // the search for leftovers is the first listing, more than the run keeps,
  // and read again it looks at so many in all; the run converts.
  drive.write("QVR/os2ver.ld4", version_file("99"));
  seam->endless_leftovers = true;
  forked_run run = run_with_seams(drive);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(seam->leftovers_looked_at, CLEANING_CANDIDATES);

  // A root whose listing never ends, with neither "qvr" nor "QVR" but
  // "Qvr": the lookup reads as many entries as a DOS directory can hold,
  // then refuses it.
  temp_drive endless;
  lay_out_plain(endless, 2, true);
  ASSERT_EQ(std::rename(endless.path("QVR").c_str(),
                        endless.path("Qvr").c_str()),
            0);
  *seam = seam_state{};
  seam->endless_names = true;
  run = run_with_seams(endless);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PRIMARY_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: qvr/asver.ld4: cannot open: more than 65536 "
            "entries, no DOS directory\n"
            "tessaron-probe: qvr/os2ver.ld4: cannot open: more than 65536 "
            "entries, no DOS directory\n");
  // "." and ".." and what the drive holds came first.
  EXPECT_LE(seam->entries_read, long(DOS_DIRECTORY_ENTRIES));
  EXPECT_GE(seam->entries_read, long(DOS_DIRECTORY_ENTRIES) - 8);
}

TEST_F(Seams, ARunOpensAndListsQvrOnceForAllItLooksUpThere) {
  // No secondary version file and no targets yet: each is looked up in
  // other cases, and leftovers are searched for, from one listing; the
  // version files' "\qvr" and the settings' "\QVR" are one directory.
  temp_drive fresh;
  lay_out_plain(fresh, 2, false);
  fresh.write("QVR/TP00BEEF.$$$", "left by a run killed outright");
  forked_run run = run_with_seams(fresh);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(seam->listings, 1);
  EXPECT_EQ(seam->qvr_opens, 1);
  EXPECT_FALSE(fresh.exists("QVR/TP00BEEF.$$$"));

  // A name in another case than the built-in one is still found, and
  // replaced under its own spelling, when its directory was listed before
  // it was looked up.
  temp_drive cased;
  lay_out_plain(cased, 2, false);
  cased.write("QVR/ezUserOp.ld4", "old options");
  *seam = seam_state{};
  run = run_with_seams(cased);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(seam->listings, 1);
  EXPECT_EQ(cased.read("QVR/ezUserOp.ld4").size(), 221u);
  EXPECT_FALSE(cased.exists("QVR/EZUSEROP.LD4"));
}

TEST_F(Seams, WithoutProcASourceIsOpenedByNameAndMustBeTheFileLookedAt) {
  seam->no_proc = true;
  if (geteuid() == 0) {
    // Root's run opens nothing by name: the first file it reads is refused
    // (tests/ownership_test.cc, WithoutProcRootsRunOpensNothingByName).
    forked_run run = run_with_seams(drive);
    EXPECT_EQ(seam->opened_by_name, 0);
    EXPECT_EQ(failure_lines(run.err).rfind(
                  "tessaron-probe: QVR/asver.ld4: cannot open: cannot be "
                  "reopened as the file looked at (no /proc), not opened\n", 0),
              0u) << run.err;
    return;
  }
  expect_converted(run_with_seams(drive));
  EXPECT_EQ(seam->opened_by_name, 2);

  // The name now holds another file than the one looked at: not read.
  temp_drive swapped;
  lay_out_plain(swapped, 2, true);
  *seam = seam_state{};
  seam->no_proc = true;
  seam->swapped_after_look = true;
  forked_run run = run_with_seams(swapped);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err, "tessaron-probe: QVR/LBL5.LD4: cannot open: changed "
                     "while it was checked\n");
  EXPECT_EQ(swapped.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST_F(Seams, ATemporaryFileTakenBeforeItIsLockedIsGivenUp) {
  seam->cleaner_first = true;
  expect_converted(run_with_seams(drive));
  EXPECT_FALSE(seam->cleaner_first);  // it happened
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

TEST_F(Seams, AFileSystemWithoutLocksOrAttributesStillConverts) {
  // Each run over old targets again: one over its own finds them unchanged
  // and writes nothing.
  for (int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    seam->lock_error = error;
    lay_out_plain(drive, 2, true);
    expect_converted(run_with_seams(drive));
  }
  seam->lock_error = 0;
  seam->list_error = ENOTSUP;
  lay_out_plain(drive, 2, true);
  expect_converted(run_with_seams(drive));
}

TEST_F(Seams, AttributesAreCopiedByExactNameAndOnlyWhereMissing) {
  bool attributes = true;
  for (const auto& [name, value] :
       {std::pair{"user.origin", "old"}, {"user.a", "one"}, {"user.ab", "two"},
        {"user.DOSATTRIBX", "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x21\0\0\0"}})
    attributes &= setxattr(drive.path("QVR/EZUSEROP.LD4").c_str(), name,
                           value, std::strlen(name) == 15 ? 16 : 3, 0) == 0;
  if (!attributes) GTEST_SKIP() << "SKIPPED: no user attributes here";
  seam->pretend_held = true;
  expect_converted(run_with_seams(drive));
  // user.origin is held already; the three others are written.
  EXPECT_EQ(seam->set_attributes, 3);
  for (const auto& [name, value] :
       {std::pair{"user.a", "one"}, {"user.ab", "two"}}) {
    char got[8] = {};
    EXPECT_EQ(getxattr(drive.path("QVR/EZUSEROP.LD4").c_str(), name, got,
                       sizeof got),
              3);
    EXPECT_STREQ(got, value);
  }
}

TEST_F(Seams, ATargetReplacedWhileItIsCheckedIsLookedAtAgain) {
  seam->target_changes = 3;
  expect_converted(run_with_seams(drive));

  temp_drive again;
  lay_out_plain(again, 2, true);
  seam->target_changes = 5;  // the lookup of the name sees one of them
  forked_run run = run_with_seams(again);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: changed while "
            "it was checked\n");
  EXPECT_EQ(again.read("QVR/EZUSEROP.LD4"), "old options");
}

// The bytes an old target had in common with the new content are read
// again for the temporary file: a target changed since they were compared,
// in those bytes or cut short, is not half taken over.
TEST_F(Seams, AnOldTargetChangedAfterItsComparisonIsNotTakenOver) {
  temp_drive fresh;
  lay_out_plain(fresh, 2500, false);
  ASSERT_EQ(run_with_seams(fresh).status, 2);
  std::string list = fresh.read("QVR/EZSTRTLT.LD4");  // 612,505 bytes
  std::string old_list = list;
  old_list.back() ^= 1;  // the same but for its last byte
  for (bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short ? "cut short" : "a byte changed");
    *seam = seam_state{};
    lay_out_plain(drive, 2500, true);
    drive.write("QVR/EZSTRTLT.LD4", old_list);
    (cut_short ? seam->list_cut_short : seam->list_byte_changed) = true;
    forked_run run = run_with_seams(drive);
    EXPECT_EQ(seam->list_dups, 2) << "the prefix was not copied";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + LIST_ERROR);
    EXPECT_EQ(failure_lines(run.err),
              "tessaron-probe: QVR/EZSTRTLT.LD4: cannot replace: changed "
              "while it was read\n");
    std::string left = drive.read("QVR/EZSTRTLT.LD4");
    EXPECT_EQ(left.size(), cut_short ? 300000u : old_list.size());
    EXPECT_NE(left, list) << "replaced";
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  }
}

// Leftovers: one whose name holds another file by the time it is locked
// stays (the lock is not the file's that is named); and where a directory
// has more short names than a run's listing keeps, names in other cases
// are still found.
TEST_F(Seams, ALeftoverSwappedBeforeItsLockStays) {
  drive.write("QVR/TP0000AA.$$$", "stale");
  seam->leftover_swapped = true;
  expect_converted(run_with_seams(drive));
  EXPECT_FALSE(seam->leftover_swapped);  // it happened
  EXPECT_EQ(drive.read("QVR/TP0000AA.$$$"), "another's");
}

TEST_F(Seams, NamesInOtherCasesAreFoundInACrowdedDirectory) {
  for (const char* name : {"LBL5.LD4", "STRTLIST.LD4", "EZUSEROP.LD4"}) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(c));
    ASSERT_EQ(std::rename(drive.path("QVR/"s + name).c_str(),
                          drive.path("QVR/" + lower).c_str()),
              0);
  }
  seam->crowd = LISTED_NAMES + 72;
  forked_run run = run_with_seams(drive);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(drive.read("QVR/ezuserop.ld4").size(), 221u);
  EXPECT_FALSE(drive.exists("QVR/EZUSEROP.LD4"));
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 5u + 2 * 245);
}

TEST_F(Seams, AnAccessCheckRefusedFailsTheConversion) {
  for (int error : {EACCES, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    seam->access_error = error;
    forked_run run = run_with_seams(drive);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    EXPECT_EQ(run.err,
              "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: not writable "
              "by this user\n");
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
  }
}

}  // namespace
}  // namespace tessaron
