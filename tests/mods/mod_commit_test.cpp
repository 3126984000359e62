// The commit: ROM checks, refused plans, repeatable saves, the MSU-1 folder
// handed to the console and the package variants registered.
#include "mods/mod_commit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/chips/msu1/msu1.h"
#include "mods/mod_resolver.h"
#include "tests/mods/mod_fixtures.h"

namespace mod_commit_test {

namespace {

using namespace mod_fixtures;

// Appended after a feature's id and name, it turns the feature on by default.
const std::string kOn = "default_enabled = true\n";

// What the console's MSU-1 unit takes when it is built.
std::string msu1_choice() {
  // Builds the unit afresh, then reports "off" when it is disabled, "rom" when its base comes from
  // the ROM, and otherwise the base folder text.
  msu1_init();
  const Msu1State* s = msu1_state();
  if (!s->msu_enabled) return "off";
  return s->base_from_rom ? "rom" : s->base;
}

class ModCommit : public ModsFolderTest {
 protected:
  // Each test gets a ROM file at rom_ whose bytes match the catalog target.
  void SetUp() override {
    ModsFolderTest::SetUp();
    rom_ = (fs::path(dir_) / "game.sfc").string();
    write_bytes(rom_, target_rom());
  }
  // Clears the MSU-1 override and environment variable that tests set, so they cannot reach the
  // next test.
  void TearDown() override {
    msu1_set_base_override(nullptr);
    unsetenv("CORVELQUIN_MSU1");
    ModsFolderTest::TearDown();
  }
  // Checks that the two failure signals agree: the result is true exactly when err is empty, and
  // last_error repeats err.
  std::string commit(const std::string& rom) {
    std::string err;
    const bool ok = mod_runtime_commit(&rt_, rom, &err);
    EXPECT_EQ(ok, err.empty());
    EXPECT_EQ(rt_.last_error, err);
    return err;
  }
  // Only package variants are kept; builtin entries are skipped, and registry order is preserved.
  std::vector<std::string> package_variants() {
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < recomp_variant_count(); ++i)
      if (!recomp_variant_at(i)->builtin) ids.push_back(recomp_variant_at(i)->id);
    return ids;
  }
  std::string rom_;
};

// rt_ was never started, so even an unreadable ROM path succeeds. No mods folder is made, and the
// MSU-1 override stays as it was.
TEST_F(ModCommit, WithoutARuntimeNothingHappens) {
  rt_.mods_dir = mods_;
  msu1_set_base_override("/mine");
  EXPECT_EQ(commit("/no/such.sfc"), "");
  EXPECT_FALSE(fs::exists(mods_));
  EXPECT_EQ(msu1_choice(), "/mine");
}

// The ROM is checked in four ways. A headered ROM is 512 zero bytes in front of the target's 64
// KiB and passes. "other" is the target plus one byte and fails. A missing file fails with its
// path. An empty path skips the check.
TEST_F(ModCommit, RomIsCheckedAgainstTheTarget) {
  install("demo.pack", "1.0.0", manifest("demo.pack", "1.0.0", feature("main", kOn)));
  install("off.pack", "1.0.0",
          manifest("off.pack", "1.0.0",
                   feature("main") + "[[variant]]\nfeature = \"main\"\nid = \"v1\"\nmodule = \"m\"\n"));
  const std::string headered = (fs::path(dir_) / "headered.smc").string();
  write_bytes(headered, std::string(512, '\0') + target_rom());
  const std::string other = (fs::path(dir_) / "other.sfc").string();
  write_bytes(other, target_rom() + "x");
  ASSERT_EQ(init(), "");

  EXPECT_EQ(commit(""), "") << "no ROM, no check";
  EXPECT_EQ(commit(headered), "") << "a copier header is not part of the dump";
  EXPECT_EQ(commit(other), "The selected ROM does not match this mod catalog target.");
  EXPECT_EQ(commit((fs::path(dir_) / "missing.sfc").string()), "cannot open " + (fs::path(dir_) / "missing.sfc").string());

  // With no mod feature on, another ROM only means no mods for it.
  mod_feature_set_enabled(&rt_, package("demo.pack"), feature_of("demo.pack", "main"), false);
  // off.pack's variant is registered at init even though its feature is not enabled.
  EXPECT_EQ(package_variants(), std::vector<std::string>{"v1"});
  testing::internal::CaptureStderr();
  // With demo.pack's feature off, the same mismatching ROM is accepted with only a log line. The
  // commit then removes the package variants and turns MSU-1 off.
  EXPECT_EQ(commit(other), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("so it plays without mods"), std::string::npos);
  EXPECT_TRUE(package_variants().empty()) << "no package variant for another ROM";
  EXPECT_EQ(msu1_choice(), "off");
}

// A second commit of an unchanged selection must write byte-identical state and register the same
// variant list.
TEST_F(ModCommit, CommittingTwiceGivesTheSameFilesAndVariants) {
  install("demo.pack", "1.0.0",
          manifest("demo.pack", "1.0.0",
                   feature("main", kOn) + "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n" +
                       "[[variant]]\nfeature = \"main\"\nid = \"v1\"\nmodule = \"m\"\n"));
  ASSERT_EQ(init(), "");
  // The option value is set straight in the feature state, so the saved file must carry "speed".
  mod_feature_state(&rt_, package("demo.pack"), "main")->values["speed"] = "true";
  ASSERT_EQ(commit(rom_), "");
  const std::string first = read_text((mods_ / "state.toml").string());
  const std::vector<std::string> variants = package_variants();
  ASSERT_EQ(commit(rom_), "");
  EXPECT_EQ(read_text((mods_ / "state.toml").string()), first);
  EXPECT_EQ(package_variants(), variants);
  EXPECT_EQ(variants, std::vector<std::string>{"v1"});
  EXPECT_NE(first.find("speed = \"true\""), std::string::npos) << first;
}

// The feature requires a feature that no installed package has. A marker diagnostic planted in
// active_plan shows whether the committed plan gets replaced.
TEST_F(ModCommit, RefusedPlanKeepsTheSavedSelection) {
  install("demo.pack", "1.0.0",
          manifest("demo.pack", "1.0.0", feature("main", kOn + "requires = \"ghost/f\"\n")));
  write_bytes(mods_ / "state.toml", "# saved before\n");
  ASSERT_EQ(init(), "");
  rt_.active_plan.diagnostics.push_back(ModDiagnostic{"marker", "", "", "", "", ""});
  // The refusal leaves the saved file untouched, gives the resolved plan one diagnostic, and keeps
  // the marker.
  EXPECT_EQ(commit(rom_), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_EQ(read_text((mods_ / "state.toml").string()), "# saved before\n");
  EXPECT_EQ(rt_.resolved_plan.diagnostics.size(), 1u);
  EXPECT_EQ(rt_.active_plan.diagnostics.size(), 1u) << "the committed plan stays the old one";

  // A state file that cannot be written refuses the commit with its reason.
  mod_feature_set_enabled(&rt_, package("demo.pack"), feature_of("demo.pack", "main"), false);
  fs::remove(mods_ / "state.toml");
  write_bytes(mods_ / "state.toml" / "x", "");
  // With the feature off, the commit gets past the plan check. Because state.toml is now a folder,
  // publishing fails and the system error is appended.
  EXPECT_EQ(commit(rom_), "cannot publish mod state: Is a directory");
}

// Both packages enable an optional MSU-1 pack resource. b.music is installed first, but the chosen
// folder is a.music's, because packages are taken in id order. The folder names contain spaces.
TEST_F(ModCommit, Msu1GetsTheFirstPackOfAnEnabledFeature) {
  const fs::path one = fs::path(dir_) / "msu one", two = fs::path(dir_) / "msu two";
  fs::create_directories(one);
  fs::create_directories(two);
  const std::string pack =
      "[[resource]]\nfeature = \"main\"\nid = \"msu\"\nlabel = \"MSU-1\"\nformat = \"directory\"\nidentity = "
      "\"snes.msu1.pack\"\nrequired = false\n";
  install("b.music", "1.0.0", manifest("b.music", "1.0.0", feature("main", kOn) + pack));
  install("a.music", "1.0.0", manifest("a.music", "1.0.0", feature("main", kOn) + pack));
  ASSERT_EQ(init(), "");
  // The environment switches MSU-1 on. Here the mods' choice overrides it, and it decides only
  // once the override is cleared.
  setenv("CORVELQUIN_MSU1", "1", 1);
  auto set_path = [&](const char* id, const fs::path& p) {
    mod_feature_state(&rt_, package(id), "main")->resource_paths["msu"] = p.string();
  };
  set_path("a.music", one);
  set_path("b.music", two);
  EXPECT_EQ(commit(rom_), "");
  EXPECT_EQ(msu1_choice(), one.string()) << "package-id order: a.music first";

  // Every pack of an enabled feature is checked, also the ones not used
  // (optional ones too, once a folder was chosen).
  set_path("b.music", fs::path(dir_) / "gone");
  // b.music's folder is not the one used, but because it is missing, the commit is still refused.
  EXPECT_EQ(commit(rom_), "Folder not found");

  // No MSU-1 feature on: MSU-1 is off whatever the environment said.
  for (const char* id : {"a.music", "b.music"})
    mod_feature_set_enabled(&rt_, package(id), feature_of(id, "main"), false);
  // With both features off, the commit sets MSU-1 to off despite the environment.
  EXPECT_EQ(commit(rom_), "");
  EXPECT_EQ(msu1_choice(), "off");
  msu1_set_base_override(nullptr);
  EXPECT_EQ(msu1_choice(), "rom") << "without the mods' choice the environment decides";
}

TEST_F(ModCommit, VariantsOfEveryPackageAreRegistered) {
  // 62 one-byte characters plus a two-byte é make 64 bytes.
  const std::string long_name = std::string(62, 'n') + "\xC3\xA9";  // the last character cut would split
  install("demo.pack", "1.0.0",
          manifest("demo.pack", "1.0.0",
                   feature("main") +
                       "[[external_rom]]\nfeature = \"main\"\nid = \"base\"\nlabel = \"Base\"\nsha256 = \"" + target_sha() +
                       "\"\n[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"patches/a.bps\"\ntarget_sha256 = \"" +
                       std::string(64, 'e') +
                       "\"\n[[variant]]\nfeature = \"main\"\nid = \"full\"\ndisplay_name = \"" + long_name +
                       "\"\nmodule = \"mod\"\nselector_group = \"grp\"\nselector_order = 3\nselector_wram = "
                       "\"0x1234=0x56\"\nsource_rom = \"base\"\npatch = \"p\"\nboot_pokes = "
                       "\"0x7E0010=1,0x7E0011=2\"\nboot_entry = 0x008000\n"
                       "[[variant]]\nfeature = \"main\"\nid = \"long\"\nmodule = \"m\"\nsave_namespace = \"" +
                       std::string(64, 's') + "\"\n"));
  // A builtin variant registered before init must keep its place at index 0.
  recomp_variant_add("builtin")->builtin = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(init(), "");
  // A save namespace of 64 characters is refused: that variant is skipped and logged, and the
  // other one still registers.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "mods: variant 'long' of demo.pack not registered: its save namespace is too long"),
            std::string::npos);
  ASSERT_EQ(recomp_variant_count(), 2u);
  EXPECT_EQ(recomp_variant_at(0)->id, std::string("builtin"));
  const VariantRecord* v = recomp_variant_at(1);
  EXPECT_EQ(v->id, std::string("full"));
  // The 64-byte name comes back as its first 62 bytes, dropping the whole two-byte character
  // instead of half of it.
  EXPECT_EQ(v->display_name, std::string(62, 'n')) << "cut before the two-byte character";
  EXPECT_EQ(v->module, std::string("mod"));
  // No save_namespace was given, so it equals the variant id.
  EXPECT_EQ(v->save_namespace, std::string("full"));
  EXPECT_EQ(v->selector_group, std::string("grp"));
  EXPECT_EQ(v->selector_order, 3);
  EXPECT_EQ(v->selector_wram_present, 1);
  // "0x1234=0x56" is split into a WRAM offset and a value.
  EXPECT_EQ(v->selector_wram_offset, 0x1234u);
  EXPECT_EQ(v->selector_wram_value, 0x56);
  EXPECT_EQ(v->package_id, std::string("demo.pack"));
  EXPECT_EQ(v->feature_id, std::string("main"));
  EXPECT_EQ(v->source_rom_id, std::string("base"));
  ASSERT_EQ(v->source_rom_sha256_present, 1);
  // The digest is stored as raw bytes: byte 0 equals the first two hex digits of the target
  // digest.
  EXPECT_EQ(v->source_rom_sha256[0], uint8_t(std::stoi(target_sha().substr(0, 2), nullptr, 16)));
  EXPECT_EQ(v->patch_path, (version_folder("demo.pack", "1.0.0") / "patches/a.bps").string());
  ASSERT_EQ(v->patch_target_sha256_present, 1);
  // 64 'e' digits give 32 bytes of 0xEE, and index 31 is the last of them.
  EXPECT_EQ(v->patch_target_sha256[31], 0xEE);
  ASSERT_EQ(v->poke_count, 2u);
  // "0x7E0010=1,0x7E0011=2" gives two pokes in written order, so index 1 is the second pair.
  EXPECT_EQ(v->boot_pokes[1].address, 0x7E0011u);
  EXPECT_EQ(v->boot_pokes[1].value, 2);
  EXPECT_EQ(v->boot_entry, 0x008000u);
  EXPECT_EQ(v->builtin, 0);
  EXPECT_EQ(v->status, std::string("not yet checked"));
}

}  // namespace

}  // namespace mod_commit_test
