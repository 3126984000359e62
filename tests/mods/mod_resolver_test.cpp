// The feature resolver: the diagnostics of a resolve (requirements, targets,
// resources, trusted plugins), switching features on and off with their
// requirements, rivals and pruning, and the status of resource paths with
// the ROM check and its cache.
#include "mods/mod_resolver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "base/rom_identity.h"
#include "tests/mods/mod_fixtures.h"

namespace mod_resolver_test {

namespace {

using namespace mod_fixtures;

using ModResolver = ModsFolderTest;

// Empty functions that exist only to be distinct function pointers the trusted plugin table can
// map plugin ids to.
void plugin_a() {}
void plugin_b() {}

// Trusted plugins compiled in for one test.
struct TrustedPlugins {
  // Replaces the whole process-wide trusted plugin table with exactly the pairs given, so a test
  // sees only the plugins it lists and nothing registered by an earlier test.
  explicit TrustedPlugins(std::initializer_list<std::pair<const std::string, void (*)(void)>> plugins) {
    mod_trusted_plugins() = plugins;
  }
  // The table outlives the test, so clearing it on scope exit is what keeps these entries from
  // reaching later tests.
  ~TrustedPlugins() { mod_trusted_plugins().clear(); }
};

using Diag = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

// Flattens each diagnostic into a comparable tuple while keeping the plan's order, so one
// EXPECT_EQ checks both the contents and the sequence of the diagnostics.
std::vector<Diag> diagnostics(const ModPlan& plan) {
  std::vector<Diag> out;
  for (const ModDiagnostic& d : plan.diagnostics)
    out.emplace_back(d.package_id, d.feature_id, d.related_package_id, d.related_feature_id, d.code, d.message);
  return out;
}

// Manifest line that makes a feature on by default; it is prepended to other keys such as
// requires.
const std::string kOn = "default_enabled = true\n";

// Builds a [[resource]] table bound to one feature, appending extra verbatim; with an empty extra
// the cases below show the resource counts as a required file.
std::string resource(const std::string& feature, const std::string& id, const std::string& extra) {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"R\"\n" + extra;
}

// Builds a [[plugin]] table that makes the named feature claim a trusted plugin id.
std::string plugin(const std::string& feature, const std::string& id) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

// Each case starts from an empty mods folder, installs its packages, resolves, and compares three
// things: the full diagnostic list, plan.ok (expected true exactly when no diagnostics are wanted)
// and the resolved plugin claims.
TEST_F(ModResolver, DiagnosticsNameTheFeatureAndWhatIsWrong) {
  // A 64-character hash of 'd's, given as one package's target so that package targets a ROM other
  // than the selected one; its case shows the target diagnostic alone is reported, hiding the
  // missing requirement, the unselected resource and the unknown plugin.
  const std::string other_sha(64, 'd');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> packages;  // id, manifest (version 1.0.0)
    std::vector<Diag> want;
    std::vector<std::string> want_plugins;  // "plugin=package/feature"
  } cases[] = {
      {"a requirement that is turned off",
       {{"a.pack", manifest("a.pack", "1.0.0", feature("main", kOn + "requires = \"b.pack/x\"\n"))},
        {"b.pack", manifest("b.pack", "1.0.0", feature("x") + feature("y"), "B Pack")}},
       {{"a.pack", "main", "b.pack", "x", "requires:b.pack/x", "Requires B Pack (Feature x), which is turned off."}},
       {}},
      {"a requirement that is not installed",
       {{"a.pack", manifest("a.pack", "1.0.0", feature("main", kOn + "requires = \"ghost/f,a.pack/main\"\n"))}},
       {{"a.pack", "main", "", "", "requires:ghost/f", "Requires ghost/f, which is not installed."}},
       {}},
      {"another ROM's package says only that",
       {{"a.pack", manifest("a.pack", "1.0.0",
                            feature("main", kOn + "requires = \"ghost/f\"\n") + resource("main", "rom", "") +
                                plugin("main", "fx.none"),
                            "Pack", other_sha)}},
       {{"a.pack", "main", "", "", "target:fablewick-usa", "This feature does not support the selected stock ROM."}},
       {}},
      {"required resources without a path; optional ones are not checked",
       {{"a.pack", manifest("a.pack", "1.0.0",
                            feature("main", kOn) + resource("main", "rom", "") +
                                resource("main", "music", "format = \"directory\"\n") +
                                resource("main", "extra", "required = false\n"))}},
       {{"a.pack", "main", "", "", "resource:rom", "Required: select a file"},
        {"a.pack", "main", "", "", "resource:music", "Required: select a folder"}},
       {}},
      {"a trusted plugin the executable does not have",
       {{"a.pack", manifest("a.pack", "1.0.0", feature("main", kOn) + plugin("main", "fx.unknown"))}},
       {{"a.pack", "main", "", "", "plugin:fx.unknown", "The executable does not provide this trusted plugin."}},
       {}},
      {"two enabled features claim one plugin; claims come in plugin-id order",
       {{"a.pack", manifest("a.pack", "1.0.0", feature("main", kOn) + plugin("main", "fx.shared"))},
        {"b.pack", manifest("b.pack", "1.0.0",
                            feature("other", kOn) + plugin("other", "fx.shared") + plugin("other", "fx.alpha"))}},
       {{"b.pack", "other", "a.pack", "main", "plugin:fx.shared", "Two enabled features claim the same trusted plugin."},
        {"a.pack", "main", "b.pack", "other", "plugin:fx.shared", "Two enabled features claim the same trusted plugin."}},
       {"fx.alpha=b.pack/other", "fx.shared=a.pack/main"}},
      {"features that are off are not checked",
       {{"a.pack", manifest("a.pack", "1.0.0", feature("main", "requires = \"ghost/f\"\n") + resource("main", "r", ""))}},
       {},
       {}},
  };
  // Registers fx.shared and fx.alpha for all cases; fx.unknown is left out so that its case
  // reports a plugin the executable lacks.
  const TrustedPlugins trusted{{"fx.shared", plugin_a}, {"fx.alpha", plugin_b}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the mods folder between cases keeps an earlier case's packages out of the next
    // resolve.
    fs::remove_all(mods_);
    for (const auto& [id, text] : c.packages) install(id, "1.0.0", text);
    // An ASSERT here stops the whole test, since a failed init would make every later comparison
    // meaningless.
    ASSERT_EQ(init(), "");
    const ModPlan plan = mod_resolve(&rt_);
    EXPECT_EQ(diagnostics(plan), c.want);
    EXPECT_EQ(plan.ok, c.want.empty());
    std::vector<std::string> claims;
    // Claims render as plugin=package/feature and come out in plugin-id order; in the clash case
    // fx.shared still resolves to a.pack/main while the clash is reported once from each side.
    for (const ModResolvedPlugin& p : plan.plugins) claims.push_back(p.plugin_id + "=" + p.package_id + "/" + p.feature_id);
    EXPECT_EQ(claims, c.want_plugins);
  }
}

// Builds a chain f0 requires f1, f1 requires f2, up to f19; enabling f0 with its requirements
// turns on f0 through f17 and leaves f18 and f19 off, so seventeen requirement links are followed
// from the start.
TEST_F(ModResolver, RequirementsAreFollowedSeventeenDeep) {
  std::string body;
  for (int i = 0; i < 20; ++i)
    body += feature("f" + std::to_string(i), i < 19 ? "requires = \"chain/f" + std::to_string(i + 1) + "\"\n" : "");
  install("chain", "1.0.0", manifest("chain", "1.0.0", body));
  ASSERT_EQ(init(), "");
  mod_feature_enable_with_requirements(&rt_, package("chain"), feature_of("chain", "f0"), 0);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(mod_feature_enabled(&rt_, package("chain"), feature_of("chain", "f" + std::to_string(i))), i <= 17) << i;
}

// Enabling a feature switches off any enabled feature claiming the same plugin, whether it sits in
// another package or the same one; features that claim no plugin are left alone.
TEST_F(ModResolver, SwitchingOnTurnsPluginRivalsOff) {
  install("a.pack", "1.0.0", manifest("a.pack", "1.0.0", feature("main") + plugin("main", "fx")));
  install("b.pack", "1.0.0",
          manifest("b.pack", "1.0.0",
                   feature("rival") + plugin("rival", "fx") + feature("sibling") + plugin("sibling", "fx") +
                       feature("free", kOn)));
  ASSERT_EQ(init(), "");
  auto on = [&](const char* p, const char* f) { return mod_feature_enabled(&rt_, package(p), feature_of(p, f)); };
  mod_feature_enable_with_requirements(&rt_, package("a.pack"), feature_of("a.pack", "main"), 0);
  EXPECT_TRUE(on("a.pack", "main"));
  mod_feature_enable_with_requirements(&rt_, package("b.pack"), feature_of("b.pack", "rival"), 0);
  // a.pack/main claims fx like b.pack/rival, so turning rival on turns main off.
  EXPECT_FALSE(on("a.pack", "main"));
  EXPECT_TRUE(on("b.pack", "rival"));
  mod_feature_enable_with_requirements(&rt_, package("b.pack"), feature_of("b.pack", "sibling"), 0);
  EXPECT_FALSE(on("b.pack", "rival")) << "features of one package are rivals too";
  // free claims no plugin, so it survives both switches.
  EXPECT_TRUE(on("b.pack", "free"));
}

// Turning a base off and pruning disables its dependents transitively across packages: b.pack/mid
// requires a.pack/base and c.pack/top requires b.pack/mid, so both go off.
TEST_F(ModResolver, PruningFollowsRequirementsThroughPackages) {
  install("a.pack", "1.0.0", manifest("a.pack", "1.0.0", feature("base", kOn)));
  install("b.pack", "1.0.0", manifest("b.pack", "1.0.0", feature("mid", kOn + "requires = \"a.pack/base\"\n")));
  install("c.pack", "1.0.0",
          manifest("c.pack", "1.0.0",
                   feature("top", kOn + "requires = \"b.pack/mid\"\n") +
                       feature("lonely", kOn + "requires = \"ghost/f\"\n")));
  ASSERT_EQ(init(), "");
  mod_feature_set_enabled(&rt_, package("a.pack"), feature_of("a.pack", "base"), false);
  // The prune runs after the change and is the step whose effect on dependents is checked below.
  mod_feature_prune(&rt_);
  EXPECT_FALSE(mod_feature_enabled(&rt_, package("b.pack"), feature_of("b.pack", "mid")));
  EXPECT_FALSE(mod_feature_enabled(&rt_, package("c.pack"), feature_of("c.pack", "top")));
  EXPECT_TRUE(mod_feature_enabled(&rt_, package("c.pack"), feature_of("c.pack", "lonely")))
      << "a requirement that is not installed never prunes";
  // Only the missing requirement is reported afterwards: a requirement that is not installed is
  // diagnosed but leaves its feature enabled, unlike one that is turned off.
  const std::vector<Diag> want = {{"c.pack", "lonely", "", "", "requires:ghost/f", "Requires ghost/f, which is not installed."}};
  EXPECT_EQ(diagnostics(mod_resolve(&rt_)), want);
}

// A feature follows its manifest default for as long as enabled_set is 0, meaning no choice has
// been recorded for it.
TEST_F(ModResolver, TheDefaultDecidesUntilThePlayerChooses) {
  install("a.pack", "1.0.0", manifest("a.pack", "1.0.0", feature("main", kOn)));
  ASSERT_EQ(init(), "");
  EXPECT_TRUE(mod_feature_enabled(&rt_, package("a.pack"), feature_of("a.pack", "main")));
  EXPECT_EQ(rt_.package_states.at("a.pack").features.at("main").enabled_set, 0);

  // A package update that changes the default applies while nothing was chosen.
  install("a.pack", "1.0.0", manifest("a.pack", "1.0.0", feature("main")));
  // Re-running init after the reinstall picks up the new default of off, because no choice was
  // stored.
  ASSERT_EQ(init(), "");
  EXPECT_FALSE(mod_feature_enabled(&rt_, package("a.pack"), feature_of("a.pack", "main")));
  // A choice the player saved holds over the default.
  write_bytes(mods_ / "state.toml", "[[feature]]\npackage_id = \"a.pack\"\nid = \"main\"\nenabled = true\n");
  // With enabled = true saved in state.toml the feature is on, even though the manifest default is
  // now off.
  ASSERT_EQ(init(), "");
  EXPECT_TRUE(mod_feature_enabled(&rt_, package("a.pack"), feature_of("a.pack", "main")));
}

// Each case builds a resource from only format, required, size and SHA-1 and checks both the
// boolean verdict and the status text for one path.
TEST_F(ModResolver, ResourcePathStatus) {
  const fs::path root(dir_);
  write_bytes(root / "ten.bin", "0123456789");
  fs::create_directories(root / "folder");
  // Links to a valid file and folder; the cases show a link is reported as not found even when its
  // target would qualify.
  fs::create_symlink(root / "ten.bin", root / "link.bin");
  fs::create_directory_symlink(root / "folder", root / "link.dir");
  struct Case {
    const char* what;
    std::string format;
    bool required;
    int64_t size;
    std::string sha1;
    std::string path;
    bool want_ok;
    const char* want_status;
  } cases[] = {
      {"optional, none chosen", "", false, 0, "", "", true, "Not selected"},
      {"required file, none chosen", "", true, 0, "", "", false, "Required: select a file"},
      {"required folder, none chosen", "folder", true, 0, "", "", false, "Required: select a folder"},
      {"a file", "", true, 0, "", (root / "ten.bin").string(), true, "Selected"},
      {"a file with a SHA-1", "", true, 0, std::string(40, 'a'), (root / "ten.bin").string(), true,
       "Selected; identity verified at launch"},
      {"a file of the right size", "", true, 10, "", (root / "ten.bin").string(), true, "Selected"},
      {"a file of another size", "", true, 11, "", (root / "ten.bin").string(), false, "File size does not match"},
      {"a missing file", "", false, 0, "", (root / "nothing").string(), false, "File not found"},
      {"a folder given as a file", "", true, 0, "", (root / "folder").string(), false, "File not found"},
      {"a link to a file", "", true, 0, "", (root / "link.bin").string(), false, "File not found"},
      {"a folder", "directory", true, 0, "", (root / "folder").string(), true, "Selected"},
      {"a file given as a folder", "folder", true, 0, "", (root / "ten.bin").string(), false, "Folder not found"},
      {"a link to a folder", "directory", true, 0, "", (root / "link.dir").string(), false, "Folder not found"},
  };
  // Size 0 means no size check, and a 40-character SHA-1 defers identity to launch rather than
  // hashing here; both "folder" and "directory" ask for a folder, and an optional resource passes
  // only when no path is chosen, as a missing path still fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModResource r;
    r.format = c.format;
    r.required = c.required ? 1 : 0;
    r.size = c.size;
    r.normalized_sha1 = c.sha1;
    // Seeded with a non-empty value so each case proves the status is overwritten rather than left
    // as it was.
    std::string status = "stale";
    EXPECT_EQ(mod_resource_status(r, c.path, &status), c.want_ok);
    EXPECT_EQ(status, c.want_status);
    // A null status pointer must give the same verdict, so callers may ask only whether the
    // resource is usable.
    EXPECT_EQ(mod_resource_status(r, c.path, nullptr), c.want_ok);
  }
}

// The ROM verdict is cached per file, but the cache must notice new contents even when the size
// and write time match the old file.
TEST_F(ModResolver, RomCheckVerifiesOncePerFileVersion) {
  const fs::path rom = fs::path(dir_) / "game.smc";
  ModResource r;
  r.normalized_sha256 = target_sha();
  std::string status;

  // A copier header in front of the right dump.
  write_bytes(rom, std::string(512, '\xAA') + target_rom());
  EXPECT_TRUE(mod_resource_status(r, rom.string(), &status));
  EXPECT_EQ(status, "ROM verified");

  // Replaced in place by another dump whose write time is put back (cp -p):
  // hashed again all the same.
  struct stat before;
  // Saves the access and modify times so they can be restored after the rewrite.
  ASSERT_EQ(stat(rom.c_str(), &before), 0);
  std::string other = target_rom();
  // Flipping one bit at offset 100 yields a different dump of the same length.
  other[100] ^= 1;
  write_bytes(rom, std::string(512, '\xAA') + other);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Restoring both saved times makes the rewritten file look untouched by size and time; the check
  // below must still report the new contents instead of the cached verdict.
  ASSERT_EQ(utimensat(AT_FDCWD, rom.c_str(), times, 0), 0);
  EXPECT_FALSE(mod_resource_status(r, rom.string(), &status));
  EXPECT_EQ(status.rfind("Not a known dump", 0), 0u) << status;
  // The unknown-dump message names the SHA-256 that was expected.
  EXPECT_NE(status.find(target_sha()), std::string::npos) << status;

  // A new list of known dumps words the verdict again.
  const std::string other_sha = sha256_hex(other);
  // One catalog row giving a name and a SHA-256, with its other fields null.
  const KnownDump rows[] = {{"Other Dump (Europe)", other_sha.c_str(), nullptr, nullptr, nullptr}};
  // Installing a catalog changes the wording for the same unchanged file, so a cached verdict does
  // not outlive a catalog change.
  mod_set_rom_catalog(rows, 1);
  EXPECT_FALSE(mod_resource_status(r, rom.string(), &status));
  EXPECT_EQ(status.rfind("Wrong ROM: this is Other Dump (Europe).", 0), 0u) << status;
  // Clearing the catalog brings back the unknown-dump wording and leaves the shared catalog empty
  // for later tests.
  mod_set_rom_catalog(nullptr, 0);
  EXPECT_FALSE(mod_resource_status(r, rom.string(), &status));
  EXPECT_EQ(status.rfind("Not a known dump", 0), 0u) << status;
}

TEST_F(ModResolver, RomSizeLimitIs64MiB) {
  const fs::path rom = fs::path(dir_) / "big.sfc";
  ModResource r;
  r.normalized_sha256 = target_sha();
  std::string status;
  // The two sizes are 64 << 20 = 67,108,864 bytes, which is read and hashed, and 67,108,865, which
  // is rejected on size alone.
  for (const off_t size : {off_t(64) << 20, (off_t(64) << 20) + 1}) {
    const int fd = open(rom.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing any data.
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    EXPECT_FALSE(mod_resource_status(r, rom.string(), &status));
    if (size == off_t(64) << 20) {
      EXPECT_EQ(status.rfind("Not a known dump", 0), 0u) << "read and hashed: " << status;
    } else {
      EXPECT_EQ(status, "ROM size is invalid");
    }
  }
}

}  // namespace

}  // namespace mod_resolver_test
