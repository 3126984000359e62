// A launcher model built for a test, kept off the test's stack (a model is
// tens of KiB), inside a scratch folder whose "bin/game" stands in for the
// executable, so the selection files beside the executable stay in the
// folder too.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/app/working_folder.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "tests/support/scratch_folder.h"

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
