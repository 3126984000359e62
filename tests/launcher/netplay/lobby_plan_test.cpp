// The lobby's mod plan as this player meets it: the files its mods need
// from them and the room header's line about the local mods.
#include "launcher/netplay/lobby_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/launcher/model_fixture.h"
#include "tests/launcher/netplay/fake_netplay_service.h"

namespace lobby_plan_test {

namespace {

// A provider whose features carry resources: "package/feature" -> records.
struct ResourceProvider {
  // Each key is "package/feature", the same key the two resource lambdas build from their
  // arguments.
  std::map<std::string, std::vector<ModResourceInfo>> resources;
  std::vector<ModFeatureInfo> features;
  ModLauncherProvider table{};

  // The slots are captureless lambdas that find this object through context, so the provider must
  // stay at its address while table is in use.
  ResourceProvider() {
    table.context = this;
    table.provider_feature_resource_count = [](void* c, const char* p, const char* f) {
      auto* self = static_cast<ResourceProvider*>(c);
      auto it = self->resources.find(std::string(p) + "/" + f);
      // A package/feature pair with no entry has no resources, so the count is 0.
      return it == self->resources.end() ? 0 : int(it->second.size());
    };
    table.provider_feature_resource_get = [](void* c, const char* p, const char* f, int i, ModResourceInfo* out) {
      auto* self = static_cast<ResourceProvider*>(c);
      auto it = self->resources.find(std::string(p) + "/" + f);
      // An unknown pair or an index out of range returns 0 and leaves *out untouched.
      if (it == self->resources.end() || i < 0 || size_t(i) >= it->second.size()) return 0;
      *out = it->second[size_t(i)];
      return 1;
    };
    table.provider_feature_count = [](void* c) { return int(static_cast<ResourceProvider*>(c)->features.size()); };
    table.provider_feature_get = [](void* c, int i, ModFeatureInfo* out) {
      auto* self = static_cast<ResourceProvider*>(c);
      if (i < 0 || size_t(i) >= self->features.size()) return 0;
      *out = self->features[size_t(i)];
      return 1;
    };
  }
  // strcpy needs id and label to fit ModResourceInfo's fixed arrays; the tests pass only short
  // literals.
  static ModResourceInfo resource(const char* id, const char* label, int required, int satisfied) {
    ModResourceInfo r{};
    std::strcpy(r.id, id);
    std::strcpy(r.label, label);
    r.required = required;
    r.satisfied = satisfied;
    return r;
  }
  static ModFeatureInfo feature(const char* package, const char* name, int enabled, int gated) {
    ModFeatureInfo f{};
    std::strcpy(f.package_id, package);
    std::strcpy(f.name, name);
    f.enabled = enabled;
    f.gated = gated;
    return f;
  }
};

// The entry's display name is its package id.
NetplayPlanEntry plan_entry(const char* package, const char* features, int installed) {
  NetplayPlanEntry e{};
  std::strcpy(e.package_id, package);
  std::strcpy(e.name, package);
  std::strcpy(e.features, features);
  e.installed = installed;
  return e;
}

class LobbyPlan : public LauncherFolderTest {
 protected:
  // boss_rush has a required file that is missing, an optional one and a required one already
  // satisfied; sprites repeats the "Other game ROM" label and adds a missing font.
  void SetUp() override {
    LauncherFolderTest::SetUp();
    config_.netplay_enabled = 1;
    config_.netplay = &service_.table;
    config_.mods = &provider_.table;
    provider_.resources["crossover/boss_rush"] = {ResourceProvider::resource("rom_a", "Other game ROM", 1, 0),
                                                  ResourceProvider::resource("music", "Music pack", 0, 0),
                                                  ResourceProvider::resource("bios", "Console BIOS", 1, 1)};
    provider_.resources["crossover/sprites"] = {ResourceProvider::resource("rom_b", "Other game ROM", 1, 0),
                                                ResourceProvider::resource("font", "Font file", 1, 0)};
    // The plan marks "absent" as not installed, so this resource should never be asked for.
    provider_.resources["absent/any"] = {ResourceProvider::resource("x", "Never asked", 1, 0)};
  }
  FakeNetplayService service_;
  ResourceProvider provider_;
};

TEST_F(LobbyPlan, FilesTheInstalledPlanNeedsOnceEach) {
  // The empty items in the comma list, at both ends and in the middle, are expected to be skipped.
  service_.plan = {plan_entry("crossover", ",boss_rush,,sprites,", 1), plan_entry("absent", "any", 0)};
  TestModel m = build();
  const std::vector<HuxMissingFile> files = hux_net_plan_files(m.get(), &service_.table);
  // Traced: rom_a is kept; music is optional and bios satisfied, so both drop; rom_b drops as a
  // repeated label; font is kept; absent is skipped. That leaves 2.
  ASSERT_EQ(2u, files.size());
  EXPECT_STREQ("Other game ROM", files[0].resource.label) << "the same label from two features counts once";
  EXPECT_EQ("boss_rush", files[0].feature_id);
  EXPECT_STREQ("Font file", files[1].resource.label);
  // The key is "package/feature/id;" for each file, in list order.
  EXPECT_EQ("crossover/boss_rush/rom_a;crossover/sprites/font;", hux_net_plan_files_key(files));

  // A file the player picked drops out and the key shrinks; a new one makes it grow.
  provider_.resources["crossover/sprites"][1].satisfied = 1;
  const std::string shorter = hux_net_plan_files_key(hux_net_plan_files(m.get(), &service_.table));
  EXPECT_EQ("crossover/boss_rush/rom_a;", shorter);
  provider_.resources["crossover/sprites"].push_back(ResourceProvider::resource("pal", "Palette", 1, 0));
  EXPECT_GT(hux_net_plan_files_key(hux_net_plan_files(m.get(), &service_.table)).size(), shorter.size());

  // Without the provider's resource slots there is nothing to ask for.
  provider_.table.provider_feature_resource_get = nullptr;
  // The count slot is still set, but without the get slot no resource can be read.
  EXPECT_TRUE(hux_net_plan_files(m.get(), &service_.table).empty());
}

TEST_F(LobbyPlan, TheHeaderLineNamesTheEnabledFeaturesThatCount) {
  provider_.features = {ResourceProvider::feature("hud", "Widescreen HUD", 1, 0),
                        ResourceProvider::feature("hud", "Secret mode", 1, 1),
                        ResourceProvider::feature("music", "Remix", 0, 0)};
  // Two features count, because the gated one counts while restricted_mode is off and the disabled
  // Remix never does; the first is named and the rest are added up as "+1 more".
  EXPECT_EQ("Mods: Widescreen HUD +1 more", hux_net_mods_summary(&provider_.table));
  provider_.table.restricted_mode = 1;
  // With restricted_mode set, the gated "Secret mode" no longer counts, leaving one name.
  EXPECT_EQ("Mods: Widescreen HUD", hux_net_mods_summary(&provider_.table)) << "a gated feature does not count";
  provider_.features[0].enabled = 0;
  // With no counted feature left, and likewise with no provider at all, the line reads "vanilla
  // match".
  EXPECT_EQ("Mods: vanilla match", hux_net_mods_summary(&provider_.table));
  EXPECT_EQ("Mods: vanilla match", hux_net_mods_summary(nullptr));
}

}  // namespace

}  // namespace lobby_plan_test
