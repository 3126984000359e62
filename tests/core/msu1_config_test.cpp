// Where MSU-1 looks for its data file and tracks: the environment's choice,
// and the folder the mod system hands over in its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/msu1.h"

namespace {

// Flags and base folder that msu1_init leaves in the state, compared with the defaulted equality.
struct Choice {
  int enabled, from_rom, known;
  std::string base;
  bool operator==(const Choice&) const = default;
};

// Sets or unsets the variable, reruns msu1_init and snapshots the result.
Choice choose(const char* env) {
  if (env) setenv("CORVELQUIN_MSU1", env, 1);
  else unsetenv("CORVELQUIN_MSU1");
  msu1_init();
  const Msu1State* s = msu1_state();
  return Choice{s->msu_enabled, s->base_from_rom, s->base_known, s->base};
}

class Msu1Config : public ::testing::Test {
 protected:
  // Clears the override and the variable, then reinitializes so the next test starts from off.
  void TearDown() override {
    msu1_set_base_override(nullptr);
    unsetenv("CORVELQUIN_MSU1");
    msu1_init();
  }
};

TEST_F(Msu1Config, EnvironmentChoosesTheBase) {
  // Off has every flag clear; rom is enabled with the base taken from the ROM and no base known.
  const Choice off{0, 0, 0, ""}, rom{1, 1, 0, ""};
  EXPECT_EQ(choose(nullptr), off);
  EXPECT_EQ(choose(""), off);
  for (const char* v : {"1", "on", "auto", "true"}) EXPECT_EQ(choose(v), rom) << v;
  EXPECT_EQ(choose("/music/pack"), (Choice{1, 0, 1, "/music/pack"}));
  EXPECT_EQ(choose(std::string(1024, 'a').c_str()), (Choice{1, 0, 0, ""})) << "a path that does not fit is no base";
}

TEST_F(Msu1Config, TheModsFolderTakesThePlaceOfTheEnvironment) {
  ASSERT_TRUE(msu1_set_base_override("on"));
  // The override is taken as a folder even when it spells a keyword.
  EXPECT_EQ(choose("1"), (Choice{1, 0, 1, "on"})) << "a folder, never a keyword";
  ASSERT_TRUE(msu1_set_base_override(""));
  // An empty override turns MSU-1 off, whatever the environment says.
  EXPECT_EQ(choose("/player/choice"), (Choice{0, 0, 0, ""}));
  EXPECT_FALSE(msu1_set_base_override(std::string(1024, 'b').c_str()));
  EXPECT_EQ(choose("/player/choice"), (Choice{0, 0, 0, ""})) << "a refused folder changes nothing";
  ASSERT_TRUE(msu1_set_base_override(nullptr));
  // A null override hands the choice back to the environment.
  EXPECT_EQ(choose("/player/choice"), (Choice{1, 0, 1, "/player/choice"}));
}

}  // namespace
