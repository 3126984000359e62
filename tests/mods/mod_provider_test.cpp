// The launcher's provider table against a fixture catalog: every slot's
// records and edits, removals that touch only what the catalog lists, and
// texts cut to their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime_c.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/zip_fixtures.h"

namespace mod_provider_test {

namespace {

using namespace mod_fixtures;

// Reused so a feature starts switched on.
const std::string kOn = "default_enabled = true\n";

// main requires beta.pack/core and has three options: a boolean, a choice with two values, and an
// integer from 0 to 10 in steps of 5. extra is experimental and requires core and side. It has an
// optional "notes" resource and a required directory "music" shared under "shared.music".
std::string alpha(const std::string& version) {
  return manifest(
      "alpha.pack", version,
      feature("main", kOn + "description = \"Does things.\"\nrequires = \"beta.pack/core\"\n", "Main") +
          "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\ndefault = false\n"
          "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
          "[[option.choice]]\nvalue = \"a\"\nlabel = \"Mode A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Mode B\"\n"
          "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = "
          "10\nstep = 5\ndefault = 5\n" +
          feature("extra", "experimental = true\nrequires = \"beta.pack/core,beta.pack/side\"\n", "Extra") +
          "[[resource]]\nfeature = \"extra\"\nid = \"notes\"\nlabel = \"Notes\"\nrequired = false\n"
          "[[resource]]\nfeature = \"extra\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"directory\"\n"
          "shared_key = \"shared.music\"\n",
      "Alpha Pack");
}

// core starts on and side starts off, so requirement tests can watch side being switched on.
std::string beta(const std::string& version) {
  return manifest("beta.pack", version, feature("core", kOn, "Core") + feature("side", "", "Side"), "Beta Pack");
}

// Installs two alpha versions and one beta before starting the runtime. Tests that install more
// call start() again so the runtime picks up the new folders.
class ModProvider : public ModsFolderTest {
 protected:
  void SetUp() override {
    ModsFolderTest::SetUp();
    install("alpha.pack", "1.0.0", alpha("1.0.0"));
    install("alpha.pack", "1.10.0", alpha("1.10.0"));
    install("beta.pack", "2.0.0", beta("2.0.0"));
    start();
  }
  // Initializes the runtime from the mods folder, game id and target ROM hash (1 means success),
  // then fetches the provider table that every test calls through.
  void start() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(mods_.c_str(), kGame, target_sha().c_str()), 1)
        << snes_mod_runtime_last_error_c();
    p_ = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p_, nullptr);
  }
  // Tests take this text before and after a call to show which calls leave the error alone.
  std::string error() const { return p_->provider_error(p_->context); }
  // Fills the record with 0x5A first, so any field the provider did not write shows up as garbage
  // in the checks. For example, links[7].url must come back empty even though link_count is 0.
  ModPackageInfo package_info(int index) {
    ModPackageInfo info;
    std::memset(&info, 0x5A, sizeof info);  // the provider clears what it does not fill
    EXPECT_EQ(p_->provider_package_get(p_->context, index, &info), 1);
    return info;
  }
  // The table has no lookup by id, so this scans every feature index. If the pair is missing it
  // records a failure and returns a zeroed record.
  ModFeatureInfo feature_info(const std::string& package_id, const std::string& feature_id) {
    for (int i = 0; i < p_->provider_feature_count(p_->context); ++i) {
      ModFeatureInfo info;
      std::memset(&info, 0x5A, sizeof info);
      EXPECT_EQ(p_->provider_feature_get(p_->context, i, &info), 1);
      if (package_id == info.package_id && feature_id == info.feature_id) return info;
    }
    ADD_FAILURE() << "no feature " << package_id << "/" << feature_id;
    return ModFeatureInfo{};
  }
  bool on(const char* package_id, const char* feature_id) { return feature_info(package_id, feature_id).enabled != 0; }
  // Zips a lone manifest.toml and writes it as pack.snesmod in the scratch folder. Each call
  // overwrites the same file.
  fs::path archive(const std::string& manifest_text) {
    const Bytes z = build_zip({zip_file("manifest.toml", manifest_text)});
    const fs::path path = fs::path(dir_) / "pack.snesmod";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
    return path;
  }

  const ModLauncherProvider* p_ = nullptr;
};

// Reads the provider struct as an array of pointers: slot 0 is the context, which is null here.
// Slots 1 to 29 are filled except slot 24, and slots 31 to 35 are null.
TEST_F(ModProvider, TableFillsTheSlotsOfASynchronousProvider) {
  EXPECT_EQ(p_->context, nullptr);
  const void* const* slots = reinterpret_cast<const void* const*>(p_);
  for (int slot = 1; slot <= 29; ++slot) {
    const bool filled = slot != 24;
    EXPECT_EQ(slots[slot] != nullptr, filled) << "slot " << slot;
  }
  for (int slot = 31; slot <= 35; ++slot) EXPECT_EQ(slots[slot], nullptr) << "slot " << slot;
  EXPECT_STREQ(p_->archive_extension, ".snesmod");
  EXPECT_STREQ(p_->archive_filter_label, "Corvelquin mod package (.snesmod)");
  EXPECT_EQ(p_->restricted_mode, 0);
  EXPECT_EQ(p_->async_prepare, 0);
}

// The built-in coverage package is left out of the package list but still answers version queries.
// Alpha shows 1.10.0, the newer of its two versions by numeric order.
TEST_F(ModProvider, PackagesAndVersions) {
  ASSERT_EQ(p_->provider_package_count(p_->context), 2) << "the built-in package stays hidden";
  const ModPackageInfo a = package_info(0);
  EXPECT_STREQ(a.id, "alpha.pack");
  EXPECT_STREQ(a.version, "1.10.0");
  EXPECT_STREQ(a.name, "Alpha Pack");
  EXPECT_STREQ(a.author, "Someone");
  EXPECT_STREQ(a.license, "");
  EXPECT_EQ(a.link_count, 0);
  EXPECT_STREQ(a.links[7].url, "");
  EXPECT_STREQ(a.status, "Enabled");
  EXPECT_EQ(a.enabled, 1);
  EXPECT_EQ(a.option_count, 3);
  EXPECT_EQ(a.removable, 1);
  EXPECT_EQ(a.needs_attention, 0);
  ModPackageInfo none;
  EXPECT_EQ(p_->provider_package_get(p_->context, 2, &none), 0);

  EXPECT_EQ(p_->provider_version_count(p_->context, "alpha.pack"), 2);
  EXPECT_EQ(p_->provider_version_count(p_->context, kModCoveragePackageId), 1);
  EXPECT_EQ(p_->provider_version_count(p_->context, "ghost"), 0);
  // Only the selected version with a feature on is in use. A version in use is not removable, and
  // neither is the built-in package.
  struct Case {
    const char* package;
    int index;
    const char* version;
    int in_use, removable;
  } cases[] = {
      {"alpha.pack", 0, "1.0.0", 0, 1},
      {"alpha.pack", 1, "1.10.0", 1, 0},  // in use with a feature on
      {kModCoveragePackageId, 0, "1.0.0", 1, 0},  // never removable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + c.version);
    ModVersionInfo v;
    ASSERT_EQ(p_->provider_version_get(p_->context, c.package, c.index, &v), 1);
    EXPECT_STREQ(v.version, c.version);
    EXPECT_EQ(v.in_use, c.in_use);
    EXPECT_EQ(v.removable, c.removable);
  }
  ModVersionInfo v;
  EXPECT_EQ(p_->provider_version_get(p_->context, "alpha.pack", 2, &v), 0);

  // An unknown version sets the error text, and a successful select clears it.
  EXPECT_EQ(p_->provider_select(p_->context, "alpha.pack", "9.9.9"), 0);
  EXPECT_EQ(error(), "Unknown package version.");
  EXPECT_EQ(p_->provider_select(p_->context, "alpha.pack", "1.0.0"), 1);
  EXPECT_EQ(error(), "");
  EXPECT_STREQ(package_info(0).version, "1.0.0");
}

// Five features: the built-in "capture", two from alpha and two from beta.
TEST_F(ModProvider, FeatureRecords) {
  EXPECT_EQ(p_->provider_feature_count(p_->context), 5) << "the built-in feature counts";
  const ModFeatureInfo capture = feature_info(kModCoveragePackageId, "capture");
  EXPECT_EQ(capture.gated, 1);
  EXPECT_STREQ(capture.status, "Disabled (default)");
  EXPECT_STREQ(capture.group, "Developer");

  const ModFeatureInfo main = feature_info("alpha.pack", "main");
  EXPECT_STREQ(main.package_version, "1.10.0");
  EXPECT_STREQ(main.package_name, "Alpha Pack");
  EXPECT_STREQ(main.name, "Main");
  EXPECT_STREQ(main.author, "Someone");
  // The description is the feature's own text followed by one "Requires <package name> (<feature
  // name>)." per requirement. extra has no text of its own, so only its two requirement sentences
  // remain.
  EXPECT_STREQ(main.description, "Does things. Requires Beta Pack (Core).");
  EXPECT_STREQ(main.group, "General");
  EXPECT_STREQ(main.status, "Enabled");
  EXPECT_EQ(main.enabled, 1);
  EXPECT_EQ(main.option_count, 3);
  EXPECT_EQ(main.gated, 0);
  EXPECT_EQ(main.tag, 0);
  EXPECT_EQ(main.quick_mod, 0);
  EXPECT_EQ(main.forces_vsync_off, 0);
  EXPECT_STREQ(main.source_url, "");

  const ModFeatureInfo extra = feature_info("alpha.pack", "extra");
  EXPECT_STREQ(extra.description, "Requires Beta Pack (Core). Requires Beta Pack (Side).");
  // tag is 1 for extra, which is marked experimental, and 0 for main.
  EXPECT_EQ(extra.tag, 1);
  EXPECT_STREQ(extra.status, "Disabled");
  EXPECT_EQ(extra.option_count, 0);
}

// A 96-byte id arrives whole. The 128-byte name is cut back to 126 bytes so no part of its final
// two-byte character remains. The 600-byte description is cut to 511 bytes.
TEST_F(ModProvider, TextsArriveWholeOrCutAtACharacter) {
  const std::string id(96, 'i');
  const std::string name = std::string(126, 'n') + "\xC3\xA9";  // the cut falls inside the last character
  const std::string description(600, 'd');
  install(id, "1.0.0",
          manifest(id, "1.0.0", feature(std::string(96, 'f'), "description = \"" + description + "\"\n", name), name));
  start();
  const ModFeatureInfo f = feature_info(id, std::string(96, 'f'));
  EXPECT_EQ(std::string(f.package_id), id) << "a 96-byte id is never cut";
  EXPECT_EQ(std::string(f.feature_id), std::string(96, 'f'));
  EXPECT_EQ(std::string(f.package_name), std::string(126, 'n'));
  EXPECT_EQ(std::string(f.name), std::string(126, 'n'));
  EXPECT_EQ(std::string(f.description), std::string(511, 'd'));
  // The long package comes third in the list, after alpha.pack and beta.pack.
  EXPECT_STREQ(package_info(2).id, id.c_str());
}

// Turning off a requirement switches off the features that need it, and turning a feature on
// switches on its requirements. Enabling a whole package turns on all of its features and their
// requirements. That leaves extra needing its music folder, so the package shows "Needs
// attention". Disabling the package turns all of them off and shows "Installed".
TEST_F(ModProvider, SwitchingFeaturesFollowsRequirements) {
  EXPECT_TRUE(on("alpha.pack", "main"));
  ASSERT_EQ(p_->provider_feature_enable(p_->context, "beta.pack", "core", 0), 1);
  EXPECT_FALSE(on("alpha.pack", "main")) << "pruned with its requirement";
  ASSERT_EQ(p_->provider_feature_enable(p_->context, "alpha.pack", "main", 1), 1);
  EXPECT_TRUE(on("beta.pack", "core")) << "switched on as a requirement";

  ASSERT_EQ(p_->provider_enable(p_->context, "alpha.pack", 1), 1);
  EXPECT_TRUE(on("alpha.pack", "extra"));
  EXPECT_TRUE(on("beta.pack", "side"));
  EXPECT_STREQ(package_info(0).status, "Needs attention") << "extra needs its music folder";
  ASSERT_EQ(p_->provider_enable(p_->context, "alpha.pack", 0), 1);
  EXPECT_FALSE(on("alpha.pack", "main"));
  EXPECT_FALSE(on("alpha.pack", "extra"));
  EXPECT_STREQ(package_info(0).status, "Installed");

  p_->provider_select(p_->context, "alpha.pack", "nothing");  // leaves an error behind
  const std::string before = error();
  EXPECT_EQ(p_->provider_enable(p_->context, "ghost", 1), 0);
  EXPECT_EQ(p_->provider_feature_enable(p_->context, "alpha.pack", "ghost", 1), 0);
  // Unknown package and feature ids return 0 without overwriting the earlier error text.
  EXPECT_EQ(error(), before) << "unknown packages and features leave no text";
}

// Type codes here are 0 for boolean, 1 for choice and 2 for integer. Boolean and choice options
// report a range of 0 to 1 with step 1, and value equals default before any edit.
TEST_F(ModProvider, OptionsAndChoices) {
  struct Want {
    const char* id;
    const char* value;
    int type;
    int64_t min, max, step;
    int choices;
  } wants[] = {{"fast", "false", 0, 0, 1, 1, 0}, {"mode", "b", 1, 0, 1, 1, 2}, {"level", "5", 2, 0, 10, 5, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(wants[i].id);
    ModOptionInfo o;
    ASSERT_EQ(p_->provider_feature_option_get(p_->context, "alpha.pack", "main", i, &o), 1);
    EXPECT_STREQ(o.id, wants[i].id);
    EXPECT_STREQ(o.value, wants[i].value);
    EXPECT_STREQ(o.default_value, wants[i].value);
    EXPECT_EQ(o.type, wants[i].type);
    EXPECT_EQ(o.min, wants[i].min);
    EXPECT_EQ(o.max, wants[i].max);
    EXPECT_EQ(o.step, wants[i].step);
    EXPECT_EQ(o.choice_count, wants[i].choices);
    EXPECT_EQ(o.locked, 0);
  }
  ModOptionInfo o;
  EXPECT_EQ(p_->provider_feature_option_get(p_->context, "alpha.pack", "main", 3, &o), 0);
  // Index 3 is past main's three options, and extra has none.
  EXPECT_EQ(p_->provider_feature_option_get(p_->context, "alpha.pack", "extra", 0, &o), 0);
  ModChoiceInfo c;
  ASSERT_EQ(p_->provider_feature_choice_get(p_->context, "alpha.pack", "main", "mode", 0, &c), 1);
  EXPECT_STREQ(c.value, "a");
  EXPECT_STREQ(c.label, "Mode A");
  EXPECT_EQ(p_->provider_feature_choice_get(p_->context, "alpha.pack", "main", "mode", 2, &c), 0);
  // The package-level getters return 0. Options are only read and set through a feature.
  EXPECT_EQ(p_->provider_option_get(p_->context, "alpha.pack", 0, &o), 0);
  EXPECT_EQ(p_->provider_choice_get(p_->context, "alpha.pack", "mode", 0, &c), 0);

  struct Set {
    const char* option;
    const char* value;
    int result;
    const char* error;
  } sets[] = {
      {"fast", "maybe", 0, "Fast must be true or false"},
      {"fast", "true", 1, ""},
      {"mode", "c", 0, "Mode has an unknown choice"},
      {"level", "3", 0, "Level is outside its allowed range"},
      {"level", "10", 1, ""},
  };
  // A refused value leaves the validator's message, and an accepted one clears the text.
  // Afterwards fast reads "true" while its default is still "false".
  for (const Set& s : sets) {
    SCOPED_TRACE(std::string(s.option) + "=" + s.value);
    EXPECT_EQ(p_->provider_feature_set_option(p_->context, "alpha.pack", "main", s.option, s.value), s.result);
    EXPECT_EQ(error(), s.error);
  }
  ASSERT_EQ(p_->provider_feature_option_get(p_->context, "alpha.pack", "main", 0, &o), 1);
  EXPECT_STREQ(o.value, "true");
  EXPECT_STREQ(o.default_value, "false");
  // An unknown option id returns 0 and clears the error text.
  EXPECT_EQ(p_->provider_feature_set_option(p_->context, "alpha.pack", "main", "ghost", "1"), 0);
  EXPECT_EQ(error(), "") << "an unknown option leaves no text";
  EXPECT_EQ(p_->provider_set_option(p_->context, "alpha.pack", "fast", "true"), 0);
  EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");
}

// Enabling extra raises one severity-2 diagnostic for its unset required music folder, and commit
// refuses while it stands. notes is optional, so an empty path still counts as satisfied and shows
// "Not selected".
TEST_F(ModProvider, DiagnosticsAndResources) {
  ASSERT_EQ(p_->provider_feature_enable(p_->context, "alpha.pack", "extra", 1), 1);
  ASSERT_EQ(p_->provider_diagnostic_count(p_->context, "alpha.pack", "extra"), 1);
  EXPECT_EQ(p_->provider_diagnostic_count(p_->context, "alpha.pack", "main"), 0);
  ModDiagnosticInfo d;
  ASSERT_EQ(p_->provider_diagnostic_get(p_->context, "alpha.pack", "extra", 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  EXPECT_STREQ(d.resource, "resource:music");
  EXPECT_STREQ(d.message, "Required: select a folder");
  EXPECT_STREQ(d.related_package, "");
  EXPECT_EQ(p_->provider_diagnostic_get(p_->context, "alpha.pack", "extra", 1, &d), 0);
  const ModFeatureInfo extra = feature_info("alpha.pack", "extra");
  EXPECT_STREQ(extra.status, "Needs attention");
  EXPECT_EQ(extra.needs_attention, 1);
  EXPECT_EQ(p_->provider_commit(p_->context, nullptr), 0);
  EXPECT_EQ(error(), "Resolve the highlighted mod conflicts before Play.");

  EXPECT_EQ(p_->provider_feature_resource_count(p_->context, "alpha.pack", "extra"), 2);
  EXPECT_EQ(p_->provider_feature_resource_count(p_->context, "alpha.pack", "ghost"), 0);
  ASSERT_EQ(p_->provider_feature_resource_set_path(p_->context, "alpha.pack", "extra", "notes", ""), 1);
  ModResourceInfo r;
  ASSERT_EQ(p_->provider_feature_resource_get(p_->context, "alpha.pack", "extra", 0, &r), 1);
  EXPECT_STREQ(r.id, "notes");
  EXPECT_STREQ(r.status, "Not selected");
  EXPECT_EQ(r.satisfied, 1);
  EXPECT_EQ(r.required, 0);
  EXPECT_STREQ(r.file_patterns, "*");
  EXPECT_STREQ(r.file_description, "Owner resource");

  const fs::path music = fs::path(dir_) / "music";
  fs::create_directories(music);
  // Setting the music path also stores it under the shared key. That clears the diagnostic, so the
  // resource shows "Selected".
  ASSERT_EQ(p_->provider_feature_resource_set_path(p_->context, "alpha.pack", "extra", "music", music.c_str()), 1);
  EXPECT_EQ(mod_runtime()->shared_resource_paths.at("shared.music"), music.string()) << "kept under its shared key";
  ASSERT_EQ(p_->provider_feature_resource_get(p_->context, "alpha.pack", "extra", 1, &r), 1);
  EXPECT_STREQ(r.path, music.c_str());
  EXPECT_STREQ(r.status, "Selected");
  EXPECT_STREQ(r.kind, "directory");
  EXPECT_EQ(r.satisfied, 1);
  EXPECT_EQ(p_->provider_diagnostic_count(p_->context, "alpha.pack", "extra"), 0);

  // With every diagnostic clear, commit takes a ROM built from target_rom() and writes state.toml
  // into the mods folder.
  const std::string rom = (fs::path(dir_) / "game.sfc").string();
  write_bytes(rom, target_rom());
  EXPECT_EQ(p_->provider_commit(p_->context, rom.c_str()), 1) << error();
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(fs::exists(mods_ / "state.toml"));
}

// Installing an archive selects the version it brings, and beta now has two versions. Installing
// the same id and version again is refused with a message naming both.
TEST_F(ModProvider, InstallSelectsTheNewVersion) {
  ASSERT_EQ(p_->provider_install(p_->context, archive(beta("10.0.0")).c_str()), 1) << error();
  EXPECT_STREQ(package_info(1).version, "10.0.0") << "selected although \"2.0.0\" sorts higher";
  EXPECT_EQ(p_->provider_version_count(p_->context, "beta.pack"), 2);
  EXPECT_EQ(p_->provider_install(p_->context, archive(beta("10.0.0")).c_str()), 0);
  EXPECT_EQ(error(), "beta.pack 10.0.0 is already installed");
}

// Some entries are swapped for links after the runtime has listed them. Removal must then refuse
// paths that climb out, unknown versions, the empty id, a version folder that became a link, and
// an id folder that became a link. The file outside and the linked targets must survive.
TEST_F(ModProvider, RemovalTouchesOnlyVersionsTheCatalogLists) {
  const fs::path outside = fs::path(dir_) / "outside";
  write_bytes(outside / "precious", "keep");
  install("gamma.pack", "1.0.0", manifest("gamma.pack", "1.0.0", feature("g")));
  install("gamma.pack", "2.0.0", manifest("gamma.pack", "2.0.0", feature("g")));
  install("delta.pack", "1.0.0", manifest("delta.pack", "1.0.0", feature("d")));
  start();
  // Once listed, a version folder swapped for a link, and an id folder
  // swapped for a link.
  fs::remove_all(version_folder("gamma.pack", "1.0.0"));
  fs::create_directory_symlink(outside, version_folder("gamma.pack", "1.0.0"));
  const fs::path delta_real = fs::path(dir_) / "delta-real";
  fs::rename(mods_ / "packages" / "delta.pack", delta_real);
  fs::create_directory_symlink(delta_real, mods_ / "packages" / "delta.pack");

  ASSERT_EQ(p_->provider_select(p_->context, "beta.pack", "2.0.0"), 1);
  struct Case {
    const char* package;
    const char* version;
  } refused[] = {
      {"..", ".."}, {"beta.pack", ".."}, {"beta.pack", "../../.."}, {"beta.pack", "9.9.9"},
      {"gamma.pack", "1.0.0"}, {"delta.pack", "1.0.0"}, {"", ""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.package) + " " + c.version);
    EXPECT_EQ(p_->provider_remove(p_->context, c.package, c.version), 0);
    EXPECT_EQ(error(), "Cannot remove package version.");
  }
  EXPECT_EQ(read_text((outside / "precious").string()), "keep");
  EXPECT_TRUE(fs::exists(delta_real / "1.0.0" / "manifest.toml"));
  EXPECT_TRUE(fs::exists(version_folder("beta.pack", "2.0.0") / "manifest.toml"));

  // The built-in package: refused without a word.
  p_->provider_select(p_->context, "beta.pack", "nothing");
  // The built-in package is refused, and the error text is still the one the failed select left.
  EXPECT_EQ(p_->provider_remove(p_->context, kModCoveragePackageId, "1.0.0"), 0);
  EXPECT_EQ(error(), "Unknown package version.");

  // The version in use while a feature of it is on, then after switching the package off.
  EXPECT_EQ(p_->provider_remove(p_->context, "beta.pack", "2.0.0"), 0);
  EXPECT_EQ(error(), "Disable this package's features before removing it.");
  ASSERT_EQ(p_->provider_enable(p_->context, "beta.pack", 0), 1);
  EXPECT_EQ(p_->provider_remove(p_->context, "beta.pack", "2.0.0"), 1) << error();
  EXPECT_FALSE(fs::exists(version_folder("beta.pack", "2.0.0")));
  EXPECT_EQ(p_->provider_version_count(p_->context, "beta.pack"), 0);

  // A version not in use needs no disabling; the package falls back to what is left.
  ASSERT_EQ(p_->provider_select(p_->context, "alpha.pack", "1.10.0"), 1);
  EXPECT_EQ(p_->provider_remove(p_->context, "alpha.pack", "1.0.0"), 1) << error();
  EXPECT_FALSE(fs::exists(version_folder("alpha.pack", "1.0.0")));
  EXPECT_TRUE(fs::exists(version_folder("alpha.pack", "1.10.0")));
}

// A manifest that fails to parse becomes one severity-2 load error. Its resource is the version
// folder and its message is the parser's text. The two good packages still load.
TEST_F(ModProvider, PackagesThatDidNotLoadAreListed) {
  install("broken.pack", "1.0.0", "format_version = 1\nthis is not toml\n");
  testing::internal::CaptureStderr();
  start();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(p_->load_error_count(p_->context), 1);
  ModDiagnosticInfo d;
  ASSERT_EQ(p_->load_error_get(p_->context, 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  EXPECT_EQ(std::string(d.resource), version_folder("broken.pack", "1.0.0").string());
  EXPECT_STREQ(d.message, "invalid manifest line 2");
  EXPECT_EQ(p_->load_error_get(p_->context, 1, &d), 0);
  EXPECT_EQ(p_->provider_package_count(p_->context), 2) << "the others load";
}

// Leaves an error behind first, so the final check shows that null arguments and out-of-range
// indexes return 0 without touching the error text.
TEST_F(ModProvider, MissingArgumentsGiveZeroAndLeaveTheErrorAlone) {
  p_->provider_select(p_->context, "alpha.pack", "nothing");
  const std::string before = error();
  ModPackageInfo pi;
  ModVersionInfo vi;
  ModFeatureInfo fi;
  ModOptionInfo oi;
  ModChoiceInfo ci;
  ModDiagnosticInfo di;
  ModResourceInfo ri;
  void* x = p_->context;
  const int results[] = {
      p_->provider_package_get(x, -1, &pi),
      p_->provider_package_get(x, 0, nullptr),
      p_->provider_version_count(x, nullptr),
      p_->provider_version_get(x, "alpha.pack", -1, &vi),
      p_->provider_install(x, nullptr),
      p_->provider_remove(x, nullptr, "1.0.0"),
      p_->provider_remove(x, "alpha.pack", nullptr),
      p_->provider_enable(x, nullptr, 1),
      p_->provider_select(x, nullptr, "1.0.0"),
      p_->provider_feature_get(x, -1, &fi),
      p_->provider_feature_get(x, 99, &fi),
      p_->provider_feature_option_get(x, "alpha.pack", nullptr, 0, &oi),
      p_->provider_feature_choice_get(x, "alpha.pack", "main", nullptr, 0, &ci),
      p_->provider_feature_enable(x, nullptr, "main", 1),
      p_->provider_feature_set_option(x, "alpha.pack", "main", "fast", nullptr),
      p_->provider_diagnostic_count(x, "alpha.pack", nullptr),
      p_->provider_diagnostic_get(x, "alpha.pack", "main", -1, &di),
      p_->provider_feature_resource_count(x, nullptr, "extra"),
      p_->provider_feature_resource_get(x, "alpha.pack", "extra", 0, nullptr),
      p_->provider_feature_resource_set_path(x, "alpha.pack", "extra", "notes", nullptr),
      p_->load_error_get(x, -1, &di),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], 0) << "call " << i;
  EXPECT_EQ(error(), before);
  (void)ri;
}

}  // namespace

}  // namespace mod_provider_test
