// The launcher's multi-slot calls into the mod provider table, against a
// fake table: the import relays progress and the provider's sentence, and
// the VSync question names only an enabled feature that asks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/jobs/mod_calls.h"

namespace mod_calls_test {

namespace {

// State of the fake provider, reached by each callback through the table's void* context.
struct FakeMods {
  std::vector<ModFeatureInfo> features;
  // Holds the arguments joined with '|', so one string comparison checks that every argument
  // reached the provider unchanged and in order; "|stopped" is added when the progress relay
  // answers 0.
  std::string last_call;
  // Both the return value and the switch that makes the call write its refusal sentence.
  int import_result = 1;
};

int feature_count(void* context) { return int(static_cast<FakeMods*>(context)->features.size()); }

int feature_get(void* context, int index, ModFeatureInfo* out) {
  const FakeMods* mods = static_cast<FakeMods*>(context);
  // A negative index or one past the end returns 0 and leaves *out untouched.
  if (index < 0 || size_t(index) >= mods->features.size()) return 0;
  *out = mods->features[size_t(index)];
  return 1;
}

int import_content(void* context, const char* package_id, const char* feature_id, const char* resource_id,
                   const char* resource_path, const char* input, ModProgressFn progress, void* job, char* error,
                   int error_size) {
  FakeMods* mods = static_cast<FakeMods*>(context);
  mods->last_call = std::string(package_id) + "|" + feature_id + "|" + resource_id + "|" + resource_path + "|" + input;
  // record_progress returns nothing, so the function arriving here is the launcher's relay; the
  // test expects no "|stopped", so that relay must answer nonzero.
  if (progress(job, 0.5f, "Converting") == 0) mods->last_call += "|stopped";
  // snprintf cuts the sentence to error_size - 1 characters and ends it: with 16 bytes, "The music
  // pack " is left.
  if (!mods->import_result) std::snprintf(error, size_t(error_size), "The music pack is not in a known layout.");
  return mods->import_result;
}

ModFeatureInfo feature(const char* id, const char* name, int enabled, int forces_vsync_off) {
  // Zeroed first, so fields the helper does not set read as 0.
  ModFeatureInfo f{};
  std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.enabled = enabled;
  f.forces_vsync_off = forces_vsync_off;
  return f;
}

struct Progress {
  // -2 lies outside any fraction the relay could send, so an unchanged value shows that no
  // progress arrived.
  float fraction = -2;
  std::string text;
};

void record_progress(void* job, float fraction, const char* text) {
  Progress* p = static_cast<Progress*>(job);
  p->fraction = fraction;
  p->text = text;
}

class ModCalls : public testing::Test {
 protected:
  // import_content is left null here, so import reads as unavailable until a test installs it.
  ModCalls() {
    table_.context = &mods_;
    table_.provider_feature_count = feature_count;
    table_.provider_feature_get = feature_get;
  }
  FakeMods mods_;
  ModLauncherProvider table_{};
};

TEST_F(ModCalls, ImportRelaysProgressAndTheProvidersSentence) {
  // Pre-filled so the test can see the call rewrite the buffer even when it refuses.
  char error[64] = "stale";
  EXPECT_FALSE(hux_mods_import_available(nullptr));
  EXPECT_FALSE(hux_mods_import_available(&table_));
  EXPECT_EQ(hux_mods_import_content(&table_, "a", "b", "c", "res", "in", nullptr, nullptr, error, sizeof error), 0);
  EXPECT_STRNE(error, "stale");
  EXPECT_NE(error[0], '\0') << "a refusal says why";

  table_.import_content = import_content;
  ASSERT_TRUE(hux_mods_import_available(&table_));
  Progress progress;
  EXPECT_EQ(hux_mods_import_content(&table_, "music.pack", "msu", "tracks", "/mods/tracks", "/in/pack.zip",
                                    record_progress, &progress, error, sizeof error),
            1);
  EXPECT_EQ(mods_.last_call, "music.pack|msu|tracks|/mods/tracks|/in/pack.zip") << "never asked to stop";
  EXPECT_FLOAT_EQ(progress.fraction, 0.5f);
  EXPECT_EQ(progress.text, "Converting");
  EXPECT_STREQ(error, "");

  mods_.import_result = 0;
  EXPECT_EQ(hux_mods_import_content(&table_, "music.pack", "msu", "tracks", "/mods/tracks", "/in/x", nullptr, nullptr,
                                    error, 16),
            0);
  EXPECT_STREQ(error, "The music pack ") << "cut to the buffer, always ended";
}

TEST_F(ModCalls, VsyncQuestionNamesOnlyAnEnabledFeatureThatAsks) {
  char name[32] = "stale";
  EXPECT_FALSE(hux_mods_vsync_off_feature(nullptr, name, sizeof name));
  EXPECT_STREQ(name, "");
  // One enabled feature that does not ask and one that asks while disabled: neither qualifies.
  mods_.features = {feature("hud", "Wide HUD", 1, 0), feature("fast", "Fast Frames", 0, 1)};
  EXPECT_FALSE(hux_mods_vsync_off_feature(&table_, name, sizeof name)) << "the one that asks is off";
  mods_.features.push_back(feature("turbo", "", 1, 1));
  ASSERT_TRUE(hux_mods_vsync_off_feature(&table_, name, sizeof name));
  EXPECT_STREQ(name, "turbo") << "a feature without a name goes by its id";
  // With two qualifying features, the earlier one in the table is the one named.
  mods_.features[1].enabled = 1;
  ASSERT_TRUE(hux_mods_vsync_off_feature(&table_, name, sizeof name));
  EXPECT_STREQ(name, "Fast Frames");
}

}  // namespace

}  // namespace mod_calls_test
