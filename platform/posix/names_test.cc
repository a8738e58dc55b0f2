#include "platform/posix/names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_drive.h"

namespace tessaron {
namespace {

using testing::inside;
using testing::temp_drive;

struct resolved {
  lookup_result result;
  std::string path;
};

// Forgetting first also lets a second call on the same drive see entries written since, which a
// kept listing would hide. The path is empty unless the result is found.
resolved resolve(const temp_drive& drive, const char* dos_path,
                 bool new_leaf = false) {
  inside here(drive);
  forget_directories();  // each drive from its own root
  host_path path;
  lookup_result result = resolve_dos_path(dos_path, path, new_leaf);
  return {result, result == lookup_result::found ? path.text : ""};
}

TEST(ResolveDosPath, ExactSpellingWinsThenFirstInByteOrder) {
  temp_drive drive;
  drive.make_dir("qvr");
  drive.make_dir("Qvr");
  drive.write("Qvr/lbl5.ld4", "");
  drive.write("Qvr/Lbl5.LD4", "");
  // "Q" (0x51) sorts before "q" (0x71), so Qvr is entered, and there "L" (0x4C) puts Lbl5.LD4
  // ahead of lbl5.ld4.
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4").path, "Qvr/Lbl5.LD4");
  drive.write("Qvr/LBL5.LD4", "");
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4").path, "Qvr/LBL5.LD4");
  drive.make_dir("QVR");
  // The empty QVR is now the exact match, and the lookup does not fall back to Qvr, where the
  // files are.
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4").result, lookup_result::missing);
}

TEST(ResolveDosPath, ExactSpellingWinsForALowerCasePath) {
  temp_drive drive;
  drive.make_dir("QVR");
  drive.write("QVR/ASVER.LD4", "");
  drive.write("QVR/AsVer.Ld4", "");
  EXPECT_EQ(resolve(drive, "\\qvr\\asver.ld4").path, "QVR/ASVER.LD4");
  drive.write("QVR/asver.ld4", "");
  // ASVER.LD4 still comes first in byte order, but the exact spelling beats it.
  EXPECT_EQ(resolve(drive, "\\qvr\\asver.ld4").path, "QVR/asver.ld4");
  drive.make_dir("qvr");
  drive.write("qvr/ASVER.LD4", "");
  EXPECT_EQ(resolve(drive, "\\qvr\\asver.ld4").path, "qvr/ASVER.LD4");
}

TEST(ResolveDosPath, OnlyTheWholeNameMatches) {
  temp_drive drive;
  drive.make_dir("qvr.old");
  drive.write("qvr.old/asver.ld4", "");
  EXPECT_EQ(resolve(drive, "\\qvr\\asver.ld4").result,
            lookup_result::missing);
  drive.make_dir("Qvr");
  drive.write("Qvr/asver.ld4.bak", "");
  drive.write("Qvr/ASVER.LD4.BAK", "");
  drive.write("Qvr/ASVER.LD", "");
  for (bool new_leaf : {false, true}) {
    SCOPED_TRACE(new_leaf ? "as a new file" : "as an existing file");
    resolved found = resolve(drive, "\\qvr\\asver.ld4", new_leaf);
    EXPECT_EQ(found.result,
              new_leaf ? lookup_result::found : lookup_result::missing);
    if (new_leaf) {
      EXPECT_EQ(found.path, "Qvr/asver.ld4");
    }
  }
}

TEST(ResolveDosPath, MissingComponents) {
  temp_drive drive;
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4").result, lookup_result::missing);
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4", true).result,
            lookup_result::missing);  // directories are never made up
  drive.make_dir("qVr");
  EXPECT_EQ(resolve(drive, "\\QVR\\LBL5.LD4").result, lookup_result::missing);
  // A new file takes its built-in spelling in the directory found.
  EXPECT_EQ(resolve(drive, "\\QVR\\EZUSEROP.LD4", true).path,
            "qVr/EZUSEROP.LD4");
  // Only ASCII letters fold: "\xC9" is no "\xE9".
  drive.write("qVr/\xC9.LD4", "");
  // The two bytes differ by 0x20, as "I" and "i" do, so a fold that only flipped that bit would
  // match them.
  EXPECT_EQ(resolve(drive, "\\QVR\\\xE9.ld4").result, lookup_result::missing);
}

TEST(ResolveDosPath, TwoSpellingsOfADirectoryInOneRun) {
  // "\qvr" of the version files first, then "\QVR" of the settings, in
  // one run: the same directory only when both lead to the same entry.
  struct both {
    const char* first;   // what "\qvr\asver.ld4" is
    const char* second;  // what "\QVR\LBL5.LD4" is
  };
  for (const both& drive_has : {both{"qvr/asver.ld4", "QVR/LBL5.LD4"},
                                both{"QVR/asver.ld4", "QVR/LBL5.LD4"},
                                both{"Qvr/asver.ld4", "Qvr/LBL5.LD4"}}) {
    SCOPED_TRACE(drive_has.first);
    temp_drive drive;
    for (const char* file : {drive_has.first, drive_has.second}) {
      std::string dir(file, 3);
      if (!drive.exists(dir)) drive.make_dir(dir);
      drive.write(file, "");
    }
    inside here(drive);
    forget_directories();
    host_path first, second;
    ASSERT_EQ(resolve_dos_path("\\qvr\\asver.ld4", first, false),
              lookup_result::found);
    ASSERT_EQ(resolve_dos_path("\\QVR\\LBL5.LD4", second, false),
              lookup_result::found);
    EXPECT_STREQ(first.text, drive_has.first);
    EXPECT_STREQ(second.text, drive_has.second);
    EXPECT_EQ(first.dir_fd == second.dir_fd,
              std::string(drive_has.first, 3) == std::string(drive_has.second, 3));
  }
}

TEST(ResolveDosPath, AnOpenTakesTheLookupsLookOnlyAtTheSameName) {
  // The lookup of a source holds its look for the open that follows; an
  // open of another name, or of the same name elsewhere, looks for itself.
  temp_drive drive;
  drive.make_dir("QVR");
  drive.make_dir("QVR/SUB");
  drive.write("QVR/ASVER.LD4", "version");
  drive.write("QVR/LBL5.LD4", "settings");
  drive.write("QVR/SUB/ASVER.LD4", "other version");
  inside here(drive);
  forget_directories();
  host_path looked_up;
  ASSERT_EQ(resolve_dos_path("\\QVR\\ASVER.LD4", looked_up, false),
            lookup_result::found);
  auto read_opened = [](int dir_fd, const char* name) {
    const char* reason = nullptr;
    int fd = open_beneath(dir_fd, name, O_RDONLY, reason);
    if (fd < 0) return std::string("(not opened)");
    char bytes[64];
    ssize_t size = read(fd, bytes, sizeof bytes);
    close(fd);
    return std::string(bytes, std::size_t(size > 0 ? size : 0));
  };
  EXPECT_EQ(read_opened(looked_up.dir_fd, "LBL5.LD4"), "settings");
  ASSERT_EQ(resolve_dos_path("\\QVR\\ASVER.LD4", looked_up, false),
            lookup_result::found);
  int sub = openat(looked_up.dir_fd, "SUB", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(sub, 0);
  EXPECT_EQ(read_opened(sub, "ASVER.LD4"), "other version");
  close(sub);
  EXPECT_EQ(read_opened(looked_up.dir_fd, "ASVER.LD4"), "version");
  forget_directories();
}

TEST(ResolveDosPath, AFileInPlaceOfTheDirectory) {
  temp_drive drive;
  drive.write("qvr", "not a directory");
  // Here the exact name is a regular file, and the next lookup can reach it only by folding case;
  // both count as missing, not failed.
  EXPECT_EQ(resolve(drive, "\\qvr\\asver.ld4").result, lookup_result::missing);
  EXPECT_EQ(resolve(drive, "\\QVR\\ASVER.LD4").result, lookup_result::missing);
}

}  // namespace
}  // namespace tessaron
