// A launcher model built for a test, kept off the test's stack (a model is
// tens of KiB), inside a scratch folder whose "bin/game" stands in for the
// executable, so the selection files beside the executable stay in the
// folder too.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/checksums.h"
#include "host/app/working_folder.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait_until.h"

struct TestModel {
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LauncherModel* operator->() { return model.get(); }
  LauncherModel* get() { return model.get(); }
};

class LauncherFolderTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    std::filesystem::create_directories(path("bin"));
    exe_set_module_path_override(path("bin/game").c_str());
    hux_config_apply_platform("snes", &config_);
    config_.title = "Fablewick";
  }
  void TearDown() override {
    exe_set_module_path_override(nullptr);
    ScratchFolderTest::TearDown();
  }
  TestModel build(const char* rom = nullptr) {
    TestModel m;
    hux_model_init(m.get(), &settings_, &config_, rom);
    return m;
  }

  LauncherConfig config_{};
  LauncherSettings settings_{};
};

// Polls the toolchain update check as each frame does until its answer is
// in: the model waits for it only briefly, and a loaded machine may start
// the check's thread later than that.
inline bool toolchain_check_answered(LauncherModel* m) {
  return wait_until([m] {
    hux_model_poll_toolchain_check(m);
    return !m->toolchain_check_pending;
  });
}

// The SHA-1 of some bytes in lower-case hex, as catalog rows write it.
inline std::string sha1_hex_of(const std::string& bytes) {
  uint8_t digest[20];
  char hex[41];
  sha1_digest(bytes.data(), bytes.size(), digest);
  hex_lower(digest, sizeof digest, hex);
  return hex;
}

// An IPS patch that writes "MSU1" at 0x100, and what it makes of a ROM.
inline const std::string kMsu1Ips = std::string("PATCH") + std::string("\x00\x01\x00\x00\x04", 5) + "MSU1" + "EOF";
inline std::string msu1_patched(std::string rom) { return rom.replace(0x100, 4, "MSU1"); }

// A host that offers the title's MSU-1 patch for `rom`: the patch above as
// `patch_path`, the ROM's CRC-32 expected, and the patched ROM listed in the
// catalog as the title's own MSU-1 dump. The record keeps what the config
// points at.
struct Msu1Offer {
  std::string patch_path, patched_sha1;
  LauncherCatalogRow row;
};
inline void offer_msu1(LauncherConfig* c, const std::string& rom, const std::string& patch_path, Msu1Offer* o) {
  std::ofstream(patch_path, std::ios::binary) << kMsu1Ips;
  o->patch_path = patch_path;
  o->patched_sha1 = sha1_hex_of(msu1_patched(rom));
  o->row = {"Fablewick (USA) (MSU-1)", nullptr, o->patched_sha1.c_str(), nullptr, 1, nullptr};
  c->expected_crc32 = crc32(rom.data(), rom.size());
  c->has_expected_crc32 = 1;
  c->catalog = &o->row;
  c->catalog_count = 1;
  c->msu1_offered = 1;
  c->msu1_patch_path = o->patch_path.c_str();
}
