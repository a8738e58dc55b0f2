/*
 * The tests write a full run of names from one seed and hand each to the recogniser, then run a
 * table of right and near-miss names through it in both case modes.
 */
#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tessaron {
namespace {

TEST(TemporaryName, EveryNameIsAnUpperCaseEightThreeNameThatItRecognises) {
  std::set<std::string> seen;
  for (unsigned attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
    char name[TEMPORARY_NAME_SIZE];
    make_temporary_name(0x1234u, attempt, name);
    // An assertion that ends the test, because the checks below read from name + 8 and need the 2
    // + 6 + 4 characters to be there.
    ASSERT_EQ(std::strlen(name), 12u);
    EXPECT_EQ(std::string(name, 2), "TP");
    EXPECT_EQ(std::string(name + 8), ".$$$");
    EXPECT_TRUE(is_temporary_name(name, false)) << name;
    // The set drops duplicates, so two attempts that gave one name would leave its size below the
    // number of tries.
    seen.insert(name);
  }
  // The tries give other names, and so do other probes.
  EXPECT_EQ(seen.size(), std::size_t(TEMPORARY_TRIES));
  char other[TEMPORARY_NAME_SIZE];
  // The nearest other seed at attempt 0 must miss all the names collected from 0x1234.
  make_temporary_name(0x1235u, 0, other);
  EXPECT_EQ(seen.count(other), 0u);
}

TEST(TemporaryName, OnlyTheProbesOwnNamesAreRecognised) {
  struct {
    const char* name;
    bool exact;     // as a case-keeping file system shows it
    bool any_case;  // as a case-folding one may show it
  } const cases[] = {
      {"TP00AB12.$$$", true, true},
      {"TP0A1B2C.$$$", true, true},
      {"tp00ab12.$$$", false, true},
      {"Tp0A1b2C.$$$", false, true},
      {"TP00ab12.$$$", false, true},
      {"TPG0AB12.$$$", false, false},  // each digit is checked
      {"TP0GAB12.$$$", false, false},
      {"TP00GB12.$$$", false, false},
      {"TP00AG12.$$$", false, false},
      {"TP00ABG2.$$$", false, false},
      {"TP00AB1G.$$$", false, false},
      {"TP00AB12.$$", false, false},
      {"TP00AB123.$$$", false, false},
      {"TP0AB12.$$$", false, false},
      {"TP00AB12.$$$.txt", false, false},
      {"XP00AB12.$$$", false, false},
      {"TX00AB12.$$$", false, false},
      {"TP00AB12.BAK", false, false},
      {"", false, false},
  };
  // Each row runs in both modes; no row is true for exact and false for any_case, since folding
  // only widens what is accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(is_temporary_name(c.name, false), c.exact) << c.name;
    EXPECT_EQ(is_temporary_name(c.name, true), c.any_case) << c.name;
  }
}

}  // namespace
}  // namespace tessaron
