// Finding the project root and what attaching puts into the launcher's config.
#include <unistd.h>

#include "codegen/codegen_driver.h"
#include "host/app/launcher_records.h"
#include "host/app/working_folder.h"
#include "tests/codegen/codegen_fixture.h"

namespace discovery_test {

namespace {

using namespace codegen_test;

// Each test starts from reset driver state, with the project variables cleared, and is run from
// its own temp folder. The executable is placed outside every project.
class CodegenDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    codegen_reset_for_tests();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working folder is saved so TearDown can return to it before tmp_ deletes the folders the
    // test entered.
    cwd_ = cwd;
    env_.unset("CORVELQUIN_PROJECT_ROOT");
    env_.unset("CORVELQUIN_BUILD_DIR");
    // env_ restores all three variables when the fixture is destroyed.
    env_.set("CORVELQUIN_NO_HANDOFF", "1");
    // The executable sits outside every project unless a test moves it.
    set_exe(tmp_.path() / "elsewhere" / "bin" / "fablewick");
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    // Clears the executable-path override so it does not carry over into the next test.
    exe_set_module_path_override(nullptr);
    codegen_reset_for_tests();
  }
  // Writes an empty executable file and makes discovery treat it as the running program.
  void set_exe(const fs::path& exe) {
    write_file(exe, "", true);
    exe_set_module_path_override(exe.c_str());
  }
  void enter(const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  // Attaches as the desktop does and answers the root found ("" when none).
  std::string attach(LauncherConfig* config) {
    *config = LauncherConfig{};
    desc_ = CodegenDescriptor{};
    desc_.title = "Fablewick";
    desc_.cmake_target = "fablewick";
    desc_.exe_base_name = "fablewick";
    desc_.cfg_roots = 1;
    codegen_attach(config, &desc_);
    // The answer is read from the driver's global state after attaching.
    return codegen_driver()->project_root;
  }

  TempDir tmp_;
  EnvGuard env_;
  std::string cwd_;
  CodegenDescriptor desc_{};
};

TEST_F(CodegenDiscovery, RootIsFoundFromTheWorkingFolderUpToSevenLevels) {
  struct Case {
    int depth;  // levels between the root and the working folder
    bool found;
  };
  // With the root itself at depth 0, depths 0, 2 and 7 are found, but 8 levels down is too far.
  for (const Case c : {Case{0, true}, Case{2, true}, Case{7, true}, Case{8, false}}) {
    SCOPED_TRACE(c.depth);
    const fs::path root = tmp_.path() / ("depth" + std::to_string(c.depth)) / kAwkwardName;
    make_project_root(root);
    fs::path cwd = root;
    // Depth 2, for example, gives root/d0/d1.
    for (int i = 0; i < c.depth; i++) cwd /= "d" + std::to_string(i);
    enter(cwd);
    char out[1024];
    // Each depth starts from reset driver state.
    codegen_reset_for_tests();
    // The return value is 1 when a root is found and 0 when none is.
    ASSERT_EQ(codegen_find_project_root(out, sizeof out), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(fs::path(out), root);
    }
  }
}

TEST_F(CodegenDiscovery, TheExecutablesFolderComesBeforeTheWorkingFolder) {
  const fs::path mine = tmp_.path() / "mine";
  const fs::path planted = tmp_.path() / "planted";
  make_project_root(mine);
  make_project_root(planted);
  set_exe(mine / "build" / "fablewick");
  enter(planted / "sub");
  LauncherConfig config;
  // mine wins even though the working folder lies inside planted.
  EXPECT_EQ(fs::path(attach(&config)), mine);
  // The setup page shows which folder it works on.
  ASSERT_NE(config.setup_project_text, nullptr);
  EXPECT_EQ(std::string(config.setup_project_text), "Project folder: " + mine.string());
  ASSERT_NE(config.setup_project_folder, nullptr);  // where its ROM picker starts
  EXPECT_EQ(fs::path(config.setup_project_folder), mine);
}

TEST_F(CodegenDiscovery, TheRootVariableCountsOnlyWhenItNamesARoot) {
  const fs::path root = tmp_.path() / "root";
  const fs::path other = tmp_.path() / "other";
  make_project_root(root);
  make_project_root(other);
  enter(root / "work");
  LauncherConfig config;
  // The variable names a folder with no markers, so it is ignored and the search falls back to the
  // working folder, which finds root.
  env_.set("CORVELQUIN_PROJECT_ROOT", (tmp_.path() / "no markers").string());
  fs::create_directories(tmp_.path() / "no markers");
  EXPECT_EQ(fs::path(attach(&config)), root);
  env_.set("CORVELQUIN_PROJECT_ROOT", other.string());
  // A variable that names a real root wins over the root found from the working folder.
  EXPECT_EQ(fs::path(attach(&config)), other);
}

TEST_F(CodegenDiscovery, MarkersMustBeFiles) {
  const fs::path root = tmp_.path() / "root";
  // A folder under the script's name does not count as the marker.
  fs::create_directories(root / "corvelquin" / "corvelquin_cli.py");  // a folder, not the script
  write_file(root / "recomp" / "bank00.cfg", "");
  EXPECT_EQ(codegen_root_has_markers(root.c_str()), 0);
  // fs::remove deletes the empty folder, so a plain file can take its place.
  fs::remove(root / "corvelquin" / "corvelquin_cli.py");
  write_file(root / "corvelquin" / "corvelquin_cli.py", "");
  EXPECT_EQ(codegen_root_has_markers(root.c_str()), 1);
}

TEST_F(CodegenDiscovery, AttachingFillsTheSetupPartOfTheConfig) {
  const fs::path root = tmp_.path() / kAwkwardName;
  make_project_root(root);
  set_exe(root / "build" / "fablewick");
  LauncherConfig config;
  ASSERT_EQ(fs::path(attach(&config)), root);
  EXPECT_EQ(config.codegen_present, 1);
  EXPECT_EQ(config.force_setup, 1);
  EXPECT_EQ(config.setup_build, 1);
  EXPECT_EQ(config.toolchain_managed, 1);
  EXPECT_EQ(config.setup_generate_step, 1);
  // No blocking text means the build accepts kAwkwardName as a project path.
  EXPECT_EQ(config.setup_blocked_text, nullptr);  // the build takes this name
  EXPECT_NE(config.prepare_progress_fn, nullptr);
  EXPECT_NE(config.toolchain_usable_fn, nullptr);
  EXPECT_NE(config.toolchain_install_fn, nullptr);
  EXPECT_NE(config.toolchain_check_update_fn, nullptr);
  EXPECT_STREQ(config.setup_step_label, "Generate C sources & rebuild");
  EXPECT_STREQ(config.setup_action_label, "Generate & rebuild\u2026");
  EXPECT_EQ(config.rebuild_offered, 1);
  EXPECT_EQ(config.rebuild_exits, 1);
  EXPECT_NE(config.rebuild_fn, nullptr);
  EXPECT_EQ(fs::path(codegen_driver()->rebuilt_exe), root / "build" / "fablewick");
  // No recomp/toolchain.ini: there is no pack to download.
  EXPECT_EQ(config.toolchain_nothing_to_download, 1);
  EXPECT_EQ(config.toolchain_source_url, nullptr);
  // The toolchain.ini fields: a pack URL, a version, a 64-character Sha256, and a Source.
  write_file(root / "recomp" / "toolchain.ini",
             "Url = https://example.org/cmake-clang-v1.zip\nVersion = 1.5.0\nSha256 = " + std::string(64, 'a') +
                 "\nSource = https://example.org/toolchains\n");
  // Attaching again reads the new file, and Source becomes toolchain_source_url.
  attach(&config);
  EXPECT_EQ(config.toolchain_nothing_to_download, 0);
  ASSERT_NE(config.toolchain_source_url, nullptr);
  EXPECT_STREQ(config.toolchain_source_url, "https://example.org/toolchains");
}

TEST_F(CodegenDiscovery, TheBuildFolderVariableMovesTheRebuiltExecutable) {
  const fs::path root = tmp_.path() / "root";
  make_project_root(root);
  enter(root);
  env_.set("CORVELQUIN_BUILD_DIR", (tmp_.path() / "out dir").string());
  LauncherConfig config;
  attach(&config);
  // The rebuilt executable goes in the variable's folder under exe_base_name, even though the
  // folder name has a blank.
  EXPECT_EQ(fs::path(codegen_driver()->rebuilt_exe), tmp_.path() / "out dir" / "fablewick");
}

TEST_F(CodegenDiscovery, WithoutTheGeneratorScriptNothingIsAttached) {
  const fs::path root = tmp_.path() / "root";
  // recomp/bank00.cfg alone is not enough: without corvelquin/corvelquin_cli.py nothing attaches.
  write_file(root / "recomp" / "bank00.cfg", "");
  enter(root);
  LauncherConfig config;
  attach(&config);
  EXPECT_EQ(config.codegen_present, 0);
  EXPECT_EQ(config.force_setup, 0);
  EXPECT_EQ(config.prepare_progress_fn, nullptr);
  EXPECT_EQ(codegen_driver()->attached, 0);
}

TEST_F(CodegenDiscovery, AttachForTitleNamesTargetAndExecutableAfterTheRunningOne) {
  const fs::path root = tmp_.path() / "root";
  make_project_root(root);
  set_exe(root / "build" / "my game");
  LauncherConfig config{};
  codegen_attach_for_title(&config, "Fablewick");
  EXPECT_EQ(config.codegen_present, 1);
  // The target and the rebuilt executable take the running program's file name, "my game". The
  // display name takes the given title.
  EXPECT_STREQ(codegen_driver()->cmake_target, "my game");
  EXPECT_EQ(fs::path(codegen_driver()->rebuilt_exe), root / "build" / "my game");
  EXPECT_STREQ(codegen_driver()->display_name, "Fablewick");
}

TEST_F(CodegenDiscovery, PathJoinAddsOneSeparator) {
  char out[32];
  EXPECT_EQ(codegen_path_join(out, sizeof out, "/a", "b"), 1);
  EXPECT_STREQ(out, "/a/b");
  EXPECT_EQ(codegen_path_join(out, sizeof out, "/a/", "b"), 1);
  EXPECT_STREQ(out, "/a/b");
  // "/a/bc" plus its terminator needs 6 bytes, so a 5-byte buffer makes the join fail with 0.
  EXPECT_EQ(codegen_path_join(out, 5, "/a/", "bc"), 0);
}

}  // namespace

}  // namespace discovery_test
