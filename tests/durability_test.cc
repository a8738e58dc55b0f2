// The order in which a target reaches the disk, from a log of the host calls
// of a whole run: every write of the temporary file, its sync, its close, the
// rename, then (on FAT) the sync of the renamed file, and the directory's
// (on FAT the whole drive's).
// And what a directory that cannot be synced, or an attribute the probe may
// not set, means for the run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/diagnostic.h"
#include "platform/posix/os.h"
#include "probe/probe.h"
#include "tests/support/verbose.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts

enum class kind { write, fsync, syncfs, close, rename, open_directory, open, dup };

struct entry {
  kind what;
  int fd;
  char path[64];
};

// Shared with the forked run.
struct recording {
  bool fat;                  // fstatfs says FAT
  int directory_sync_error;  // what an fsync of a directory gives; 0: works
  bool set_attribute_refused;  // fsetxattr fails with EPERM ...
  bool refused_but_present;    // ... after setting the attribute after all
  int count;
  int renames;
  int renamed_unlocked;  // renames of a file that another could lock
  entry entries[4096];
  bool directory_fd[4096];
};
recording* log;

void note(kind what, int fd, const char* path = "") {
  if (log->count == int(std::size(log->entries))) return;
  entry& e = log->entries[log->count++];
  e.what = what;
  e.fd = fd;
  std::snprintf(e.path, sizeof e.path, "%s", path);
}

int logged_openat(int dir_fd, const char* path, int flags, mode_t mode) {
  int fd = real_os().openat(dir_fd, path, flags, mode);
  bool directory = (flags & O_DIRECTORY) != 0;
  if (fd >= 0 && fd < 4096) log->directory_fd[fd] = directory;
  if (fd >= 0) note(directory ? kind::open_directory : kind::open, fd, path);
  return fd;
}

ssize_t logged_write(int fd, const void* buffer, size_t size) {
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) note(kind::write, fd);
  return real_os().write(fd, buffer, size);
}

int logged_fsync(int fd) {
  note(kind::fsync, fd);
  if (fd >= 0 && fd < 4096 && log->directory_fd[fd] &&
      log->directory_sync_error != 0) {
    errno = log->directory_sync_error;
    return -1;
  }
  return real_os().fsync(fd);
}

// Noted under the new descriptor, with the one it copies as its path.
int logged_dup(int fd) {
  int copy = real_os().dup(fd);
  note(kind::dup, copy, std::to_string(fd).c_str());
  return copy;
}

int logged_close(int fd) {
  note(kind::close, fd);
  return real_os().close(fd);
}

int logged_renameat(int from_dir, const char* from, int to_dir,
                    const char* to) {
  note(kind::rename, from_dir, from);
  // As another probe removing stale files would try it.
  int other = real_os().openat(from_dir, from, O_RDONLY, 0);
  ++log->renames;
  if (other >= 0 && real_os().flock(other, LOCK_EX | LOCK_NB) == 0)
    ++log->renamed_unlocked;
  real_os().close(other);
  return real_os().renameat(from_dir, from, to_dir, to);
}

int refusing_fsetxattr(int fd, const char* name, const void* value,
                       size_t size, int flags) {
  if (!log->set_attribute_refused)
    return real_os().fsetxattr(fd, name, value, size, flags);
  if (log->refused_but_present) real_os().fsetxattr(fd, name, value, size, flags);
  errno = EPERM;
  return -1;
}

// A sync of the data alone (FAT's before the rename) is logged as a sync.
int logged_sync_data(int fd) {
  note(kind::fsync, fd);
  return real_os().sync_data(fd);
}

// A sync of the whole drive: FAT's of a directory's names.
int logged_syncfs(int fd) {
  note(kind::syncfs, fd);
  return real_os().syncfs(fd);
}

int logged_fstatfs(int fd, struct statfs* status) {
  int result = real_os().fstatfs(fd, status);
  if (result == 0 && log->fat) status->f_type = MSDOS_SUPER_MAGIC;
  return result;
}

forked_run run_logged(const temp_drive& drive) {
  log->count = 0;
  return run_forked(drive, [] {
    set_verbose(true);
    os().openat = logged_openat;
    os().write = logged_write;
    os().fsync = logged_fsync;
    os().sync_data = logged_sync_data;
    os().syncfs = logged_syncfs;
    os().fstatfs = logged_fstatfs;
    os().close = logged_close;
    os().dup = logged_dup;
    os().renameat = logged_renameat;
    os().fsetxattr = refusing_fsetxattr;
    run_probe();
  });
}

class Durability : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* shared = mmap(nullptr, sizeof(recording), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    log = static_cast<recording*>(shared);
  }
  static void TearDownTestSuite() { munmap(log, sizeof(recording)); }
  void SetUp() override { *log = recording{}; }
};

// The position of the first entry at or after |from| that |matches|, or -1.
template <typename Match>
int find(int from, Match matches) {
  for (int i = from; i < log->count; ++i)
    if (matches(log->entries[i])) return i;
  return -1;
}

TEST_F(Durability, EachTargetIsSyncedClosedRenamedAndItsDirectorySynced) {
  for (bool fat : {false, true}) {
    SCOPED_TRACE(fat ? "on FAT" : "elsewhere");
    *log = recording{};
    log->fat = fat;
    temp_drive drive;
    lay_out_plain(drive, 2500, true);  // several writes for the start list
    forked_run run = run_logged(drive);
    ASSERT_EQ(run.status, 2) << run.err;
    // Locked until renamed, so that no other probe takes it for stale.
    EXPECT_EQ(log->renames, 2);
    EXPECT_EQ(log->renamed_unlocked, 0);

    int at = 0;
    for (int target = 0; target < 2; ++target) {
      SCOPED_TRACE("target " + std::to_string(target));
      int rename = find(at, [](const entry& e) { return e.what == kind::rename; });
      ASSERT_GE(rename, 0);
      // The temporary file is the one whose fd was written last before it.
      int last_write = -1;
      for (int i = at; i < rename; ++i)
        if (log->entries[i].what == kind::write) last_write = i;
      ASSERT_GE(last_write, 0);
      int fd = log->entries[last_write].fd;
      auto on_fd = [&](kind what) {
        return [&, what](const entry& e) { return e.what == what && e.fd == fd; };
      };
      int sync = find(last_write, on_fd(kind::fsync));
      int close = find(last_write, on_fd(kind::close));
      EXPECT_GE(sync, 0) << "the temporary file is never synced";
      EXPECT_LT(sync, close) << "synced only after its close, or not at all";
      EXPECT_LT(close, rename);
      EXPECT_THAT(log->entries[rename].path,
                  ::testing::MatchesRegex(R"(TP[0-9A-F]{6}\.\$\$\$)"));
      // The directory renamed in is QVR, opened once before; it is synced
      // after the rename.
      int directory = log->entries[rename].fd;
      int open = rename;
      while (--open >= 0 && !(log->entries[open].what == kind::open_directory &&
                              log->entries[open].fd == directory)) {
      }
      ASSERT_GE(open, 0);
      EXPECT_STREQ(log->entries[open].path, "QVR");
      int directory_sync = find(rename, [&](const entry& e) {
        return (e.what == kind::fsync || e.what == kind::syncfs) &&
               e.fd == directory;
      });
      ASSERT_GT(directory_sync, rename) << "the directory is never synced";
      // On FAT through a sync of the whole drive: Linux's driver ties the
      // first cluster of a directory made since the mount to its parent,
      // and an fsync of the directory leaves the temporary name there.
      EXPECT_EQ(log->entries[directory_sync].what,
                fat ? kind::syncfs : kind::fsync);
      // On FAT the renamed file itself, through a copy of its descriptor made
      // before the close, is synced after the rename and before the
      // directory: FAT writes its new directory entry only with the file.
      // Elsewhere its data was on the disk before the rename, and the
      // directory's sync holds the rename: the file is not synced again.
      int copy = find(last_write, [&](const entry& e) {
        return e.what == kind::dup && std::to_string(fd) == e.path;
      });
      ASSERT_GE(copy, 0);
      EXPECT_LT(copy, close);
      int copy_fd = log->entries[copy].fd;
      int file_sync = find(rename, [&](const entry& e) {
        return e.what == kind::fsync && e.fd == copy_fd;
      });
      bool synced_between = file_sync > rename && file_sync < directory_sync;
      EXPECT_EQ(synced_between, fat)
          << (fat ? "the renamed file is not synced between the rename and "
                    "its directory's sync"
                  : "the renamed file is synced again");
      // On FAT, before the rename, the directory is synced too, after the
      // file's data, and by itself (a sync of the drive would write the
      // temporary file's entry with its clusters); and the old target is held open from after the
      // temporary file's close until the directory's sync after the rename,
      // so that its clusters are not freed before the new entry is on disk.
      if (fat) {
        int synced_before = find(sync, [&](const entry& e) {
          return e.what == kind::fsync && e.fd == directory;
        });
        EXPECT_TRUE(synced_before >= 0 && synced_before < rename)
            << "the directory is not synced before the rename";
        EXPECT_EQ(find(sync, [&](const entry& e) {
                    return e.what == kind::syncfs;
                  }), directory_sync)
            << "the drive is synced before the rename";
        const char* leaf = target == 0 ? "EZUSEROP.LD4" : "EZSTRTLT.LD4";
        int held = find(close, [&](const entry& e) {
          return e.what == kind::open && std::strcmp(e.path, leaf) == 0;
        });
        ASSERT_GE(held, 0) << "the old target is not held";
        EXPECT_LT(held, rename);
        int held_fd = log->entries[held].fd;
        int released = find(held, [&](const entry& e) {
          return e.what == kind::close && e.fd == held_fd;
        });
        EXPECT_GT(released, directory_sync)
            << "the old target is let go before the directory's sync";
      }
      at = rename + 1;
    }
  }
}

TEST_F(Durability, ADirectoryThatCannotBeSyncedCountsAsSynced) {
  for (int error : {EINVAL, ENOTSUP}) {
    SCOPED_TRACE(std::strerror(error));
    temp_drive drive;
    lay_out_plain(drive, 2, true);
    log->directory_sync_error = error;
    forked_run run = run_logged(drive);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(failure_lines(run.err), "");
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4").size(), 5u + 2 * 245);
  }
}

TEST_F(Durability, AFailedDirectorySyncIsReportedWithTheNewContentInPlace) {
  temp_drive reference;
  lay_out_plain(reference, 2, true);
  ASSERT_EQ(run_logged(reference).status, 2);

  temp_drive drive;
  lay_out_plain(drive, 2, true);
  log->directory_sync_error = EIO;
  forked_run run = run_logged(drive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot sync: Input/output error\n");
  // Renamed, complete, and only perhaps not on disk.
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), reference.read("QVR/EZUSEROP.LD4"));
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");  // not attempted
  EXPECT_EQ(drive.list("QVR"), reference.list("QVR"));
}

TEST_F(Durability, AnAttributeThatCannotBeKeptFailsTheReplacement) {
  temp_drive drive;
  lay_out_plain(drive, 2, true);
  if (setxattr(drive.path("QVR/EZUSEROP.LD4").c_str(), "user.origin", "old", 3,
               0) != 0)
    GTEST_SKIP() << "SKIPPED: no user attributes on this file system ("
                 << std::strerror(errno) << ")";
  log->set_attribute_refused = true;
  forked_run run = run_logged(drive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(run.err,
            "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: Operation not "
            "permitted\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
  EXPECT_EQ(drive.list("QVR").size(), 5u);  // no temporary file

  // Refused, but there already with the same value (as a security label
  // that every new file gets): the replacement goes ahead.
  log->refused_but_present = true;
  run = run_logged(drive);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
}

}  // namespace
}  // namespace tessaron
