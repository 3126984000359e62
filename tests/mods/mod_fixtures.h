// Mods folders built for the mod runtime's tests: installed package versions
// written as manifest text into <mods>/packages/<id>/<version>/, a runtime
// record started on them, and the ROM files the catalog target names.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/checksums.h"
#include "mods/mod_install.h"
#include "mods/mod_runtime.h"
#include "runtime/variants.h"
#include "tests/support/scratch_folder.h"

namespace mod_fixtures {

namespace fs = std::filesystem;

constexpr const char kGame[] = "fablewick-usa";

inline std::string sha256_hex(const std::string& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  char hex[65];
  hex_lower(digest, 32, hex);
  return hex;
}

// The catalog target's ROM: 64 KiB of a repeating pattern.
inline std::string target_rom() {
  std::string rom(65536, '\0');
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = char(i * 7);
  return rom;
}
inline const std::string& target_sha() {
  static const std::string sha = sha256_hex(target_rom());
  return sha;
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Leaves a socket at `path`: a file that exists but that no one can open,
// not even root. False when it could not be made.
inline bool make_unopenable_file(const fs::path& path) {
  sockaddr_un addr{};
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return bound;
}

// A manifest's package part for the target game; `body` adds the features
// and what belongs to them.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                            const std::string& name = "Pack", const std::string& sha = target_sha()) {
  std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
  if (!name.empty()) text += "name = \"" + name + "\"\n";
  return text + "author = \"Someone\"\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + sha + "\"\n" + body;
}

inline std::string feature(const std::string& id, const std::string& extra = "", const std::string& name = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + (name.empty() ? "Feature " + id : name) + "\"\n" + extra;
}

// A mods folder in a scratch folder, with a runtime record of its own.
class ModsFolderTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    mods_ = fs::path(dir_) / "mods";
    recomp_variant_reset();
  }
  void TearDown() override {
    recomp_variant_reset();
    ScratchFolderTest::TearDown();
  }

  fs::path version_folder(const std::string& id, const std::string& version) const {
    return mods_ / "packages" / id / version;
  }
  void install(const std::string& id, const std::string& version, const std::string& text) {
    write_bytes(version_folder(id, version) / "manifest.toml", text);
  }
  // Starts rt_ on the folder; the error, "" on success.
  std::string init(const std::string& sha = target_sha()) {
    std::string err;
    if (mod_runtime_initialize(&rt_, mods_, kGame, sha, &err)) return "";
    EXPECT_FALSE(err.empty());
    return err;
  }
  const ModPackage& package(const std::string& id) {
    const ModPackage* p = mod_find_package(&rt_, id);
    EXPECT_NE(p, nullptr) << id;
    static const ModPackage none;
    return p ? *p : none;
  }
  const ModFeature& feature_of(const std::string& id, const std::string& feature_id) {
    const ModFeature* f = mod_package_find_feature(package(id), feature_id);
    EXPECT_NE(f, nullptr) << id << "/" << feature_id;
    static const ModFeature none;
    return f ? *f : none;
  }

  fs::path mods_;
  ModRuntime rt_;
};

}  // namespace mod_fixtures
