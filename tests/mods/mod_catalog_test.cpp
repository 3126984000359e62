// The package catalog: scans of fixture packages folders, which version is
// in use, broken packages beside good ones, the initialisation's failures,
// the built-in package, lookups, labels and shared resource paths, and the
// sweep of unfinished installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "mods/mod_install.h"
#include "mods/mod_runtime.h"
#include "tests/mods/mod_fixtures.h"

namespace mod_catalog_test {

namespace {

using namespace mod_fixtures;

using ModCatalog = ModsFolderTest;

// Turns a package list into "id@version" strings, in the list's own order, so a whole list can be
// checked with one comparison.
std::vector<std::string> ids(const std::vector<const ModPackage*>& list) {
  std::vector<std::string> out;
  for (const ModPackage* p : list) out.push_back(p->id + "@" + p->version);
  return out;
}

// mods_ is only a path here and nothing exists there yet. Init must create the packages folder and
// still load one package: the built-in coverage package. It is engine-owned and targets the same
// game id and digest that init() passed in.
TEST_F(ModCatalog, MissingFolderGivesOnlyTheBuiltInPackage) {
  ASSERT_EQ(init(), "");
  EXPECT_TRUE(fs::is_directory(mods_ / "packages"));
  EXPECT_TRUE(rt_.initialized);
  // The built-in package is listed even though nothing was installed.
  EXPECT_EQ(ids(mod_package_list(&rt_)), std::vector<std::string>{"corvelquin.diagnostics.coverage@1.0.0"});
  const ModPackage& builtin = package(kModCoveragePackageId);
  EXPECT_EQ(builtin.engine_owned, 1);
  EXPECT_EQ(builtin.name, "Developer diagnostics");
  ASSERT_EQ(builtin.targets.size(), 1u);
  EXPECT_EQ(builtin.targets[0].game_id, kGame);
  EXPECT_EQ(builtin.targets[0].rom_sha256, target_sha());
  ASSERT_EQ(builtin.features.size(), 1u);
  EXPECT_EQ(builtin.features[0].id, "capture");
  EXPECT_EQ(builtin.features[0].group, "Developer");

  // Capture off and the package not exposed: hidden from the package list,
  // while its feature is still listed.
  EXPECT_TRUE(mod_visible_packages(&rt_).empty());
  // The feature list is not filtered the way the visible-package list is, so the hidden package's
  // "capture" feature still appears.
  const std::vector<ModFeatureRef> features = mod_feature_list(&rt_);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].feature->id, "capture");
}

// Each odd entry is skipped without an error. 2.0.0 has no manifest. 3.0.0's manifest.toml is a
// folder. linked.pack is a link to a package folder. other.pack/9.0.0 is a link to a version
// folder. demo.pack/4.0.0 has a manifest that is a link to a file. stray.txt is a plain file.
TEST_F(ModCatalog, ScansOnlyRealVersionFoldersWithAManifest) {
  install("demo.pack", "1.9.0", manifest("demo.pack", "1.9.0", feature("main")));
  install("demo.pack", "1.10.0", manifest("demo.pack", "1.10.0", feature("main")));
  install("other.pack", "1.0.0", manifest("other.pack", "1.0.0", feature("main")));
  fs::create_directories(version_folder("demo.pack", "2.0.0"));  // no manifest: not a version
  fs::create_directories(version_folder("demo.pack", "3.0.0") / "manifest.toml");  // a folder of that name
  // The manifest here names linked.pack while its folder is "elsewhere". This is the one load
  // error, and the link at the next step only gives the same files a matching name.
  install("elsewhere", "1.0.0", manifest("linked.pack", "1.0.0", feature("main")));
  fs::create_directory_symlink(mods_ / "packages" / "elsewhere", mods_ / "packages" / "linked.pack");
  fs::create_directory_symlink(version_folder("other.pack", "1.0.0"), version_folder("other.pack", "9.0.0"));
  fs::create_directories(version_folder("demo.pack", "4.0.0"));
  fs::create_symlink(version_folder("other.pack", "1.0.0") / "manifest.toml",
                     version_folder("demo.pack", "4.0.0") / "manifest.toml");
  write_bytes(mods_ / "packages" / "stray.txt", "not a package");
  ASSERT_EQ(init(), "");

  // The built-in package comes first, then the others by id. demo.pack shows 1.10.0 because
  // versions compare part by part as numbers: 10 > 9, where a text comparison would rank "1.9.0"
  // higher.
  EXPECT_EQ(ids(mod_package_list(&rt_)),
            (std::vector<std::string>{"corvelquin.diagnostics.coverage@1.0.0", "demo.pack@1.10.0",
                                      "other.pack@1.0.0"}))
      << "1.10.0 is newer than 1.9.0; links are no folders";
  // Both scanned versions of demo.pack are kept, although the list shows only the one in use.
  EXPECT_EQ(rt_.packages.at("demo.pack").size(), 2u);
  EXPECT_EQ(rt_.packages.at("other.pack").size(), 1u);
  EXPECT_EQ(rt_.packages.count("linked.pack"), 0u);
  EXPECT_EQ(package("demo.pack").install_folder, version_folder("demo.pack", "1.10.0"));
  // The skipped links and folders add nothing here: only the name mismatch is an error.
  ASSERT_EQ(rt_.load_errors.size(), 1u) << "only the folder whose name disagrees with its manifest";
  EXPECT_EQ(rt_.load_errors[0].folder, (mods_ / "packages" / "elsewhere" / "1.0.0").string());
}

// With no saved choice, the newest version is used. A saved choice that is installed (1.9.0) wins.
// A saved choice that is not installed (0.5.0) falls back to the newest, 1.10.0.
TEST_F(ModCatalog, SelectedVersionIsInUseWhileItIsInstalled) {
  install("demo.pack", "1.9.0", manifest("demo.pack", "1.9.0", feature("main")));
  install("demo.pack", "1.10.0", manifest("demo.pack", "1.10.0", feature("main")));
  struct Case {
    const char* state;
    const char* want;
  } cases[] = {
      {"", "1.10.0"},
      {"[[package]]\nid = \"demo.pack\"\nversion = \"1.9.0\"\n", "1.9.0"},
      {"[[package]]\nid = \"demo.pack\"\nversion = \"0.5.0\"\n", "1.10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Each case rewrites state.toml and starts the same rt_ again, so every init must replace what
    // the previous one loaded.
    write_bytes(mods_ / "state.toml", c.state);
    ASSERT_EQ(init(), "");
    EXPECT_EQ(package("demo.pack").version, c.want);
  }
  // The lookup never touches the saved choice of a version that is gone.
  EXPECT_EQ(rt_.package_states.at("demo.pack").version, "0.5.0");
}

// Each entry is a folder whose manifest must be refused: an unknown section, a folder id that
// disagrees with the manifest, a folder version that disagrees, and a package claiming the
// built-in id. good.pack must load regardless.
TEST_F(ModCatalog, ABrokenPackageDoesNotTakeTheOthersDown) {
  install("good.pack", "1.0.0", manifest("good.pack", "1.0.0", feature("main")));
  struct Broken {
    std::string folder_id, folder_version, text, want;
  } broken[] = {
      {"bad.parse", "1.0.0", "format_version = 1\n[[nonsense]]\n", "unsupported manifest section [[nonsense]]"},
      {"bad.id", "1.0.0", manifest("other.id", "1.0.0", feature("main")), "package directory does not match manifest: "},
      {"bad.version", "1.0.0", manifest("bad.version", "1.0.1", feature("main")),
       "package directory does not match manifest: "},
      {kModCoveragePackageId, "2.0.0", manifest(kModCoveragePackageId, "2.0.0", feature("main")),
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
  };
  for (const Broken& b : broken) install(b.folder_id, b.folder_version, b.text);

  // Every refusal must also be printed with its folder and reason, so stderr is kept for the check
  // below.
  testing::internal::CaptureStderr();
  ASSERT_EQ(init(), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(rt_.initialized);
  EXPECT_EQ(ids(mod_package_list(&rt_)),
            (std::vector<std::string>{"corvelquin.diagnostics.coverage@1.0.0", "good.pack@1.0.0"}));
  // Exactly one error per broken folder, and none for good.pack.
  ASSERT_EQ(rt_.load_errors.size(), std::size(broken));
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.folder_id);
    const std::string folder = version_folder(b.folder_id, b.folder_version).string();
    const auto e = std::find_if(rt_.load_errors.begin(), rt_.load_errors.end(),
                                [&](const ModLoadError& x) { return x.folder == folder; });
    ASSERT_NE(e, rt_.load_errors.end());
    // rfind(want, 0) == 0 is a prefix test: the mismatch messages continue with details after
    // "manifest: ".
    EXPECT_EQ(e->message.rfind(b.want, 0), 0u) << e->message;
    EXPECT_NE(log.find("mods: package not loaded: " + folder + ": " + b.want), std::string::npos) << log;
  }
  // The built-in package stays the built-in one.
  EXPECT_EQ(package(kModCoveragePackageId).engine_owned, 1);
}

// The first three cases fail the identity check: an empty game id, a digest in upper-case hex, and
// a 63-character digest. The last two fail on the folder itself, when packages is a file or
// state.toml is a socket.
TEST_F(ModCatalog, InitialisationFailuresLeaveNoMods) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string game, sha, want;
  } cases[] = {
      {"no game id", [] {}, "", target_sha(), "invalid SNES mod target identity"},
      {"upper-case digest", [] {}, kGame, std::string(64, 'A'), "invalid SNES mod target identity"},
      {"short digest", [] {}, kGame, std::string(63, 'a'), "invalid SNES mod target identity"},
      {"packages is a file", [&] { write_bytes(mods_ / "packages", "x"); }, kGame, target_sha(),
       "cannot create mods directory: Not a directory"},
      {"state file cannot be opened",
       [&] {
         // The socket can only be bound once its parent folder exists.
         fs::create_directories(mods_);
         ASSERT_TRUE(make_unopenable_file(mods_ / "state.toml"));
       },
       kGame, target_sha(), "cannot read mod state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no mods folder, so one case's arrangement never reaches the next.
    fs::remove_all(mods_);
    c.arrange();
    // initialized is set beforehand so the check below proves a failed start clears it, rather
    // than leaving it as it was.
    rt_.initialized = true;
    std::string err;
    // The runtime is called directly instead of through init() because the game id and digest vary
    // per case.
    EXPECT_FALSE(mod_runtime_initialize(&rt_, mods_, c.game, c.sha, &err));
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(rt_.last_error, c.want);
    EXPECT_FALSE(rt_.initialized);
  }
}

// A reference is "package/feature". solo gives the bare package name as its label, while duo/b
// gives "Duo (Second)". A reference that does not resolve is returned unchanged as its own label.
TEST_F(ModCatalog, ReferencesAndLabels) {
  install("solo", "1.0.0", manifest("solo", "1.0.0", feature("solo", "", "Solo Feature"), "Solo Pack"));
  install("duo", "1.0.0", manifest("duo", "1.0.0", feature("a", "", "First") + feature("b", "", "Second"), "Duo"));
  ASSERT_EQ(init(), "");
  struct Case {
    const char* reference;
    const char* package;  // null: does not resolve
    const char* label;
  } cases[] = {
      {"solo/solo", "solo", "Solo Pack"},
      {"solo", "solo", "Solo Pack"},  // without "/" the whole text names both
      {"duo/b", "duo", "Duo (Second)"},
      {"duo/c", nullptr, "duo/c"},
      {"missing/a", nullptr, "missing/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const ModFeatureRef ref = mod_find_feature_ref(&rt_, c.reference);
    // A null package in the table means the lookup must fail, leaving both pointers of the result
    // null.
    if (c.package) {
      ASSERT_NE(ref.package, nullptr);
      EXPECT_EQ(ref.package->id, c.package);
    } else {
      EXPECT_EQ(ref.package, nullptr);
      EXPECT_EQ(ref.feature, nullptr);
    }
    EXPECT_EQ(mod_feature_label(&rt_, c.reference), c.label);
  }
}

// Both packages declare a resource with shared_key "music.pack" but under different ids. Only
// b.pack's "songs" has a saved path, yet a.pack's "tracks" must find it through the key, and the
// key must then be stored in shared_resource_paths.
TEST_F(ModCatalog, SharedPathIsFoundThroughAnotherPackageAndRemembered) {
  const std::string shared =
      "[[resource]]\nfeature = \"main\"\nid = \"%ID%\"\nlabel = \"Music\"\nformat = \"directory\"\n"
      "shared_key = \"music.pack\"\n";
  // Fills the %ID% placeholder, whose length is 4, with the resource id.
  auto with_id = [&](const std::string& id) {
    std::string s = shared;
    s.replace(s.find("%ID%"), 4, id);
    return s;
  };
  install("a.pack", "1.0.0", manifest("a.pack", "1.0.0", feature("main") + with_id("tracks")));
  install("b.pack", "1.0.0", manifest("b.pack", "1.0.0", feature("main") + with_id("songs")));
  write_bytes(mods_ / "state.toml",
              "[[resource]]\npackage_id = \"b.pack\"\nfeature_id = \"main\"\nid = \"songs\"\npath = \"/music\"\n");
  ASSERT_EQ(init(), "");
  const ModPackage& a = package("a.pack");
  EXPECT_EQ(mod_resource_selected_path(&rt_, a, "main", a.resources[0]), "/music");
  EXPECT_EQ(rt_.shared_resource_paths.at("music.pack"), "/music");
  // Once the key has a path, that path holds, even an empty one.
  rt_.shared_resource_paths["music.pack"] = "";
  // With the key present but empty, the lookup returns "" rather than searching again and finding
  // b.pack's "/music".
  EXPECT_EQ(mod_resource_selected_path(&rt_, a, "main", a.resources[0]), "");
}

// Two real staging folders, one of them nested, and a staging-named link to a folder holding a
// file that must survive.
TEST_F(ModCatalog, StartUpRemovesUnfinishedInstallsButNotARunningOne) {
  write_bytes(mods_ / ".staging-123" / "manifest.toml", "half");
  write_bytes(mods_ / ".staging-456" / "deep" / "file", "half");
  write_bytes(mods_ / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(mods_ / "elsewhere", mods_ / ".staging-link");
  {
    // Another process installing: its lock keeps every staging folder.
    const ModInstallLock running = mod_install_lock(mods_, /*exclusive=*/false);
    ASSERT_TRUE(running.held);
    ASSERT_EQ(init(), "");
    // While the lock is held, init succeeds but leaves the staging folder in place.
    EXPECT_TRUE(fs::exists(mods_ / ".staging-123"));
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(init(), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(mods_ / ".staging-123"));
  EXPECT_FALSE(fs::exists(mods_ / ".staging-456"));
  EXPECT_TRUE(fs::exists(mods_ / "elsewhere" / "keep"));
  // The sweep removes neither the link nor the file it points to.
  EXPECT_TRUE(fs::is_symlink(mods_ / ".staging-link")) << "a link is not ours to follow or remove";
  EXPECT_NE(log.find("mods: removed an unfinished install: "), std::string::npos);
}

}  // namespace

}  // namespace mod_catalog_test
