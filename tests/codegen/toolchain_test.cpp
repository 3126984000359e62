// The build toolchain: the system's tools, packs in their places, and the
// pinned pack fetched from a loopback HTTP server.
#include "codegen/toolchain.h"

#include "codegen/codegen_driver.h"
#include "host/app/working_folder.h"
#include "tests/codegen/codegen_fixture.h"

namespace toolchain_test {

namespace {

using namespace codegen_test;

// The version every test pack carries unless told otherwise, and the one pin() writes by default,
// so an installed pack and its pin agree unless a test makes them differ.
constexpr const char kPinnedVersion[] = "1.4.2";

// Every non-null progress text from toolchain_install, in order; SetUp clears it, so front() and
// back() are the first and last message of the current test's installs.
std::vector<std::string> g_progress;
void record_progress(void*, float, const char* text) {
  if (text) g_progress.emplace_back(text);
}

// Each test gets its own temporary folder, restored environment and reset driver, with a project
// root copied into the driver, so no located tool, pack or pin carries over between tests.
class CodegenToolchain : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before anything else so paths located by an earlier test are not reused; TearDown
    // resets again for whatever runs next.
    codegen_reset_for_tests();
    // These variables could send the lookup to a pack, data folder or interpreter outside this
    // test's temporary folder.
    for (const char* v : {"VANTREL_TOOLCHAIN_DIR", "VANTREL_DATA_HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "CMAKE",
                          "PYTHON"})
      env_.unset(v);
    // HOME under the temporary folder keeps the home-based cache slot there too;
    // TheWritableCacheIsTheFirstCandidate expects it at home/.local/share/....
    env_.set("HOME", (tmp_.path() / "home").string());
    env_.set("VANTREL_TOOLCHAIN_CACHE", cache().string());
    // The pin file is read from root_/recomp/ once the driver holds this root and config folder.
    root_ = tmp_.path() / kAwkwardName;
    make_project_root(root_);
    CodegenDriver* d = codegen_driver();
    codegen_copy(d->project_root, root_.c_str());
    codegen_copy(d->cfg_dir, "recomp");
    g_progress.clear();
  }
  void TearDown() override { codegen_reset_for_tests(); }

  fs::path cache() const { return tmp_.path() / "cache"; }

  // Any one of cc, gcc or clang counts as the C compiler.
  static bool system_tools_present() {
    return !which("cmake").empty() && !which("ninja").empty() && !which("python3").empty() &&
           !(which("cc").empty() && which("gcc").empty() && which("clang").empty());
  }

  // A pack whose tools hand over to the system's, with its version file.
  fs::path make_pack_folder(const std::string& name, const std::string& version) {
    // Each tool in the pack is a script that execs the system's own with "$@", so the pack builds
    // like the system but is found at the pack's paths, which the tests compare against.
    const fs::path pack = tmp_.path() / name;
    auto wrapper = [&](const fs::path& at, const std::string& real) {
      write_file(at, "#!/bin/sh\nexec '" + real + "' \"$@\"\n", true);
    };
    wrapper(pack / "bin" / "cmake", which("cmake"));
    wrapper(pack / "bin" / "ninja", which("ninja"));
    // clang is preferred; cc stands in where it is missing.
    const std::string cc = !which("clang").empty() ? which("clang") : which("cc");
    wrapper(pack / "bin" / "clang", cc);
    wrapper(pack / "bin" / "clang++", !which("clang++").empty() ? which("clang++") : which("c++"));
    wrapper(pack / "python" / "bin" / "python3", which("python3"));
    // The version written here is what an install compares with the pin's Version, and what
    // toolchain_pack_version reads back.
    write_file(pack / kToolchainVersionFile, "{\"name\":\"cmake-clang-v1\",\"version\":\"" + version + "\"}\n");
    return pack;
  }

  // Zips a folder with the fixture script; extra arguments pass through.
  fs::path zip(const fs::path& folder, const std::string& name, std::vector<std::string> extra = {}) {
    // Archives go to tmp/site, which the tests hand to LoopbackServer as the folder it serves.
    const fs::path out = tmp_.path() / "site" / name;
    fs::create_directories(out.parent_path());
    const std::string python = which("python3");
    const std::string script = (fs::path(FW_SOURCE_DIR) / "tests/codegen/fixtures/make_pack.py").string();
    std::vector<const char*> argv = {python.c_str(), script.c_str(), out.c_str(), folder.c_str()};
    for (const std::string& e : extra) argv.push_back(e.c_str());
    argv.push_back(nullptr);
    PlatformSpawn spawn{argv.data(), nullptr, nullptr, -1, -1, true, false};
    int code = -1;
    // EXPECT rather than ASSERT: gtest's ASSERT macros only compile in functions returning void,
    // and this one returns the path.
    EXPECT_TRUE(platform_run(&spawn, &code));
    EXPECT_EQ(code, 0);
    return out;
  }

  void pin(const std::string& url, const fs::path& archive, const std::string& version = kPinnedVersion) {
    // 64 hex digits and the terminating NUL.
    char sha[65] = "";
    ASSERT_TRUE(toolchain_file_sha256(archive.c_str(), sha));
    // The pin carries the digest of the archive given here, not of whatever the URL serves, so a
    // test can serve other bytes under a correct-looking pin.
    write_file(root_ / "recomp" / kToolchainPinFile,
               "# the pack this project builds with\n[Toolchain]\nUrl = " + url + "\nVersion = " + version +
                   "\nSha256 = " + sha + "\nSource = https://example.org/toolchains\n");
  }

  // Nothing of a refused pack may be left: no pack, no staging folder, no
  // download, nothing beside the cache.
  void expect_nothing_unpacked() {
    EXPECT_FALSE(fs::exists(cache() / "latest"));
    EXPECT_FALSE(file_named_below(cache(), "cmake"));
    EXPECT_FALSE(file_named_below(cache(), kToolchainArchiveName));
    // Searched in the whole temporary folder, since an escaping entry lands outside the cache.
    EXPECT_FALSE(file_named_below(tmp_.path(), "escaped.txt"));
  }

  // error_ is cleared first so a test reads only this call's message. In these tests mode 0
  // succeeds when usable tools exist and says none was found otherwise, mode 1 needs a pin, and
  // mode 2 downloads the pinned pack or installs the given zip.
  int install(int mode, const char* zip_path = nullptr) {
    error_[0] = '\0';
    return toolchain_install(mode, zip_path, error_, sizeof error_, record_progress, nullptr);
  }

  TempDir tmp_;
  EnvGuard env_;
  fs::path root_;
  char error_[512] = "";
};

// Versions compare number by number: "v1.4.2" against "1.10.0" is older because 4 < 10, though
// "1.4" would sort after "1.10" as text.
TEST_F(CodegenToolchain, VersionsCompareByTheirNumbers) {
  struct Case {
    const char* installed;
    const char* latest;
    int older;
  };
  // Edge cases: a leading v or V is ignored, a missing part counts as older, an empty installed
  // version is older than "1", a number too large for any integer is not older, and texts without
  // numbers are never older.
  const Case cases[] = {
      {"v1.4.2", "1.10.0", 1}, {"1.4", "1.4.1", 1},   {"1.4.1", "1.4", 0},       {"1.4.1", "1.4.1", 0},
      {"V2.0", "v1.9.9", 0},   {"", "1", 1},          {"1", "", 0},              {"1.4-rc1", "1.4.1", 1},
      {"1.x", "1.x", 0},       {"abc", "def", 0},     {"1..2", "1.0.3", 1},      {"99999999999999999999", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " vs " + c.latest);
    EXPECT_EQ(toolchain_version_older(c.installed, c.latest), c.older);
  }
}

TEST_F(CodegenToolchain, TheSystemsToolsAreAToolchainAndCmakesVersionIsChecked) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  char error[256] = "";
  ASSERT_EQ(toolchain_locate_tools(error, sizeof error), 1) << error;
  EXPECT_EQ(std::string(codegen_driver()->cmake_path), which("cmake"));
  EXPECT_NE(codegen_driver()->python_path[0], '\0');
  // An empty active_pack means the system's tools are in use, not a pack.
  EXPECT_EQ(codegen_driver()->active_pack[0], '\0');
  EXPECT_EQ(toolchain_usable(), 1);
  // The setup's tools step names them: no pack is said to be in use.
  EXPECT_EQ(std::string(toolchain_in_use_text()),
            "Using this system's build tools: " + which("cmake") + ", " + codegen_driver()->python_path +
                ", ninja and a C compiler. No download is needed.");
  EXPECT_STREQ(toolchain_missing_text(), "");

  // A CMake older than the project needs is no toolchain.
  const fs::path bin = tmp_.path() / "old bin";
  // A fake cmake that only prints an old version, placed first on PATH so it is found before the
  // real one.
  write_file(bin / "cmake", "#!/bin/sh\necho 'cmake version 3.10.2'\n", true);
  env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  // Without this reset the cmake path located above would be kept.
  codegen_reset_for_tests();
  ASSERT_EQ(toolchain_locate_tools(error, sizeof error), 0);
  EXPECT_STREQ(error, "CMake 3.10.2 is too old; the project needs 3.22 or newer.");
}

TEST_F(CodegenToolchain, EachMissingToolIsNamed) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  struct Case {
    std::vector<std::string> tools;
    const char* error;
  };
  const std::string cc = !which("cc").empty() ? "cc" : !which("gcc").empty() ? "gcc" : "clang";
  const Case cases[] = {
      {{"python3", "ninja", cc}, "cmake was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "ninja", cc}, "python3 was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "python3", cc}, "ninja was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "python3", "ninja"}, "No C compiler found (toolchain pack incomplete?)."},
  };
  // The real paths are resolved before PATH is replaced, since which() searches PATH.
  std::map<std::string, std::string> real;
  for (const char* t : {"cmake", "python3", "ninja"}) real[t] = which(t);
  real[cc] = which(cc.c_str());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh folder per case, so links made for an earlier case cannot supply the tool this case
    // leaves out.
    const fs::path bin = tmp_.path() / ("bin" + std::to_string(n++));
    fs::create_directories(bin);
    // PATH holds only links to the listed tools, so exactly one tool is missing and its message is
    // expected.
    for (const std::string& t : c.tools) fs::create_symlink(real[t], bin / t);
    env_.set("PATH", bin.string());
    codegen_reset_for_tests();
    char error[256] = "";
    EXPECT_EQ(toolchain_locate_tools(error, sizeof error), 0);
    EXPECT_STREQ(error, c.error);
    // What the setup's tools step says.
    EXPECT_STREQ(toolchain_missing_text(), c.error);
    EXPECT_STREQ(toolchain_in_use_text(), "");
  }
}

TEST_F(CodegenToolchain, PacksAreFoundInTheirPlacesAndActivatedForChildren) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  const fs::path pack = make_pack_folder("pack", kPinnedVersion);
  // A pack in a single top folder is found through the any-subfolder rule.
  const fs::path holder = tmp_.path() / "holder";
  fs::create_directories(holder / ".hidden");
  fs::rename(pack, holder / "cmake-clang-v1");
  env_.set("VANTREL_TOOLCHAIN_DIR", holder.string());
  char error[256] = "";
  ASSERT_EQ(toolchain_locate_tools(error, sizeof error), 1) << error;
  const fs::path found = holder / "cmake-clang-v1";
  EXPECT_EQ(fs::path(codegen_driver()->active_pack), found);
  EXPECT_EQ(fs::path(codegen_driver()->cmake_path), found / "bin" / "cmake");
  EXPECT_EQ(fs::path(codegen_driver()->python_path), found / "python" / "bin" / "python3");
  EXPECT_EQ(std::string(toolchain_in_use_text()), "Using the portable toolchain in " + found.string() + ".");

  // Located twice, the children's PATH still names each folder once.
  ASSERT_EQ(toolchain_locate_tools(error, sizeof error), 1) << error;
  std::map<std::string, std::string> env;
  // Each NAME=VALUE entry is split at its first '='.
  for (const std::string& e : codegen_child_environment()) env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  EXPECT_EQ(env["CC"], (found / "bin" / "clang").string());
  EXPECT_EQ(env["VANTREL_TOOLCHAIN_DIR"], found.string());
  EXPECT_EQ(env["PYTHONNOUSERSITE"], "1");
  const std::string bin = (found / "bin").string();
  // The children's PATH starts with the pack's python, python/bin and bin folders, in that order.
  EXPECT_EQ(env["PATH"].rfind((found / "python").string() + ":" + (found / "python" / "bin").string() + ":" + bin + ":", 0),
            0u);
  // Searching for bin again after its first match must find nothing: the folder appears once.
  EXPECT_EQ(env["PATH"].find(bin + ":", env["PATH"].find(bin + ":") + 1), std::string::npos);
  // Our own environment is left alone.
  EXPECT_EQ(std::getenv("VANTREL_TOOLCHAIN_DIR"), holder.string());
}

TEST_F(CodegenToolchain, TheWritableCacheIsTheFirstCandidate) {
  // With the explicit cache variable gone, LOCALAPPDATA's folder is the first candidate and is
  // created when asked for.
  env_.unset("VANTREL_TOOLCHAIN_CACHE");
  env_.set("LOCALAPPDATA", (tmp_.path() / "local").string());
  char out[1100];
  ASSERT_EQ(toolchain_writable_cache(out, sizeof out), 1);
  EXPECT_EQ(fs::path(out), tmp_.path() / "local" / "vantrel/toolchains/cmake-clang-v1");
  EXPECT_TRUE(fs::is_directory(out));
  char slots[5][1100];
  // Two candidates here: under LOCALAPPDATA, then under HOME.
  EXPECT_EQ(toolchain_cache_dir(slots, 5), 2);  // LOCALAPPDATA and HOME
  EXPECT_EQ(fs::path(slots[1]), tmp_.path() / "home" / ".local/share/vantrel/toolchains/cmake-clang-v1");
}

TEST_F(CodegenToolchain, APinnedPackIsDownloadedCheckedAndInstalled) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  const fs::path good = zip(make_pack_folder("good", kPinnedVersion), "good.zip");
  LoopbackServer server(good.parent_path());
  ASSERT_TRUE(server.ready());
  pin(server.url("good.zip"), good);

  // Mode 2 fetches the pinned archive from the loopback server, checks it and unpacks it as
  // cache/latest.
  ASSERT_EQ(install(2), 1) << error_;
  const fs::path pack = cache() / "latest";
  EXPECT_EQ(fs::path(codegen_driver()->cmake_path), pack / "bin" / "cmake");
  // The archive must keep the executable bit; without it the unpacked cmake could not run.
  EXPECT_TRUE(access((pack / "bin" / "cmake").c_str(), X_OK) == 0);  // the executable bit survives
  EXPECT_FALSE(fs::exists(cache() / "dl" / kToolchainArchiveName));  // the download is gone
  EXPECT_EQ(g_progress.front(), "Downloading toolchain update\u2026");
  EXPECT_EQ(g_progress.back(), "Toolchain ready");

  // Installed and pinned agree: no update. A newer pin is one.
  char installed[64], latest[64];
  // 0 while installed and pinned versions are equal; the pin raised to 1.10.0 is newer by number,
  // so 1 and the pinned version come back.
  EXPECT_EQ(toolchain_check_update(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_STREQ(installed, kPinnedVersion);
  pin(server.url("good.zip"), good, "1.10.0");
  EXPECT_EQ(toolchain_check_update(installed, sizeof installed, latest, sizeof latest), 1);
  EXPECT_STREQ(latest, "1.10.0");
}

TEST_F(CodegenToolchain, APackThatDoesNotMatchItsPinIsNeverUnpacked) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  const fs::path good = zip(make_pack_folder("good", kPinnedVersion), "good.zip");
  // The same bytes with one changed: the pin names the original.
  std::string bytes = read_file(good);
  // One bit of the middle byte flipped; the pin keeps the unchanged archive's digest, so the
  // download cannot match.
  bytes[bytes.size() / 2] ^= 0x40;
  write_file(good.parent_path() / "corrupt.zip", bytes);
  LoopbackServer server(good.parent_path());
  ASSERT_TRUE(server.ready());
  pin(server.url("corrupt.zip"), good);
  EXPECT_EQ(install(2), 0);
  EXPECT_STREQ(error_, "The downloaded toolchain does not match the SHA-256 this project pins; nothing was unpacked.");
  expect_nothing_unpacked();
}

TEST_F(CodegenToolchain, APackOfAnotherVersionIsNotInstalled) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  const fs::path other = zip(make_pack_folder("other", "9.9.9"), "other.zip");
  LoopbackServer server(other.parent_path());
  ASSERT_TRUE(server.ready());
  // The pin's digest is this archive's own, so only the version check can refuse it.
  pin(server.url("other.zip"), other);  // the digest matches, the version does not
  EXPECT_EQ(install(2), 0);
  EXPECT_STREQ(error_, "The toolchain pack is version 9.9.9, but this project pins 1.4.2; it was not installed.");
  expect_nothing_unpacked();
}

TEST_F(CodegenToolchain, AnArchiveThatWritesOutsideItsFolderIsRefused) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  // --escape adds an entry whose path climbs out of the pack folder, as the expected message
  // shows.
  const fs::path evil = zip(make_pack_folder("evil", kPinnedVersion), "evil.zip", {"--escape"});
  LoopbackServer server(evil.parent_path());
  ASSERT_TRUE(server.ready());
  pin(server.url("evil.zip"), evil);
  EXPECT_EQ(install(2), 0);
  EXPECT_TRUE(contains(error_, "unsafe ZIP path: ../escaped.txt")) << error_;
  expect_nothing_unpacked();
}

TEST_F(CodegenToolchain, AFailedUpdateKeepsTheInstalledPack) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  const fs::path good = zip(make_pack_folder("good", kPinnedVersion), "good.zip");
  const fs::path other = zip(make_pack_folder("other", "9.9.9"), "other.zip");
  LoopbackServer server(good.parent_path());
  ASSERT_TRUE(server.ready());
  pin(server.url("good.zip"), good);
  ASSERT_EQ(install(2), 1) << error_;
  pin(server.url("other.zip"), other);
  // The second install fails on its version; the pack installed first must still be in
  // cache/latest.
  EXPECT_EQ(install(2), 0);
  char version[64];
  EXPECT_EQ(toolchain_pack_version((cache() / "latest").c_str(), version, sizeof version), 1);
  EXPECT_STREQ(version, kPinnedVersion);
}

TEST_F(CodegenToolchain, OnlyHttpsOrThisMachineIsAPinnedAddress) {
  const fs::path any = tmp_.path() / "any.zip";
  write_file(any, "zip");
  // Refused: plain http to another host, other schemes, a blank in the address, a host merely
  // starting with the loopback digits, and one starting with a dash.
  for (const char* url : {"http://example.org/pack.zip", "ftp://127.0.0.1/pack.zip", "file:///tmp/pack.zip",
                          "https://host/a b.zip", "http://127.0.0.1.example.org/pack.zip", "-o/etc/passwd"}) {
    SCOPED_TRACE(url);
    pin(url, any);
    ToolchainPin p;
    EXPECT_EQ(toolchain_read_pin(&p), 0);
  }
  // Accepted: https anywhere, or plain http only to this machine by loopback address or name.
  for (const char* url : {"https://example.org/pack.zip", "http://127.0.0.1:8000/pack.zip", "http://localhost/p.zip",
                          "http://[::1]:80/p.zip"}) {
    SCOPED_TRACE(url);
    pin(url, any);
    ToolchainPin p;
    EXPECT_EQ(toolchain_read_pin(&p), 1);
    EXPECT_STREQ(p.url, url);
  }
  char error[256];
  // The download itself refuses a non-https address to another host, apart from the pin reader.
  EXPECT_EQ(toolchain_download("http://example.org/pack.zip", (tmp_.path() / "x.zip").c_str(), error, sizeof error),
            0);
  EXPECT_STREQ(error, "The toolchain address must use https.");
}

TEST_F(CodegenToolchain, AZipThePlayerPickedIsInstalledOffline) {
  if (!system_tools_present()) GTEST_SKIP() << "cmake, ninja, python3 or a C compiler is not installed";
  // --prefix puts every entry under one top folder, which the install turns into cache/offline.
  const fs::path good = zip(make_pack_folder("good", "2.0"), "offline pack.zip", {"--prefix", "cmake-clang-v1/"});
  // With usable system tools, mode 0 succeeds at once and installs nothing.
  EXPECT_EQ(install(0), 1);  // the system's tools are usable already: nothing to do
  ASSERT_EQ(install(2, good.c_str()), 1) << error_;
  // The pack's top folder becomes the "offline" folder itself.
  EXPECT_EQ(fs::path(codegen_driver()->active_pack), cache() / "offline");
  EXPECT_EQ(g_progress.front(), "Installing toolchain from zip\u2026");

  EXPECT_EQ(install(2, (tmp_.path() / "missing.zip").c_str()), 0);
  EXPECT_TRUE(contains(error_, "Toolchain zip not found: ")) << error_;
}

TEST_F(CodegenToolchain, WithoutToolsOrPinTheInstallSaysWhatToDo) {
  // An empty folder as PATH leaves no system tool to find.
  env_.set("PATH", (tmp_.path() / "empty").string());
  EXPECT_EQ(install(0), 0);
  EXPECT_TRUE(contains(error_, "No portable toolchain found.")) << error_;
  EXPECT_EQ(install(1), 0);
  EXPECT_TRUE(contains(error_, "This project pins no toolchain pack to download (recomp/toolchain.ini).")) << error_;
}

}  // namespace

}  // namespace toolchain_test
