// The built probe replacing other people's files, as root and as an ordinary
// user (a forked child that changes its user before it starts the probe): a
// replaced target keeps its owner, group, permission bits and extended
// attributes; a target the user could not write in place is not replaced; and
// the DOS read-only attribute as Samba keeps it is honoured.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/host.h"
#include "probe/probe.h"
#include "tests/support/verbose.h"
#include "tests/support/forked.h"
#include "tests/support/report_texts.h"
#include "tests/support/spawn.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace std::string_literals;
using namespace testing;  // the report texts

const std::string PROBE_FILE = TESSARON_PROBE_FILE;
const std::string EMULATOR = TESSARON_PROBE_EMULATOR;  // empty when native
const std::string PYTHON = TESSARON_PYTHON;
const char* const TARGETS[] = {"QVR/EZUSEROP.LD4", "QVR/EZSTRTLT.LD4"};

// Ids that no account here uses.
constexpr uid_t USER = 47011, OTHER_USER = 47012;
constexpr gid_t USER_GROUP = 47011, SHARED_GROUP = 47800;

// The probe as both users start it. The build tree may lie where the
// ordinary user cannot reach (a checkout in a private directory), so the
// program is copied once into a scratch directory that everyone may enter.
class reachable_probe {
 public:
  reachable_probe() {
    char templ[] = "/tmp/tessaron-probe-XXXXXX";
    if (mkdtemp(templ) == nullptr) return;
    directory_ = templ;
    chmod(directory_.c_str(), 0755);
    std::string copy = directory_ + "/tessaron-probe";
    std::error_code error;
    std::filesystem::copy_file(PROBE_FILE, copy, error);
    chmod(copy.c_str(), 0755);
    if (!EMULATOR.empty()) command_.push_back(EMULATOR);
    command_.push_back(copy);
  }
  ~reachable_probe() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  reachable_probe(const reachable_probe&) = delete;
  reachable_probe& operator=(const reachable_probe&) = delete;
  const std::vector<std::string>& command() const { return command_; }

 private:
  std::string directory_;
  std::vector<std::string> command_;
};

const std::vector<std::string>& probe_command() {
  static const reachable_probe probe;
  return probe.command();
}

spawn_options as_user() {
  spawn_options options;
  options.as_user = true;
  options.uid = USER;
  options.gid = USER_GROUP;
  options.groups = {USER_GROUP, SHARED_GROUP};
  return options;
}

// The probe's reasons for what it did, from the same probe run in a forked
// child as the ordinary user with its diagnostics on.
std::string reasons_as_user(const temp_drive& drive) {
  return run_forked(drive, [] {
    gid_t groups[] = {USER_GROUP, SHARED_GROUP};
    if (setgroups(2, groups) != 0 || setgid(USER_GROUP) != 0 ||
        setuid(USER) != 0)
      _exit(126);
    set_verbose(true);
    run_probe();
  }).err;
}

std::string attribute(const std::string& path, const char* name) {
  char value[1024];
  ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, std::size_t(size));
}

bool set_attribute(const std::string& path, const char* name,
                   const std::string& value) {
  return lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// A POSIX ACL as Linux stores it: user::rw-, user:OTHER_USER:r--, group::r--,
// mask::r--, other::---.
std::string access_acl() {
  std::string acl;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += char(v >> (8 * i) & 0xFF);
  };
  auto entry = [&](unsigned tag, unsigned perm, std::uint32_t id) {
    acl += char(tag & 0xFF);
    acl += char(tag >> 8);
    acl += char(perm);
    acl += char(0);
    put32(id);
  };
  put32(2);  // version
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 4, OTHER_USER);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 4, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  return acl;
}

// The accounts that root's run becomes, in the system's own account files as
// the probe reads them: the machine's files with these lines added, mounted
// over /etc/passwd and /etc/group in a mount namespace of this test's
// process (and so of each probe it starts), which leaves the machine's own
// files untouched. USER is in SHARED_GROUP; OTHER_USER in its own group
// alone. Empty when it worked, else why not.
const char* const ACCOUNT_LINES[][2] = {
    {"tessaron-user:x:47011:47011::/nonexistent:/usr/sbin/nologin\n"
     "tessaron-other:x:47012:47012::/nonexistent:/usr/sbin/nologin\n",
     "tessaron-user:x:47011:\n"
     "tessaron-other:x:47012:\n"
     "tessaron-shared:x:47800:tessaron-user\n"},
};

std::string with_test_accounts() {
  static const std::string failure = [] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "no mount namespace: "s + std::strerror(errno);
    static temp_drive files;
    const char* system[] = {"/etc/passwd", "/etc/group"};
    for (int i = 0; i < 2; ++i) {
      std::string text;
      if (FILE* f = std::fopen(system[i], "rb")) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
          text.append(block, n);
        std::fclose(f);
      }
      if (!text.empty() && text.back() != '\n') text += '\n';
      std::string name = i == 0 ? "passwd" : "group";
      files.write(name, text + ACCOUNT_LINES[0][i]);
      chmod(files.path(name).c_str(), 0644);
      if (mount(files.path(name).c_str(), system[i], nullptr, MS_BIND,
                nullptr) != 0)
        return "cannot mount the test accounts: "s + std::strerror(errno);
    }
    return ""s;
  }();
  return failure;
}

class Ownership : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "SKIPPED: these tests change users, and need root";
    if (std::string why = with_test_accounts(); !why.empty())
      GTEST_SKIP() << "SKIPPED: " << why;
    // The ordinary user may enter the drive and write in QVR.
    chmod(drive.root().c_str(), 0755);
    lay_out_plain(drive, 3, true);
    chmod(drive.path("QVR").c_str(), 0777);
    if (!set_attribute(drive.path("QVR/LBL5.LD4"), "user.probe", "x")) {
      GTEST_SKIP() << "SKIPPED: no user attributes here ("
                   << std::strerror(errno) << ")";
    }
    for (const char* source : {"QVR/LBL5.LD4", "QVR/STRTLIST.LD4"})
      chmod(drive.path(source).c_str(), 0644);
  }

  // Gives both targets an owner, group and mode.
  void own_targets(uid_t uid, gid_t gid, mode_t mode) {
    for (const char* target : TARGETS) {
      ASSERT_EQ(chown(drive.path(target).c_str(), uid, gid), 0);
      ASSERT_EQ(chmod(drive.path(target).c_str(), mode), 0);
    }
  }

  struct stat status(const char* target) {
    struct stat result = {};
    lstat(drive.path(target).c_str(), &result);
    return result;
  }

  void expect_no_temporary() {
    EXPECT_EQ(temporaries_in(drive, "QVR"), std::vector<std::string>{});
  }

  temp_drive drive;
};

TEST_F(Ownership, AReplacedTargetKeepsOwnerGroupModeAndAttributes) {
  const std::string ACL = access_acl();
  struct {
    const char* name;
    bool by_user;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t kept;     // the mode the replacement gets
    bool acl = true; // an access ACL (its mask becomes the group's bits)
  } cases[] = {
      // Root's own file in a group: a user's in root's drive is not root's to
      // replace (RootsOwnDriveTakesNothingOfAnotherUsers).
      {"root over its own file", false, 0, SHARED_GROUP, 0640, 0640},
      {"the user over their own file", true, USER, SHARED_GROUP, 0640, 0640},
      // Set-user-ID, set-group-ID and group execute: a change of owner
      // made after the mode would clear them. Root's own run (QVR is root's)
      // keeps them, as root's write in place would.
      {"root over a file of odd mode", false, 0, USER_GROUP, 06754, 06754,
       false},
      // Any other user's write clears them, and so does the probe's.
      {"the user over their own set-ID file", true, USER, SHARED_GROUP, 06754,
       0754, false},
      // Set-group-ID alone stays where the user could set it: in the group.
      {"the user over their own set-group-ID file", true, USER, SHARED_GROUP,
       02644, 02644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, true);
    own_targets(c.owner, c.group, c.mode);
    bool with_acl = true;
    for (const char* target : TARGETS) {
      ASSERT_TRUE(set_attribute(drive.path(target), "user.origin", "old"));
      // Seen, and so kept, only by root (see the man page).
      ASSERT_TRUE(set_attribute(drive.path(target), "trusted.origin", "root's"));
      if (c.acl) {
        with_acl &= set_attribute(drive.path(target),
                                  "system.posix_acl_access", ACL);
      } else {
        removexattr(drive.path(target).c_str(), "system.posix_acl_access");
      }
    }
    if (!with_acl) std::printf("NOTICE: no POSIX ACLs here; not tested\n");
    struct stat before[2] = {status(TARGETS[0]), status(TARGETS[1])};

    spawned probe(drive, probe_command(), c.by_user ? as_user() : spawn_options{});
    probe.wait();
    EXPECT_EQ(probe.status(), 2) << probe.err();
    EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK);
    for (int i = 0; i < 2; ++i) {
      const char* target = TARGETS[i];
      SCOPED_TRACE(target);
      struct stat after = status(target);
      // Replaced, not rewritten (the inode of the first target may be
      // reused for the second).
      EXPECT_NE(after.st_ino, before[i].st_ino);
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(after.st_mode & 07777, c.kept);
      EXPECT_EQ(attribute(drive.path(target), "user.origin"), "old");
      EXPECT_EQ(attribute(drive.path(target), "trusted.origin"),
                c.by_user ? "<none>" : "root's");
      if (with_acl) {
        EXPECT_EQ(attribute(drive.path(target), "system.posix_acl_access"),
                  c.acl ? ACL : "<none>");
      }
    }
    EXPECT_EQ(drive.read(TARGETS[0]).size(), 221u);
    expect_no_temporary();
  }
}

TEST_F(Ownership, NoTargetIsReplacedThatTheUserCouldNotWriteInPlace) {
  const std::string ROOTS = "belongs to uid 0, not to this user";
  const std::string OTHERS = "belongs to uid 47012, not to this user";
  const std::string OWNER_KEPT = "owner cannot be kept";
  struct {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const std::string& reason;
  } cases[] = {
      // Root's file in a QVR that everyone may write: a rename would do,
      // writing in place would not; the owner is named.
      {"root's 0644 file", 0, 0, 0644, ROOTS},
      {"another user's file the group may not write", OTHER_USER, SHARED_GROUP,
       0644, OTHERS},
      // Writable, but a replacement would pass to this user: refused, so
      // that the other user keeps the file (see the man page).
      {"another user's file the group may write", OTHER_USER, SHARED_GROUP,
       0664, OTHERS},
      {"the user's file in a group the user is not in", USER, 0, 0664,
       OWNER_KEPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, true);
    own_targets(c.owner, c.group, c.mode);
    spawned probe(drive, probe_command(), as_user());
    probe.wait();
    EXPECT_EQ(probe.status(), 0);
    EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    for (const char* target : TARGETS) {
      EXPECT_EQ(status(target).st_uid, c.owner);
      EXPECT_EQ(status(target).st_gid, c.group);
    }
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
    expect_no_temporary();
    EXPECT_EQ(reasons_as_user(drive),
              "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: " + c.reason +
                  "\n");
  }
}

// user.DOSATTRIB as python3-samba packs it, or "" when it cannot.
std::string samba_record(unsigned version, unsigned valid, unsigned attrib) {
  if (PYTHON.empty() || access(PYTHON.c_str(), X_OK) != 0) return "";
  temp_drive scratch;
  std::string script =
      "import sys\n"
      "from samba.dcerpc import xattr\n"
      "from samba.ndr import ndr_pack\n"
      "v, valid, attrib = (int(a) for a in sys.argv[1:])\n"
      "d = xattr.DOSATTRIB()\n"
      "d.version = v\n"
      "i = getattr(xattr, 'DosInfo%d' % v if v != 2 else 'DosInfo2Old')()\n"
      "if v >= 3: i.valid_flags = valid\n"
      "if v == 2: i.name = ''\n"
      "i.attrib = attrib\n"
      "d.info = i\n"
      "sys.stdout.buffer.write(ndr_pack(d))\n";
  scratch.write("pack.py", script);
  spawned pack(scratch, {PYTHON, scratch.path("pack.py"),
                         std::to_string(version), std::to_string(valid),
                         std::to_string(attrib)});
  pack.wait();
  return pack.status() == 0 ? pack.out() : "";
}

TEST_F(Ownership, SambasReadOnlyAttributeIsHonoured) {
  // Version 5, attribute 0x21 (read-only, archive), as in the DOSATTRIB of a
  // file that current Samba marked read-only.
  const std::string FIXTURE =
      "\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x21\x00\x00\x00"
      "\x00\x00\x5a\xf6\x4c\xf5\xd4\x01"s;
  struct {
    std::string name;
    std::string value;
    bool replaced;
  } cases[] = {
      {"the 24-byte fixture", FIXTURE, false},
      {"samba: version 5, read-only", samba_record(5, 0x11, 0x21), false},
      {"samba: version 4, read-only", samba_record(4, 0x1, 0x1), false},
      {"samba: version 3, read-only", samba_record(3, 0x1, 0x21), false},
      {"samba: version 1, read-only", samba_record(1, 0, 0x21), false},
      {"samba: version 5, archive only", samba_record(5, 0x11, 0x20), true},
      {"samba: version 3, attribute not valid", samba_record(3, 0, 0x21),
       true},
      // A record whose text is long: read whole, not taken for no record.
      {"a record of 324 bytes", std::string(300, '1') + "\0\0"s + FIXTURE.substr(2),
       false},
      {"not a record", "read-only"s, true},
      {"a record of version 9", "\0\0\x09\0\x09\0\0\0\x01\0\0\0\x01\0\0\0"s,
       true},
  };
  bool packed = false;
  for (const auto& c : cases) {
    if (c.value.empty()) continue;  // python3-samba is not here
    packed |= c.name.rfind("samba", 0) == 0;
    for (bool by_user : {false, true}) {
      SCOPED_TRACE(c.name + (by_user ? ", as the user" : ", as root"));
      lay_out_plain(drive, 3, true);
      own_targets(by_user ? USER : 0, USER_GROUP, 0644);
      ASSERT_TRUE(set_attribute(drive.path("QVR/EZUSEROP.LD4"),
                                "user.DOSATTRIB", c.value));
      spawned probe(drive, probe_command(), by_user ? as_user() : spawn_options{});
      probe.wait();
      if (c.replaced) {
        EXPECT_EQ(probe.status(), 2);
        EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
        // The attributes go with the file.
        EXPECT_EQ(attribute(drive.path("QVR/EZUSEROP.LD4"), "user.DOSATTRIB"),
                  c.value);
      } else {
        EXPECT_EQ(probe.status(), 0);
        EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK + OPTIONS_ERROR);
        EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
        if (by_user) {
          EXPECT_EQ(reasons_as_user(drive),
                    "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: "
                    "read-only attribute set\n");
        }
      }
      expect_no_temporary();
    }
  }
  if (!packed)
    std::printf("NOTICE: python3-samba not found; only the fixed records\n");
}

// Root over a drive that the ordinary user owns and writes: whatever the
// user lays out in advance, root's run reads nothing outside the drive and
// puts nothing of root's where the user can read it.
class SharedDrive : public Ownership {
 protected:
  void SetUp() override {
    Ownership::SetUp();
    if (IsSkipped()) return;
    give_drive_to(USER);
    // Root's own files, readable by root alone, outside the drive.
    ASSERT_EQ(chmod(secrets.root().c_str(), 0700), 0);
    secrets.write("options", std::string(366, 'S'));
    secrets.write("list", "\x01\x00SECRET" + std::string(107, 'S'));
    for (const char* name : {"options", "list"})
      ASSERT_EQ(chmod(secrets.path(name).c_str(), 0600), 0);
  }

  void give_drive_to(uid_t owner) {
    for (const auto& [path, kind] : snapshot(drive))
      lchown(drive.path(path).c_str(), owner, USER_GROUP);
    lchown(drive.root().c_str(), owner, USER_GROUP);
  }

  // A link |name| in QVR to |to|, owned by |owner|.
  void link(const std::string& name, const std::string& to, uid_t owner) {
    std::remove(drive.path("QVR/" + name).c_str());
    ASSERT_EQ(symlink(to.c_str(), drive.path("QVR/" + name).c_str()), 0);
    ASSERT_EQ(lchown(drive.path("QVR/" + name).c_str(), owner, USER_GROUP), 0);
  }

  // Whether any file on the drive holds bytes of root's secrets.
  bool secret_reached_the_drive() {
    for (const auto& [path, kind] : snapshot(drive)) {
      struct stat status;
      if (lstat(drive.path(path).c_str(), &status) != 0 ||
          !S_ISREG(status.st_mode))
        continue;
      if (drive.read(path).find("SSSSSSSS") != std::string::npos) return true;
    }
    return false;
  }

  temp_drive secrets;
};

std::vector<std::string> verbose(std::vector<std::string> command) {
  command.push_back("-v");
  return command;
}

TEST_F(SharedDrive, RootBecomesTheUserWhoseDriveItIs) {
  // A third user's private drive, which no link of the user's may open.
  temp_drive third;
  chmod(third.root().c_str(), 0755);
  third.make_dir("private");
  lay_out_plain(third, 3, false);
  std::filesystem::rename(third.path("QVR"), third.path("private/QVR"));
  for (const auto& [path, kind] : snapshot(third))
    lchown(third.path(path).c_str(), OTHER_USER, OTHER_USER);
  chmod(third.path("private").c_str(), 0700);
  auto untouched = tree(third);
  // Links of the user's, in a directory of root's beside the drive.
  temp_drive links;
  chmod(links.root().c_str(), 0755);
  auto user_link = [&](const std::string& name, const std::string& to) {
    ASSERT_EQ(symlink(to.c_str(), links.path(name).c_str()), 0);
    ASSERT_EQ(lchown(links.path(name).c_str(), USER, SHARED_GROUP), 0);
  };
  user_link("own", drive.root());
  user_link("other", third.path("private"));
  links.make_dir("mine");
  lchown(links.path("mine").c_str(), USER, SHARED_GROUP);
  struct {
    const char* name;
    std::string directory;  // -C's argument; empty: the working directory
    uid_t drive_owner;
    uid_t qvr_owner;
    uid_t made_by;  // the owner of the new targets; -1: the run fails, 66
    mode_t qvr_mode = 0755;
  } cases[] = {
      {"-C the user's drive", drive.root(), USER, USER, USER},
      {"without -C, in the user's drive", "", USER, USER, USER},
      // Root becomes the user at the working directory already, not only
      // at a QVR of theirs.
      {"without -C, in the user's drive, its QVR root's for the group to "
       "write", "", USER, 0, USER, 0775},
      {"-C through the user's link to it", links.path("own"), USER, USER, USER},
      {"a QVR of the user's in a root's drive", drive.root(), 0, USER, USER},
      {"root's all the way", drive.root(), 0, 0, 0},
      {"the user's link into another's private drive", links.path("other"),
       USER, USER, uid_t(-1)},
      {"'..' from the user's directory into it",
       links.path("mine/../other"), USER, USER, uid_t(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, false);
    for (const char* target : TARGETS) std::remove(drive.path(target).c_str());
    give_drive_to(c.drive_owner);
    // The run's groups are the user's own (ACCOUNT_LINES), whatever group
    // the drive's directories have.
    lchown(drive.root().c_str(), c.drive_owner, SHARED_GROUP);
    lchown(drive.path("QVR").c_str(), c.qvr_owner, SHARED_GROUP);
    chmod(drive.path("QVR").c_str(), c.qvr_mode);
    std::vector<std::string> command = verbose(probe_command());
    if (!c.directory.empty()) {
      command.push_back("-C");
      command.push_back(c.directory);
    }
    spawned probe(drive, command);
    probe.wait();
    EXPECT_EQ(tree(third), untouched);
    if (c.made_by == uid_t(-1)) {
      // Followed as the user whose link it is, to a drive of another's.
      EXPECT_EQ(probe.status(), 66);
      EXPECT_EQ(probe.err(), "tessaron-probe: " + c.directory +
                                 ": cannot use directory: the drive belongs "
                                 "to uid 47012, the link on its way to uid "
                                 "47011\n");
      continue;
    }
    EXPECT_EQ(probe.status(), 2) << probe.err();
    for (const char* target : TARGETS) {
      EXPECT_EQ(status(target).st_uid, c.made_by) << target;
      EXPECT_EQ(status(target).st_gid,
                c.made_by == 0 ? gid_t(0) : gid_t(USER_GROUP)) << target;
    }
  }
  // Root's targets from an earlier run in the user's drive stay root's,
  // named, for the administrator to hand over.
  lay_out_plain(drive, 3, true);
  give_drive_to(USER);
  own_targets(0, 0, 0644);
  spawned probe(drive, verbose(probe_command()));
  probe.wait();
  EXPECT_EQ(probe.status(), 0);
  EXPECT_EQ(probe.err(), "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: "
                         "belongs to uid 0, not to this user\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
  // The outcome names the owner too, from the event, long after the check
  // that found it has returned.
  std::vector<std::string> json = probe_command();
  json.push_back("--json");
  spawned outcome(drive, json);
  outcome.wait();
  EXPECT_EQ(outcome.status(), 0);
  EXPECT_NE(outcome.out().find("\"code\": \"owned-by-another\", \"message\": "
                               "\"QVR/EZUSEROP.LD4: cannot replace: belongs to "
                               "uid 0, not to this user\""),
            std::string::npos)
      << outcome.out();
}

TEST_F(SharedDrive, ALinkOnTheDirectorysPathSwappedWhileRootRuns) {
  // The user's link to their drive and a link into a third user's private
  // drive, exchanged as fast as the user can while root runs -C over the
  // first, over and over.
  temp_drive third;
  chmod(third.root().c_str(), 0755);
  third.make_dir("private");
  lay_out_plain(third, 3, false);
  std::filesystem::rename(third.path("QVR"), third.path("private/QVR"));
  for (const auto& [path, kind] : snapshot(third))
    lchown(third.path(path).c_str(), OTHER_USER, OTHER_USER);
  chmod(third.path("private").c_str(), 0700);
  auto untouched = tree(third);
  temp_drive links;
  chmod(links.root().c_str(), 0755);
  links.make_dir("mine");
  ASSERT_EQ(chown(links.path("mine").c_str(), USER, USER_GROUP), 0);
  std::string c = links.path("mine/c"), swap = links.path("mine/c.swap");
  ASSERT_EQ(symlink(drive.root().c_str(), c.c_str()), 0);
  ASSERT_EQ(symlink(third.path("private").c_str(), swap.c_str()), 0);
  for (const std::string& made : {c, swap})
    ASSERT_EQ(lchown(made.c_str(), USER, USER_GROUP), 0);
  for (const char* target : TARGETS) std::remove(drive.path(target).c_str());

  pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    alarm(60);
    if (setgid(USER_GROUP) != 0 || setuid(USER) != 0) _exit(126);
    for (long i = 0; i < 100000000; ++i)
      renameat2(AT_FDCWD, c.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    _exit(0);
  }
  int runs = 0, converted = 0, refused = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> command = probe_command();
  command.push_back("-C");
  command.push_back(c);
  while (runs < 300 && std::chrono::steady_clock::now() < until) {
    spawned probe(drive, command);
    probe.wait();
    ++runs;
    converted += probe.status() == 2;
    refused += probe.status() == 66;
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  std::printf("runs while the link was swapped: %d, converted: %d, "
              "refused: %d\n", runs, converted, refused);
  EXPECT_GT(runs, 20);
  EXPECT_EQ(converted + refused, runs);
  EXPECT_EQ(tree(third), untouched);
  // Whatever root made in the user's drive is the user's.
  for (const auto& [path, kind] : snapshot(drive)) {
    struct stat made;
    ASSERT_EQ(lstat(drive.path(path).c_str(), &made), 0);
    EXPECT_NE(made.st_uid, 0u) << path;
  }
}

TEST_F(SharedDrive, TheUsersRunKeepsNoneOfRootsGroups) {
  // A file that root's group may read, the user not; root's run starts with
  // that group among its supplementary groups, and the user's link names
  // the file.
  temp_drive roots;
  chmod(roots.root().c_str(), 0750);
  roots.write("options", std::string(366, 'S'));
  ASSERT_EQ(chown(roots.root().c_str(), 0, 0), 0);
  ASSERT_EQ(chown(roots.path("options").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(roots.path("options").c_str(), 0640), 0);
  link("LBL5.LD4", roots.path("options"), USER);
  spawn_options with_roots_group;
  with_roots_group.as_user = true;  // root itself, in group 0 as well
  with_roots_group.groups = {0};
  spawned probe(drive, verbose(probe_command()), with_roots_group);
  probe.wait();
  EXPECT_EQ(probe.status(), 0);
  EXPECT_EQ(probe.err(),
            "tessaron-probe: QVR/LBL5.LD4: cannot open: Permission denied\n");
  EXPECT_FALSE(secret_reached_the_drive());
}

TEST_F(SharedDrive, LinksToRootsFilesAreNotFollowed) {
  const std::string FOREIGN = "a link of another user, not followed";
  const std::string DENIED = "Permission denied";
  struct {
    const char* name;
    uid_t link_owner;
    bool by_user;   // the ordinary user runs the probe, else root
    uid_t drive_owner;
    const std::string& reason;  // empty: followed and converted
  } cases[] = {
      // Root runs as the drive's user, who may follow their own link, and
      // root's too, as far as the kernel lets them: not into root's files.
      {"the user's links, root runs", USER, false, USER, DENIED},
      {"another user's links, the user runs", OTHER_USER, true, USER, FOREIGN},
      {"root's own links, root runs", 0, false, USER, DENIED},
      // Root's own drive, root's all the way: root's own run.
      {"root's own links in root's drive, root runs", 0, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* source : {"QVR/LBL5.LD4", "QVR/STRTLIST.LD4"})
      std::remove(drive.path(source).c_str());  // a link of the last case
    lay_out_plain(drive, 3, true);
    give_drive_to(c.drive_owner);
    link("LBL5.LD4", secrets.path("options"), c.link_owner);
    link("STRTLIST.LD4", secrets.path("list"), c.link_owner);
    // A target the drive's owner placed beforehand.
    own_targets(c.drive_owner, USER_GROUP, 0644);
    spawned probe(drive, verbose(probe_command()),
                  c.by_user ? as_user() : spawn_options{});
    probe.wait();
    if (c.reason.empty()) {
      EXPECT_EQ(probe.status(), 2) << probe.err();
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
      continue;
    }
    EXPECT_EQ(probe.status(), 0);
    EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK + OPTIONS_ERROR);
    EXPECT_EQ(probe.err(),
              "tessaron-probe: QVR/LBL5.LD4: cannot open: " + c.reason + "\n");
    EXPECT_FALSE(secret_reached_the_drive());
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
    expect_no_temporary();
  }
  // Root's own drive, whose root everyone may write: root's link whose
  // text runs through the user's link to root's directory goes no further.
  for (const char* source : {"QVR/LBL5.LD4", "QVR/STRTLIST.LD4"})
    std::remove(drive.path(source).c_str());
  lay_out_plain(drive, 3, true);
  give_drive_to(0);
  chmod(drive.root().c_str(), 0777);
  ASSERT_EQ(symlink(secrets.root().c_str(), drive.path("import").c_str()), 0);
  ASSERT_EQ(lchown(drive.path("import").c_str(), USER, USER_GROUP), 0);
  link("LBL5.LD4", "../import/options", 0);
  {
    spawned probe(drive, verbose(probe_command()));
    probe.wait();
    EXPECT_EQ(probe.status(), 0);
    EXPECT_EQ(probe.err(),
              "tessaron-probe: QVR/LBL5.LD4: cannot open: " + FOREIGN + "\n");
    EXPECT_FALSE(secret_reached_the_drive());
  }
  for (const char* made : {"import", "QVR/LBL5.LD4"})
    std::remove(drive.path(made).c_str());
  chmod(drive.root().c_str(), 0755);
  // A link of root's that leads on to the user's link goes no further.
  lay_out_plain(drive, 3, true);
  give_drive_to(USER);
  link("user.lnk", secrets.path("options"), USER);
  link("LBL5.LD4", "user.lnk", 0);
  spawned probe(drive, verbose(probe_command()));
  probe.wait();
  EXPECT_EQ(probe.status(), 0);
  EXPECT_EQ(probe.err(), "tessaron-probe: QVR/LBL5.LD4: cannot open: a link "
                         "to a link, not followed\n");
  EXPECT_FALSE(secret_reached_the_drive());
}

TEST_F(SharedDrive, QvrAsAnotherUsersLinkIsNotFollowed) {
  // The user's QVR is the user's link to root's directory of secrets, laid
  // out as a QVR. Root, become the drive's user, follows it as the user
  // would, and the kernel keeps them out; in root's own drive the user's
  // link is not followed at all.
  struct {
    const char* name;
    uid_t drive_owner;
    std::string reason;
  } cases[] = {
      {"the user's drive", USER, "cannot look up: Permission denied"},
      // The user's link on the drive's path makes the run the user's.
      {"root's drive", 0, "cannot look up: Permission denied"},
  };
  lay_out_plain(secrets, 3, true);
  auto before = snapshot(secrets);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    give_drive_to(c.drive_owner);
    chmod(drive.root().c_str(), 0777);
    std::filesystem::remove_all(drive.path("QVR"));
    ASSERT_EQ(symlink(secrets.path("QVR").c_str(), drive.path("QVR").c_str()),
              0);
    ASSERT_EQ(lchown(drive.path("QVR").c_str(), USER, USER_GROUP), 0);
    spawned probe(drive, verbose(probe_command()));
    probe.wait();
    EXPECT_EQ(probe.status(), 0);
    EXPECT_EQ(probe.out(), HEAD + PRIMARY_ERROR);
    EXPECT_EQ(probe.err(), "tessaron-probe: QVR/asver.ld4: " + c.reason +
                               "\ntessaron-probe: QVR/os2ver.ld4: " +
                               c.reason + "\n");
    EXPECT_EQ(snapshot(secrets), before);
  }
}

TEST_F(SharedDrive, ALinkToADeviceIsNeverOpened) {
  const std::string STRACE = TESSARON_STRACE;
  if (!EMULATOR.empty()) GTEST_SKIP() << "SKIPPED: strace of an emulator";
  struct {
    const char* name;
    uid_t owner;  // of the drive and the links
    bool node;    // a device node itself in the source's place
  } cases[] = {
      {"the user's links, root runs as the user", USER, false},
      {"root's own links in root's drive", 0, false},
      // As a hard link to a device would stand there, as a source and
      // under a leftover's name.
      {"device nodes in root's drive", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* source : {"QVR/LBL5.LD4", "QVR/STRTLIST.LD4"})
      std::remove(drive.path(source).c_str());  // the last case's links
    lay_out_plain(drive, 3, true);
    give_drive_to(c.owner);
    if (c.node) {
      for (const char* node : {"QVR/STRTLIST.LD4", "QVR/TP0000AA.$$$"}) {
        std::remove(drive.path(node).c_str());
        ASSERT_EQ(mknod(drive.path(node).c_str(), S_IFCHR | 0666,
                        makedev(1, 5)), 0);  // as /dev/zero
      }
    } else {
      link("LBL5.LD4", "/dev/ptmx", c.owner);
      link("STRTLIST.LD4", "/dev/zero", c.owner);
    }
    temp_drive traces;
    std::string trace = traces.path("trace");
    // With -y, each descriptor an open returns shows the file it opened.
    std::vector<std::string> command = {STRACE, "-f", "-qq", "-y", "-e",
                                        "trace=open,openat,openat2", "-o",
                                        trace};
    for (const auto& part : probe_command()) command.push_back(part);
    spawned probe(drive, verbose(command));
    probe.wait();
    std::string calls = traces.read("trace");
    if (calls.empty()) GTEST_SKIP() << "SKIPPED: strace cannot trace here";
    EXPECT_EQ(probe.status(), 0);
    // With a device in the start list's place, the user options were
    // converted first.
    EXPECT_EQ(probe.err(),
              (c.node ? "tessaron-probe: QVR/EZUSEROP.LD4: replaced, 221 "
                        "bytes\ntessaron-probe: QVR/STRTLIST.LD4"s
                      : "tessaron-probe: QVR/LBL5.LD4"s) +
                  ": cannot open: not a regular file\n");
    if (c.node) std::remove(drive.path("QVR/TP0000AA.$$$").c_str());
    // A device is only ever looked at (O_PATH), never opened.
    std::size_t devices = 0;
    std::size_t at = 0;
    while (at < calls.size()) {
      std::size_t end = calls.find('\n', at);
      if (end == std::string::npos) end = calls.size();
      std::string call = calls.substr(at, end - at);
      at = end + 1;
      bool device = call.find("/dev/ptmx") != std::string::npos ||
                    call.find("/dev/zero") != std::string::npos ||
                    call.find("char 1:5") != std::string::npos ||
                    (c.node && (call.find("STRTLIST.LD4") != std::string::npos ||
                                call.find("TP0000AA") != std::string::npos));
      if (!device) continue;
      ++devices;
      EXPECT_NE(call.find("O_PATH"), std::string::npos) << call;
    }
    // The links, or the nodes, were met.
    EXPECT_GT(devices, 0u) << calls;
  }
}

TEST_F(SharedDrive, QvrExchangedForALinkWhileRootRuns) {
  // A third user's directory, and the user's link to it beside QVR.
  temp_drive third;
  chmod(third.root().c_str(), 0755);
  third.make_dir("home");
  third.write("home/EZUSEROP.LD4", "third user's options");
  third.write("home/TP123456.$$$", "third user's own file");
  for (const char* path : {"home", "home/EZUSEROP.LD4", "home/TP123456.$$$"})
    ASSERT_EQ(chown(third.path(path).c_str(), OTHER_USER, OTHER_USER), 0);
  chmod(third.path("home").c_str(), 0755);
  auto before = tree(third);
  std::string swap = drive.path("QVR.swap");
  ASSERT_EQ(symlink(third.path("home").c_str(), swap.c_str()), 0);
  ASSERT_EQ(lchown(swap.c_str(), USER, USER_GROUP), 0);

  // The user exchanges QVR and the link as fast as it can, for as long as
  // root runs the probe over and over.
  std::string qvr = drive.path("QVR");
  pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    alarm(60);
    if (setgid(USER_GROUP) != 0 || setuid(USER) != 0) _exit(126);
    for (long i = 0; i < 100000000; ++i)
      renameat2(AT_FDCWD, qvr.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    _exit(0);
  }
  int runs = 0, converted = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (runs < 2000 && std::chrono::steady_clock::now() < until) {
    spawned probe(drive, probe_command());
    probe.wait();
    ++runs;
    converted += probe.status() == 2;
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  std::printf("runs while QVR was exchanged: %d, converted: %d\n", runs,
              converted);
  EXPECT_GT(runs, 20);
  EXPECT_EQ(tree(third), before);
  // Whichever name QVR ended under, nothing of a probe's is left in it.
  struct stat named;
  std::string directory =
      lstat(qvr.c_str(), &named) == 0 && S_ISDIR(named.st_mode) ? "QVR"
                                                                  : "QVR.swap";
  EXPECT_EQ(temporaries_in(drive, directory), std::vector<std::string>{});
}

TEST_F(SharedDrive, AUserTheAclLeavesOutNeverOpensTheTemporaryFile) {
  const std::string STRACE = TESSARON_STRACE;
  if (!EMULATOR.empty()) GTEST_SKIP() << "SKIPPED: strace of an emulator";
  // Readable by others, but the ACL leaves OTHER_USER out.
  std::string acl;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += char(v >> (8 * i) & 0xFF);
  };
  auto entry = [&](unsigned tag, unsigned perm, std::uint32_t id) {
    acl += char(tag);
    acl += char(0);
    acl += char(perm);
    acl += char(0);
    put32(id);
  };
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);  // user::rw-
  entry(0x02, 0, OTHER_USER);  // user:OTHER_USER:---
  entry(0x04, 4, 0xFFFFFFFF);  // group::r--
  entry(0x10, 4, 0xFFFFFFFF);  // mask::r--
  entry(0x20, 4, 0xFFFFFFFF);  // other::r--
  own_targets(USER, USER_GROUP, 0644);
  for (const char* target : TARGETS)
    if (!set_attribute(drive.path(target), "system.posix_acl_access", acl))
      GTEST_SKIP() << "SKIPPED: no POSIX ACLs here";
  chmod(drive.path("QVR").c_str(), 0755);
  chmod(drive.root().c_str(), 0755);

  // Root's probe, held at each attribute it sets and at each rename.
  std::vector<std::string> command = {
      STRACE, "-f", "-qq", "-o", "/dev/null", "-e",
      "inject=fsetxattr,fchmod,renameat,rename:delay_enter=150000"};
  for (const auto& part : probe_command()) command.push_back(part);
  spawned probe(drive, command);

  // Meanwhile the left-out user tries to open every temporary file, until
  // the probe has ended.
  std::string qvr = drive.path("QVR");
  struct tally {
    volatile long seen, opened;
    volatile bool done;
  };
  void* shared = mmap(nullptr, sizeof(tally), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  tally* counts = new (shared) tally{0, 0, false};
  pid_t prober = fork();
  ASSERT_GE(prober, 0);
  if (prober == 0) {
    alarm(60);
    if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0) _exit(126);
    for (long i = 0; i < 10000000 && !counts->done; ++i) {
      DIR* dir = opendir(qvr.c_str());
      if (dir == nullptr) continue;
      while (struct dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "TP", 2) != 0) continue;
        counts->seen = counts->seen + 1;
        int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
          counts->opened = counts->opened + 1;
          close(fd);
        }
      }
      closedir(dir);
    }
    _exit(0);
  }
  probe.wait();
  counts->done = true;
  waitpid(prober, nullptr, 0);
  long seen = counts->seen, opened = counts->opened;
  munmap(shared, sizeof(tally));
  std::printf("temporary files seen by the left-out user: %ld, opened: %ld\n",
              seen, opened);
  EXPECT_EQ(probe.status(), 2) << probe.err();
  EXPECT_GT(seen, 0);
  EXPECT_EQ(opened, 0);
  for (const char* target : TARGETS)
    EXPECT_EQ(attribute(drive.path(target), "system.posix_acl_access"), acl);
}

TEST_F(SharedDrive, AReplacedTargetHasExactlyTheOldTargetsAttributes) {
  // QVR's default ACL lets OTHER_USER read and write every new file; the
  // user's targets, 0640 without an ACL, keep OTHER_USER out.
  std::string acl = "\x02\x00\x00\x00"s;
  for (auto [tag, perm, id] :
       {std::tuple{1u, 6u, 0xFFFFFFFFu}, {2u, 6u, unsigned(OTHER_USER)},
        {4u, 4u, 0xFFFFFFFFu}, {0x10u, 6u, 0xFFFFFFFFu},
        {0x20u, 0u, 0xFFFFFFFFu}}) {
    acl += char(tag);
    acl += char(0);
    acl += char(perm);
    acl += char(0);
    for (int i = 0; i < 4; ++i) acl += char(id >> (8 * i) & 0xFF);
  }
  if (!set_attribute(drive.path("QVR"), "system.posix_acl_default", acl))
    GTEST_SKIP() << "SKIPPED: no POSIX ACLs here";
  own_targets(USER, USER_GROUP, 0640);
  chmod(drive.path("QVR").c_str(), 0755);
  spawned probe(drive, verbose(probe_command()));
  probe.wait();
  EXPECT_EQ(probe.status(), 2) << probe.err();
  for (const char* target : TARGETS) {
    SCOPED_TRACE(target);
    EXPECT_EQ(drive.read(target).size() > 100, true);
    EXPECT_EQ(attribute(drive.path(target), "system.posix_acl_access"),
              "<none>");
    EXPECT_EQ(status(target).st_mode & 07777, 0640u);
    EXPECT_EQ(status(target).st_uid, USER);
  }
}

TEST_F(SharedDrive, AnotherUsersFileLinkedInAsASourceIsNotOpened) {
  // A file of a third user, readable by all, given a second name in the
  // user's drive, as fs.protected_hardlinks=0 lets anyone do.
  std::string theirs = drive.path("theirs");
  drive.write("theirs", std::string(366, 'T'));
  ASSERT_EQ(chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
  std::remove(drive.path("QVR/LBL5.LD4").c_str());
  ASSERT_EQ(::link(theirs.c_str(), drive.path("QVR/LBL5.LD4").c_str()), 0);
  spawned probe(drive, verbose(probe_command()));
  probe.wait();
  EXPECT_EQ(probe.status(), 0);
  EXPECT_EQ(probe.out(), HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(probe.err(), "tessaron-probe: QVR/LBL5.LD4: cannot open: a hard "
                         "link to another user's file, not opened\n");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
}

TEST_F(SharedDrive, ANewTargetIsMadeAsAnyNewFileThere) {
  struct {
    const char* name;
    bool default_acl;  // QVR's default ACL: u::rw, g::-, o::-
    int umask;
    mode_t mode;
  } cases[] = {
      {"the umask 022", false, 022, 0644},
      {"the umask 027", false, 027, 0640},
      {"a default ACL on QVR", true, 022, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, false);
    for (const char* target : TARGETS) std::remove(drive.path(target).c_str());
    removexattr(drive.path("QVR").c_str(), "system.posix_acl_default");
    if (c.default_acl) {
      std::string acl = "\x02\x00\x00\x00"s;
      for (auto [tag, perm] : {std::pair{1, 6}, {4, 0}, {0x20, 0}}) {
        acl += char(tag);
        acl += char(0);
        acl += char(perm);
        acl += char(0);
        acl += "\xFF\xFF\xFF\xFF"s;
      }
      if (!set_attribute(drive.path("QVR"), "system.posix_acl_default", acl))
        GTEST_SKIP() << "SKIPPED: no POSIX ACLs here";
    }
    spawn_options options;
    options.umask = c.umask;
    spawned probe(drive, probe_command(), options);
    probe.wait();
    EXPECT_EQ(probe.status(), 2) << probe.err();
    for (const char* target : TARGETS)
      EXPECT_EQ(status(target).st_mode & 07777, c.mode) << target;
  }
}

TEST_F(SharedDrive, HonestReasons) {
  constexpr gid_t NOT_THE_USERS = 47900;
  struct {
    const char* name;
    std::function<void()> lay_out;
    bool replaced;
    std::string err;
  } cases[] = {
      // The group that a set-group-ID QVR gives every new file is kept,
      // though the user is not in it.
      {"a set-group-ID QVR of a group the user is not in",
       [this] {
         chown(drive.path("QVR").c_str(), USER, NOT_THE_USERS);
         chmod(drive.path("QVR").c_str(), 02777);
         own_targets(USER, NOT_THE_USERS, 0644);
       },
       true, ""},
      {"a write-only target",
       [this] { own_targets(USER, USER_GROUP, 0200); }, false,
       "QVR/EZUSEROP.LD4: cannot replace: attributes not readable by this "
       "user\n"},
      {"a QVR the user may not write, with targets",
       [this] {
         own_targets(USER, USER_GROUP, 0644);
         chown(drive.path("QVR").c_str(), OTHER_USER, USER_GROUP);
         chmod(drive.path("QVR").c_str(), 0755);
       },
       false,
       "QVR/EZUSEROP.LD4: cannot replace: directory not writable by this "
       "user\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, true);
    give_drive_to(USER);
    c.lay_out();
    struct stat before = status("QVR/EZUSEROP.LD4");
    spawned probe(drive, verbose(probe_command()), as_user());
    probe.wait();
    EXPECT_EQ(failure_lines(probe.err()), c.err.empty() ? "" : "tessaron-probe: " + c.err);
    EXPECT_EQ(probe.status(), c.replaced ? 2 : 0);
    struct stat after = status("QVR/EZUSEROP.LD4");
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size() == 221u, c.replaced);
    chmod(drive.path("QVR").c_str(), 0777);
    expect_no_temporary();
  }
}

TEST_F(SharedDrive, TheDryRunFailsWhereTheRealRunWould) {
  // New targets in a QVR that the user may read but not write.
  for (const char* target : TARGETS) std::remove(drive.path(target).c_str());
  chown(drive.path("QVR").c_str(), OTHER_USER, USER_GROUP);
  chmod(drive.path("QVR").c_str(), 0755);
  const std::string TARGET = "QVR/EZUSEROP.LD4";
  const std::string CAUSE = "cannot create: directory not writable by this user";
  std::vector<std::string> dry = probe_command();
  dry.push_back("-n");
  spawned plan(drive, dry, as_user());
  plan.wait();
  EXPECT_EQ(plan.status(), 0);
  EXPECT_NE(plan.out().find(TARGET + ": would fail: " + CAUSE + "\n"),
            std::string::npos) << plan.out();
  spawned real(drive, verbose(probe_command()), as_user());
  real.wait();
  EXPECT_EQ(real.status(), 0);
  EXPECT_EQ(real.out(), HEAD + PLAIN + BLANK + OPTIONS_ERROR);
  EXPECT_EQ(real.err(), "tessaron-probe: " + TARGET + ": " + CAUSE + "\n");
  EXPECT_FALSE(drive.exists(TARGET));
}

TEST_F(SharedDrive, CleaningRemovesOnlyWhatAProbeLeft) {
  // Leftovers: each name, as what, and whether a run removes it.
  struct leftover {
    const char* name;
    const char* kind;  // "file", "read-only", "samba read-only", "directory",
                       // "link", "locked", "not the user's", "not readable"
    bool removed;
    const char* reason;  // what -v says of it, or nullptr for no probe's
  };
  const std::string SAMBA_READ_ONLY =
      "\x00\x00\x05\x00\x05\x00\x00\x00\x11\x00\x00\x00\x21\x00\x00\x00"
      "\x00\x00\x5a\xf6\x4c\xf5\xd4\x01"s;
  const leftover leftovers[] = {
      {"TP0000AA.$$$", "file", true, nullptr},
      {"TP12345F.$$$", "file", true, nullptr},
      // A case-keeping file system shows a probe's name as it wrote it.
      {"tp0000ab.$$$", "file", false, nullptr},
      {"Tp0000AB.$$$", "file", false, nullptr},
      // Every character of the name is checked.
      {"TG0000AC.$$$", "file", false, nullptr},
      {"TPG000AC.$$$", "file", false, nullptr},
      {"TP0G00AC.$$$", "file", false, nullptr},
      {"TP00G0AC.$$$", "file", false, nullptr},
      {"TP000GAC.$$$", "file", false, nullptr},
      {"TP0000GC.$$$", "file", false, nullptr},
      {"TP0000AG.$$$", "file", false, nullptr},
      {"TP0000AC.$$", "file", false, nullptr},
      {"TP0000AC.$$$$", "file", false, nullptr},
      {"TP0000AD.$$$", "read-only", false, nullptr},
      {"TP0000AE.$$$", "samba read-only", false, nullptr},
      {"TP0000AF.$$$", "directory", false, nullptr},
      {"TP0000B0.$$$", "link", false, nullptr},
      {"TP0000B1.$$$", "locked", false, nullptr},
      {"TP0000B2.$$$", "not the user's", false, "Operation not permitted"},
      {"TP0000B3.$$$", "not readable", false, "Permission denied"},
  };
  lay_out_plain(drive, 3, true);
  give_drive_to(USER);
  // Root's and sticky, as a shared directory is: the user may not remove
  // another's file.
  chown(drive.path("QVR").c_str(), 0, 0);
  chmod(drive.path("QVR").c_str(), 01777);
  int locked = -1;
  for (const auto& l : leftovers) {
    std::string path = drive.path("QVR/"s + l.name);
    std::string kind = l.kind;
    if (kind == "directory") {
      drive.make_dir("QVR/"s + l.name);
    } else if (kind == "link") {
      ASSERT_EQ(symlink(drive.path("QVR/LBL5.LD4").c_str(), path.c_str()), 0);
    } else {
      drive.write("QVR/"s + l.name, "left");
    }
    bool others = kind == "not the user's" || kind == "not readable";
    lchown(path.c_str(), others ? OTHER_USER : USER, USER_GROUP);
    if (kind == "not readable") chmod(path.c_str(), 0600);
    if (kind == "read-only") chmod(path.c_str(), 0444);
    if (kind == "not the user's") chmod(path.c_str(), 0666);
    if (kind == "samba read-only") {
      ASSERT_TRUE(set_attribute(path, "user.DOSATTRIB", SAMBA_READ_ONLY));
    }
    if (kind == "locked") {
      locked = open(path.c_str(), O_RDONLY);
      ASSERT_EQ(flock(locked, LOCK_EX), 0);  // as a running probe holds it
    }
  }
  spawned probe(drive, verbose(probe_command()), as_user());
  probe.wait();
  close(locked);
  EXPECT_EQ(probe.status(), 2);
  for (const auto& l : leftovers) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(drive.exists("QVR/"s + l.name), !l.removed);
  }
  // Both targets are in the same directory, cleaned once: the cleaner names
  // once what it leaves.
  std::string got = failure_lines(probe.err());
  for (const auto& l : leftovers) {
    if (l.reason == nullptr) continue;
    std::string line =
        "tessaron-probe: QVR/"s + l.name + ": cannot remove: " + l.reason + "\n";
    std::size_t first = got.find(line);
    EXPECT_NE(first, std::string::npos) << got;
    if (first == std::string::npos) continue;
    got.erase(first, line.size());
  }
  EXPECT_EQ(got, "");
  EXPECT_EQ(drive.read("QVR/TP0000AD.$$$"), "left");
  EXPECT_EQ(drive.read("QVR/LBL5.LD4").size(), 366u);
}

// Root's run holds the groups that the account files give the drive's user,
// never the group of a directory on the way: not root's group where the
// drive was given to the user with "chown user", not the group that a
// set-group-ID parent passed on to it.
TEST_F(SharedDrive, TheRunHoldsTheGroupsOfTheUserAlone) {
  constexpr gid_t OTHER_GROUP = 47012;
  temp_drive elsewhere;
  chmod(elsewhere.root().c_str(), 0755);
  elsewhere.write("roots", std::string(366, 'S'));
  elsewhere.write("others", std::string(366, 'S'));
  elsewhere.write("shared", drive.read("QVR/LBL5.LD4"));
  struct {
    const char* name;
    uid_t drive_owner;
    gid_t drive_group;
    mode_t drive_mode;
    const char* file;  // in |elsewhere|, linked in as the user options
    uid_t file_owner;
    gid_t file_group;
    const char* err;   // -v's lines; nullptr: converted
  } cases[] = {
      {"a drive given with chown user: its group is root's", USER, 0, 0755,
       "roots", 0, 0, "QVR/LBL5.LD4: cannot open: Permission denied\n"},
      {"below a set-group-ID parent: a group the user is not in", USER,
       OTHER_GROUP, 02755, "others", OTHER_USER, OTHER_GROUP,
       "QVR/LBL5.LD4: cannot open: Permission denied\n"},
      {"a group /etc/group gives the user", USER, 0, 0755, "shared",
       OTHER_USER, SHARED_GROUP, nullptr},
      {"a user /etc/passwd does not name", 48000, 48000, 0755, "shared",
       OTHER_USER, SHARED_GROUP, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, false);
    for (const char* target : TARGETS) std::remove(drive.path(target).c_str());
    give_drive_to(c.drive_owner);
    for (const std::string& dir : {drive.root(), drive.path("QVR")}) {
      ASSERT_EQ(lchown(dir.c_str(), c.drive_owner, c.drive_group), 0);
      ASSERT_EQ(chmod(dir.c_str(), c.drive_mode), 0);
    }
    ASSERT_EQ(chown(elsewhere.path(c.file).c_str(), c.file_owner,
                    c.file_group), 0);
    ASSERT_EQ(chmod(elsewhere.path(c.file).c_str(), 0640), 0);
    link("LBL5.LD4", elsewhere.path(c.file), c.drive_owner);
    std::vector<std::string> command = verbose(probe_command());
    command.push_back("-C");
    command.push_back(drive.root());
    spawned probe(drive, command);
    probe.wait();
    EXPECT_FALSE(secret_reached_the_drive());
    if (c.err == nullptr) {
      EXPECT_EQ(probe.status(), 2) << probe.err();
      // New files get the user's primary group, not the drive's.
      EXPECT_EQ(status("QVR/EZUSEROP.LD4").st_gid, USER_GROUP);
    } else if (c.err[0] == 0) {
      EXPECT_EQ(probe.status(), 66);
      EXPECT_EQ(probe.err(), "tessaron-probe: " + drive.root() +
                                 ": cannot use directory: uid 48000 is not in "
                                 "/etc/passwd, its groups unknown\n");
    } else {
      EXPECT_EQ(probe.status(), 0);
      EXPECT_EQ(failure_lines(probe.err()),
                "tessaron-probe: " + drive.root() + "/" + c.err);
    }
  }
}

// A service account's directory above the users' drives (/srv/dosbox/USER):
// each drive is converted as its own user, and nothing of the service
// account's, linked in by the user, reaches her.
TEST_F(SharedDrive, EachDriveBelowAServiceAccountsDirectoryIsItsUsers) {
  temp_drive srv;
  ASSERT_EQ(chown(srv.root().c_str(), OTHER_USER, OTHER_USER), 0);
  ASSERT_EQ(chmod(srv.root().c_str(), 0755), 0);
  srv.make_dir("user/QVR");
  for (const char* source : {"QVR/asver.ld4", "QVR/LBL5.LD4"})
    srv.write("user/"s + source, drive.read(source));
  // The service account's key, linked in by the user as the start list
  // (as fs.protected_hardlinks=0 lets her).
  srv.write("key", "\x01\x00SECRET" + std::string(107, 'S'));
  ASSERT_EQ(chown(srv.path("key").c_str(), OTHER_USER, OTHER_USER), 0);
  ASSERT_EQ(chmod(srv.path("key").c_str(), 0600), 0);
  ASSERT_EQ(::link(srv.path("key").c_str(),
                   srv.path("user/QVR/STRTLIST.LD4").c_str()), 0);
  for (const char* mine : {"user", "user/QVR", "user/QVR/asver.ld4",
                           "user/QVR/LBL5.LD4"})
    ASSERT_EQ(chown(srv.path(mine).c_str(), USER, USER_GROUP), 0);
  // A QVR that the service account may write too.
  ASSERT_EQ(chmod(srv.path("user/QVR").c_str(), 0777), 0);
  std::vector<std::string> command = verbose(probe_command());
  command.push_back("-C");
  command.push_back(srv.path("user"));
  spawned probe(drive, command);
  probe.wait();
  EXPECT_EQ(probe.status(), 0) << probe.err();
  EXPECT_EQ(failure_lines(probe.err()),
            "tessaron-probe: " + srv.path("user") + "/QVR/STRTLIST.LD4: cannot "
            "open: a hard link to another user's file, not opened\n");
  struct stat made = {};
  ASSERT_EQ(lstat(srv.path("user/QVR/EZUSEROP.LD4").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, USER);
  EXPECT_EQ(made.st_gid, USER_GROUP);
  EXPECT_FALSE(srv.exists("user/QVR/EZSTRTLT.LD4"));
}

// Root's own drive with a QVR that a group may write (root:group 2775, a
// shared installation): root's run takes nothing of another user's, and
// nothing of more than one name, and gives nothing to another user.
TEST_F(SharedDrive, RootsOwnDriveTakesNothingOfAnotherUsers) {
  const std::string OWNED = "belongs to uid 47011, not to this user";
  struct {
    const char* name;
    std::function<void()> lay_out;
    bool backup;
    const char* err;
  } cases[] = {
      {"the user's own targets",
       [this] { own_targets(USER, SHARED_GROUP, 0644); }, false,
       "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: belongs to uid "
       "47011, not to this user\n"},
      {"root's 0600 file hard-linked in as a source",
       [this] {
         std::remove(drive.path("QVR/STRTLIST.LD4").c_str());
         ASSERT_EQ(::link(secrets.path("list").c_str(),
                          drive.path("QVR/STRTLIST.LD4").c_str()), 0);
       },
       false,
       "tessaron-probe: QVR/STRTLIST.LD4: cannot open: has more than one "
       "name, not read\n"},
      {"a source the user placed",
       [this] {
         ASSERT_EQ(lchown(drive.path("QVR/LBL5.LD4").c_str(), USER,
                          SHARED_GROUP), 0);
       },
       false,
       "tessaron-probe: QVR/LBL5.LD4: cannot open: belongs to another user, "
       "not read in root's run\n"},
      {"a target of more than one name",
       [this] {
         ASSERT_EQ(::link(drive.path("QVR/EZUSEROP.LD4").c_str(),
                          drive.path("QVR/SEEN.LD4").c_str()), 0);
       },
       false,
       "tessaron-probe: QVR/EZUSEROP.LD4: cannot replace: has more than one "
       "name, not read\n"},
      {"-b, a backup name the user took",
       [this] {
         drive.write("QVR/EZUSEROP.BAK", "hers");
         ASSERT_EQ(lchown(drive.path("QVR/EZUSEROP.BAK").c_str(), USER,
                          SHARED_GROUP), 0);
       },
       true,
       "tessaron-probe: QVR/EZUSEROP.BAK: cannot keep backup: belongs to uid "
       "47011, not to this user\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"QVR/SEEN.LD4", "QVR/EZUSEROP.BAK",
                             "QVR/EZSTRTLT.BAK", "QVR/STRTLIST.LD4"})
      std::remove(drive.path(name).c_str());
    lay_out_plain(drive, 3, true);
    give_drive_to(0);
    ASSERT_EQ(chown(drive.path("QVR").c_str(), 0, SHARED_GROUP), 0);
    ASSERT_EQ(chmod(drive.path("QVR").c_str(), 02775), 0);
    c.lay_out();
    std::vector<std::string> command = verbose(probe_command());
    if (c.backup) command.push_back("-b");
    spawned probe(drive, command);
    probe.wait();
    EXPECT_EQ(failure_lines(probe.err()), c.err);
    for (const char* target : TARGETS)
      EXPECT_EQ(drive.read(target).find("SSSSSSSS"), std::string::npos);
    for (const auto& [path, kind] : snapshot(drive)) {
      struct stat made;
      ASSERT_EQ(lstat(drive.path(path).c_str(), &made), 0);
      if (made.st_uid != 0) {
        EXPECT_NE(drive.read(path).size(), 221u) << path;  // none converted
      }
    }
  }
}

// However large a source claims to be (sparse), it fails its conversion at
// once, before anything is written, in a dry run too.
TEST_F(SharedDrive, ASourceLargerThanADosDriveHoldsFailsFirst) {
  const std::string CAUSE =
      "tessaron-probe: QVR/STRTLIST.LD4: cannot open: its conversion would "
      "exceed 4 GiB - 1 bytes, more than DOS holds\n";
  for (off_t size : {off_t(host::LARGEST_SOURCE) + 1, off_t(1) << 40}) {
    for (bool dry : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (dry ? ", dry run" : ""));
      std::remove(drive.path("QVR/EZSTRTLT.LD4").c_str());
      ASSERT_EQ(truncate(drive.path("QVR/STRTLIST.LD4").c_str(), size), 0);
      std::vector<std::string> command = verbose(probe_command());
      if (dry) command.push_back("-n");
      spawned probe(drive, command);
      probe.wait();
      EXPECT_EQ(probe.status(), 0);
      EXPECT_NE(probe.err().find(CAUSE), std::string::npos) << probe.err();
      EXPECT_FALSE(drive.exists("QVR/EZSTRTLT.LD4"));
      expect_no_temporary();
    }
  }
}

// --json shows a name that the user chose as a terminal would not obey it:
// DEL and the C1 controls (CSI among them) escaped, as -v escapes them.
TEST_F(SharedDrive, JsonNamesReachNoTerminalRaw) {
  temp_drive names;
  chmod(names.root().c_str(), 0755);
  std::string named = names.path("drive\x7f\xc2\x9b" "2J\x1b");
  ASSERT_EQ(symlink(drive.root().c_str(), named.c_str()), 0);
  std::vector<std::string> command = probe_command();
  command.insert(command.end(), {"--json", "-C", named});
  spawned probe(drive, command);
  probe.wait();
  EXPECT_EQ(probe.status(), 2) << probe.err();
  std::string out = probe.out();
  EXPECT_NE(out.find("drive\\u007f\\u009b2J\\u001b"), std::string::npos)
      << out;
  for (char raw : {'\x7f', '\x1b'})
    EXPECT_EQ(out.find(raw), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
}

// What root passed the probe (a descriptor 3 on root's own file) is closed
// before the drive is looked at: with close_range, and where the kernel
// lacks it, one by one.
TEST_F(SharedDrive, NoDescriptorOfRootsReachesTheUser) {
  const std::string STRACE = TESSARON_STRACE;
  if (!EMULATOR.empty()) GTEST_SKIP() << "SKIPPED: strace of an emulator";
  int roots = open(secrets.path("options").c_str(), O_RDONLY);
  ASSERT_GE(roots, 0);
  struct {
    const char* name;
    std::vector<std::string> strace;
    const char* closed;  // the call that closes descriptor 3
  } cases[] = {
      {"close_range", {}, "close_range(3, "},
      {"a kernel without close_range", {"-e", "inject=close_range:error=ENOSYS"},
       "close(3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, false);
    give_drive_to(USER);
    temp_drive traces;
    std::string trace = traces.path("trace");
    std::vector<std::string> command = {STRACE, "-f", "-qq", "-e",
                                        "trace=close_range,close,openat,setuid",
                                        "-o", trace};
    command.insert(command.end(), c.strace.begin(), c.strace.end());
    for (const auto& part : probe_command()) command.push_back(part);
    command.insert(command.end(), {"-C", drive.root()});
    spawn_options with_roots_file;
    with_roots_file.descriptor_3 = roots;
    spawned probe(drive, command, with_roots_file);
    probe.wait();
    std::string calls = traces.read("trace");
    if (calls.empty()) GTEST_SKIP() << "SKIPPED: strace cannot trace here";
    EXPECT_EQ(probe.status(), 2) << probe.err();
    std::size_t closed = calls.find(c.closed);
    std::size_t change = calls.find("setuid(");
    // The walk to the drive's directory looks at each component (O_PATH).
    std::size_t first_look = calls.find("O_PATH");
    ASSERT_NE(closed, std::string::npos) << calls;
    EXPECT_NE(calls.find("= 0", closed), std::string::npos);
    EXPECT_LT(closed, change) << calls;
    EXPECT_LT(closed, first_look) << calls;
  }
  close(roots);
}

// Without /proc a file looked at cannot be reopened through its descriptor:
// a run that root began refuses it rather than open it by name, where a
// FIFO or device could have been put meanwhile; the user's own run opens it
// by name, and it must be the file looked at.
TEST_F(SharedDrive, WithoutProcRootsRunOpensNothingByName) {
  const std::string REFUSED =
      "tessaron-probe: QVR/asver.ld4: cannot open: cannot be reopened as the "
      "file looked at (no /proc), not opened\n";
  struct {
    const char* name;
    uid_t drive_owner;
    bool by_user;
    bool refused;
  } cases[] = {
      {"root over the user's drive", USER, false, true},
      {"root's own drive", 0, false, true},
      {"the user's own run", USER, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, true);
    give_drive_to(c.drive_owner);
    own_targets(c.drive_owner, USER_GROUP, 0644);
    spawn_options options = c.by_user ? as_user() : spawn_options{};
    options.hide_proc = true;
    spawned probe(drive, verbose(probe_command()), options);
    probe.wait();
    if (probe.status() == 125) GTEST_SKIP() << "SKIPPED: /proc cannot be hidden";
    if (!c.refused) {
      EXPECT_EQ(probe.status(), 2) << probe.err();
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4").size(), 221u);
      continue;
    }
    // The version file the first: nothing is read.
    EXPECT_NE(probe.status(), 2);
    EXPECT_NE(failure_lines(probe.err()).find(REFUSED), std::string::npos)
        << probe.err();
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), "old options");
  }
}

}  // namespace
}  // namespace tessaron
