// The built probe replacing other people's files, as root and as an ordinary
// user (a forked child that changes its user before it starts the probe): a
// replaced target keeps its owner, group, permission bits and extended
// attributes; a target the user could not write in place is not replaced; and
// the DOS read-only attribute as Samba keeps it is honoured.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "probe/probe.h"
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

class Ownership : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "SKIPPED: these tests change users, and need root";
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
  } cases[] = {
      {"root over a user's file", false, USER, SHARED_GROUP, 0640},
      {"the user over their own file", true, USER, SHARED_GROUP, 0640},
      {"root over a file of odd mode", false, OTHER_USER, USER_GROUP, 02604},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out_plain(drive, 3, true);
    own_targets(c.owner, c.group, c.mode);
    bool with_acl = true;
    for (const char* target : TARGETS) {
      ASSERT_TRUE(set_attribute(drive.path(target), "user.origin", "old"));
      with_acl &= set_attribute(drive.path(target), "system.posix_acl_access",
                                ACL);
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
      EXPECT_EQ(after.st_mode & 07777, before[i].st_mode & 07777);
      EXPECT_EQ(attribute(drive.path(target), "user.origin"), "old");
      if (with_acl) {
        EXPECT_EQ(attribute(drive.path(target), "system.posix_acl_access"),
                  ACL);
      }
    }
    EXPECT_EQ(drive.read(TARGETS[0]).size(), 221u);
    expect_no_temporary();
  }
}

TEST_F(Ownership, NoTargetIsReplacedThatTheUserCouldNotWriteInPlace) {
  const std::string NOT_WRITABLE = "not writable by this user";
  const std::string OWNER_KEPT = "owner cannot be kept";
  struct {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const std::string& reason;
  } cases[] = {
      // Root's file in a QVR that everyone may write: a rename would do,
      // writing in place would not.
      {"root's 0644 file", 0, 0, 0644, NOT_WRITABLE},
      {"another user's file the group may not write", OTHER_USER, SHARED_GROUP,
       0644, NOT_WRITABLE},
      // Writable, but a replacement would pass to this user: refused, so
      // that the other user keeps the file (see the man page).
      {"another user's file the group may write", OTHER_USER, SHARED_GROUP,
       0664, OWNER_KEPT},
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
      own_targets(USER, USER_GROUP, 0644);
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

}  // namespace
}  // namespace tessaron
