// The built probe on real FAT drives. tests/fat/run.sh boots a user-mode
// Linux guest that mounts FAT images with the kernel's msdos and vfat drivers
// and runs this program with TMPDIR on each mount, so every scratch drive
// lies on FAT: 8.3 names, names shown in the driver's case, and the DOS
// read-only attribute in place of permission bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/report_texts.h"
#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using namespace testing;  // the report texts
using testing::pattern;
using testing::run_in;
using testing::temp_drive;

const std::string PROBE = TESSARON_PROBE_BINARY;

struct fat_mount {
  std::string type;     // "msdos" or "vfat"; "" when the drives are not on FAT
  std::string options;  // as /proc/self/mounts lists them
};

// The mount that holds the scratch drives.
fat_mount scratch_mount() {
  std::string dir = std::filesystem::temp_directory_path().string();
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC)
    return {};
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, options, rest;
  fat_mount found;
  std::size_t longest = 0;
  while (mounts >> device >> point >> type >> options &&
         std::getline(mounts, rest)) {
    bool under = dir.compare(0, point.size(), point) == 0 &&
                 (dir.size() == point.size() || dir[point.size()] == '/' ||
                  point == "/");
    if (under && point.size() >= longest) {
      longest = point.size();
      found = {type, options};
    }
  }
  return found;
}

bool has_option(const std::string& options, const std::string& option) {
  return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

std::string lower(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return name;
}

// The user options, with a zero byte inside the block that is copied whole
// and a terminated path text.
std::string options_source() {
  std::string bytes = pattern(366);
  bytes[180] = 0;
  bytes[283 + 40] = 0;
  return bytes;
}

// One start entry; every text but the full three letters of code_b ends
// inside its field.
std::string start_entry(unsigned seed) {
  std::string bytes = pattern(107, seed);
  bytes[10] = 0;        // entry_text
  bytes[31 + 1] = 0;    // code_a
  bytes[38 + 20] = 0;   // path_field
  bytes[103 + 2] = 0;   // tail_text
  return bytes;
}

std::string start_list_source() {
  return "HEADR" + start_entry(3) + start_entry(40) + start_entry(77) + "xy";
}

// The converted records, laid out here from the record tables, on drive C
// and with zero behind every copied text.
std::string expected_options(const std::string& s) {
  std::string t(221, '\0');
  t.replace(0, 39, s, 169, 39);
  t.replace(39, 2, s, 208, 2);
  t.replace(41, 2, s, 212, 2);
  t[43] = s[274];
  t.replace(44, 14, s, 352, 14);
  t.replace(58, 7, "Unnamed");
  t.replace(79, 14, "C:\\QVR\\MACROS\\");
  t.replace(144, 8, s, 275, 8);
  std::string path = s.substr(283, 65);
  path.resize(path.find('\0'));
  t.replace(152, path.size(), path);
  t[217] = 1;
  return t;
}

std::string expected_entry(const std::string& e) {
  std::string t(245, '\0');
  auto text = [&](std::size_t offset, std::size_t size) {
    std::size_t length = e.substr(offset, size).find('\0');
    t.replace(offset, std::min(length, size), e, offset, std::min(length, size));
  };
  text(0, 31);
  text(31, 3);
  text(34, 3);
  t[37] = e[37];
  text(38, 65);
  text(103, 4);
  t[235] = 1;
  t[241] = 23;
  t[243] = 79;
  return t;
}

std::string expected_start_list() {
  return "HEADR" + expected_entry(start_entry(3)) +
         expected_entry(start_entry(40)) + expected_entry(start_entry(77));
}

struct spelling {
  const char* dir = "QVR";
  const char* version = "asver.ld4";
  const char* options = "LBL5.LD4";
  const char* list = "STRTLIST.LD4";
};

void lay_out(const temp_drive& drive, const spelling& names = {}) {
  std::string dir = names.dir + std::string("/");
  drive.make_dir(names.dir);
  drive.write(dir + names.version, version_file("1"));
  drive.write(dir + names.options, options_source());
  drive.write(dir + names.list, start_list_source());
}

// The FAT attribute byte of a file, or -1.
int fat_attributes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::uint32_t attributes = 0;
  int result = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes);
  close(fd);
  return result == 0 ? int(attributes) : -1;
}

bool set_read_only_attribute(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::uint32_t attributes = 0;
  bool done = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0;
  attributes |= ATTR_RO;
  done = done && ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes) == 0;
  close(fd);
  return done;
}

// Fills the drive's file system with one file, then frees |spare| bytes of
// it again, so that no more than about that much is left.
bool fill(const temp_drive& drive, off_t spare) {
  int fd = open(drive.path("FILLER").c_str(), O_WRONLY | O_CREAT | O_EXCL,
                0644);
  if (fd < 0) return false;
  std::string block(64 * 1024, 'f');
  off_t size = 0;
  for (std::size_t chunk = block.size(); chunk >= 512; chunk /= 2) {
    for (;;) {
      ssize_t put = ::write(fd, block.data(), chunk);
      if (put <= 0) break;
      size += put;
    }
  }
  bool done = errno == ENOSPC &&
              ftruncate(fd, size > spare ? size - spare : 0) == 0 &&
              fsync(fd) == 0;
  return close(fd) == 0 && done;
}

unsigned mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class FatDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_ = scratch_mount();
    ASSERT_TRUE(mount_.type == "msdos" || mount_.type == "vfat")
        << "the scratch drives are not on a FAT mount (TMPDIR="
        << std::filesystem::temp_directory_path() << "); run tests/fat/run.sh";
    std::cout << "on " << mount_.type << " (" << mount_.options << ")\n";
  }

  // A name as this mount lists it: msdos shows every name in lower case
  // (with nocase, as it was written); vfat keeps the case a name was written
  // in, but with shortname=lower shows an upper-case 8.3 name in lower case.
  std::string shown(const std::string& name) const {
    if (mount_.type == "msdos")
      return has_option(mount_.options, "nocase") ? name : lower(name);
    if (has_option(mount_.options, "shortname=lower") &&
        std::none_of(name.begin(), name.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; }))
      return lower(name);
    return name;
  }

  std::vector<std::string> shown_all(std::vector<std::string> names) const {
    for (auto& name : names) name = shown(name);
    std::sort(names.begin(), names.end());
    return names;
  }

  fat_mount mount_;
};

TEST_F(FatDrive, ConvertsAndConvertsAgainOverItsTargets) {
  for (bool earlier_targets : {false, true}) {
    SCOPED_TRACE(earlier_targets ? "over earlier targets" : "fresh drive");
    temp_drive drive;
    lay_out(drive);
    if (earlier_targets) {
      drive.write("QVR/EZUSEROP.LD4", "old options, longer than 221 bytes" +
                                          std::string(300, 'o'));
      drive.write("QVR/EZSTRTLT.LD4", "old list");
    }
    for (int run_number = 1; run_number <= 2; ++run_number) {
      SCOPED_TRACE("run " + std::to_string(run_number));
      auto run = run_in(drive, PROBE);
      EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"),
                expected_options(options_source()));
      EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), expected_start_list());
      EXPECT_EQ(mode_of(drive.path("QVR/EZUSEROP.LD4")), 0644u);
      EXPECT_EQ(mode_of(drive.path("QVR/EZSTRTLT.LD4")), 0644u);
      // Nothing but the sources and the two targets: no temporary file.
      EXPECT_EQ(drive.list("QVR"),
                shown_all({"EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                       "STRTLIST.LD4", "asver.ld4"}));
      EXPECT_EQ(drive.list(""), shown_all({"QVR"}));
    }
  }
}

// FAT makes no hard links: the backup is a committed copy, named only once
// complete; and a second run over its own targets writes nothing.
TEST_F(FatDrive, KeepsABackupAsACopyAndThenLeavesEverythingAlone) {
  temp_drive drive;
  lay_out(drive);
  drive.write("QVR/EZUSEROP.LD4", "old options");
  drive.write("QVR/EZSTRTLT.LD4", "old list");
  auto run = run_in(drive, PROBE, false, {"-b", "-v"});
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.status, 2);
  // Each line names its file as the mount spells it.
  auto lines_ending = [](const std::string& text, const std::string& end) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(end, at)) != std::string::npos;
         at += end.size())
      ++count;
    return count;
  };
  EXPECT_EQ(lines_ending(run.err, ": kept: the replaced target as it was\n"),
            2u) << run.err;
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), "old options");
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.BAK"), "old list");
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), expected_options(options_source()));
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), expected_start_list());
  EXPECT_EQ(mode_of(drive.path("QVR/EZUSEROP.BAK")), 0644u);
  const std::vector<std::string> files =
      shown_all({"EZSTRTLT.BAK", "EZSTRTLT.LD4", "EZUSEROP.BAK",
                 "EZUSEROP.LD4", "LBL5.LD4", "STRTLIST.LD4", "asver.ld4"});
  EXPECT_EQ(drive.list("QVR"), files);

  auto again = run_in(drive, PROBE, false, {"-b", "-v"});
  EXPECT_EQ(again.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(lines_ending(again.err,
                         ": unchanged: it holds the new content already\n"),
            2u) << again.err;
  EXPECT_EQ(again.err.find("kept"), std::string::npos);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.BAK"), "old options");
  EXPECT_EQ(drive.list("QVR"), files);
}

TEST_F(FatDrive, FindsNamesInAnyCase) {
  temp_drive drive;
  spelling names;
  names.dir = "qvr";
  names.version = "AsVer.Ld4";
  names.options = "lbl5.ld4";
  names.list = "StrtList.Ld4";
  lay_out(drive, names);
  drive.write("qvr/ezstrtlt.ld4", "old list");
  auto run = run_in(drive, PROBE);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.read("qvr/EZUSEROP.LD4"), expected_options(options_source()));
  // The earlier start list was replaced in place, keeping its spelling (by
  // which a case-sensitive msdos mount alone finds it), not joined by a
  // second file; the new target takes the built-in spelling.
  EXPECT_EQ(drive.read("qvr/ezstrtlt.ld4"), expected_start_list());
  EXPECT_EQ(drive.list("qvr"),
            shown_all({"AsVer.Ld4", "EZUSEROP.LD4", "StrtList.Ld4",
                       "ezstrtlt.ld4", "lbl5.ld4"}));
}

TEST_F(FatDrive, LeavesATargetWithTheReadOnlyAttribute) {
  struct {
    const char* name;
    const char* target;
    bool by_ioctl;  // the attribute set directly, else by taking write bits
    std::string out;
  } cases[] = {
      {"user options, attribute set", "QVR/EZUSEROP.LD4", true,
       HEAD + PLAIN + BLANK + OPTIONS_ERROR},
      {"user options, chmod a-w", "QVR/EZUSEROP.LD4", false,
       HEAD + PLAIN + BLANK + OPTIONS_ERROR},
      {"start list, attribute set", "QVR/EZSTRTLT.LD4", true,
       HEAD + PLAIN + BLANK + LIST_ERROR},
      {"start list, chmod a-w", "QVR/EZSTRTLT.LD4", false,
       HEAD + PLAIN + BLANK + LIST_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out(drive);
    drive.write("QVR/EZUSEROP.LD4", "old options");
    drive.write("QVR/EZSTRTLT.LD4", "old list");
    std::string target = drive.path(c.target);
    if (c.by_ioctl) {
      ASSERT_TRUE(set_read_only_attribute(target));
    } else {
      ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    }
    ASSERT_NE(fat_attributes(target), -1);
    ASSERT_TRUE(fat_attributes(target) & ATTR_RO);
    ASSERT_EQ(mode_of(target), 0444u);  // how the driver shows the attribute

    auto run = run_in(drive, PROBE);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    bool options_read_only = std::string(c.target) == "QVR/EZUSEROP.LD4";
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"),
              options_read_only ? "old options"
                                : expected_options(options_source()));
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
    EXPECT_TRUE(fat_attributes(target) & ATTR_RO);
    EXPECT_EQ(mode_of(target), 0444u);
    EXPECT_EQ(drive.list("QVR"),
              shown_all({"EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                     "STRTLIST.LD4", "asver.ld4"}));
  }
}

TEST_F(FatDrive, AFullDriveLeavesTheEarlierTargetAndNothingElse) {
  struct {
    const char* name;
    off_t spare;
    std::string out;
    bool options_converted;
  } cases[] = {
      {"no room for the user options", 0,
       HEAD + PLAIN + BLANK + OPTIONS_ERROR, false},
      {"room for the user options, not the start list", 64 * 1024,
       HEAD + PLAIN + BLANK + LIST_ERROR, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    lay_out(drive);
    // 2,000 entries: a start list of 490,005 bytes.
    drive.write("QVR/STRTLIST.LD4", "HEADR" + pattern(2000 * 107, 5));
    drive.write("QVR/EZUSEROP.LD4", "old options");
    drive.write("QVR/EZSTRTLT.LD4", "old list");
    ASSERT_TRUE(fill(drive, c.spare));

    auto run = run_in(drive, PROBE);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"),
              c.options_converted ? expected_options(options_source())
                                  : "old options");
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), "old list");
    EXPECT_EQ(drive.list("QVR"),
              shown_all({"EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                         "STRTLIST.LD4", "asver.ld4"}));
    EXPECT_EQ(drive.list(""), shown_all({"FILLER", "QVR"}));
  }
}

// FAT keeps no permission bits of a file's own: the mount's fmask decides
// them, and a user's umask cannot narrow them. A new target is written all
// the same.
TEST_F(FatDrive, ConvertsUnderANarrowUmask) {
  for (mode_t mask : {mode_t(027), mode_t(077)}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    temp_drive drive;
    lay_out(drive);
    mode_t previous = umask(mask);
    auto run = run_in(drive, PROBE);
    umask(previous);
    EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"),
              expected_options(options_source()));
    EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), expected_start_list());
    EXPECT_EQ(drive.list("QVR"),
              shown_all({"EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                         "STRTLIST.LD4", "asver.ld4"}));
  }
}

// msdos (and vfat with shortname=lower) shows a killed run's "TP0ABCDE.$$$"
// as "tp0abcde.$$$":
// the next run still knows it for a temporary file, and removes it unless
// a live probe holds it locked.
TEST_F(FatDrive, RemovesWhatAKilledRunLeftAndNothingElse) {
  temp_drive drive;
  lay_out(drive);
  drive.write("QVR/TP0ABCDE.$$$", pattern(100));  // left by a killed run
  drive.write("QVR/TP12345F.$$$", pattern(50));   // being written
  drive.write("QVR/TPXYZ123.$$$", "not a probe's");
  drive.write("QVR/TP0ABCDE.$$", "not a probe's");
  int held = open(drive.path("QVR/TP12345F.$$$").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  auto run = run_in(drive, PROBE);
  close(held);
  EXPECT_EQ(run.out, HEAD + PLAIN + BLANK);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(drive.read("QVR/EZUSEROP.LD4"), expected_options(options_source()));
  EXPECT_EQ(drive.read("QVR/EZSTRTLT.LD4"), expected_start_list());
  EXPECT_EQ(drive.read("QVR/TP12345F.$$$"), pattern(50));
  EXPECT_EQ(drive.list("QVR"),
            shown_all({"EZSTRTLT.LD4", "EZUSEROP.LD4", "LBL5.LD4",
                       "STRTLIST.LD4", "TP0ABCDE.$$", "TP12345F.$$$",
                       "TPXYZ123.$$$", "asver.ld4"}));
}

}  // namespace
}  // namespace tessaron
