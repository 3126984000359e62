// The BIOS of the disc consoles: what the host's verify hooks make of the
// chosen file, and the switch between a retail BIOS and the free one.
#include "launcher/consoles/bios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/launcher/model_fixture.h"

namespace bios_test {

namespace {

// Holds what the fake verify hook returns, and records how often it ran and which content path it
// was given.
struct HostAnswer {
  int answer = 1;
  BiosCheckResult result{};
  int calls = 0;
  std::string content;
};
// verify2 is a plain function pointer, so it reaches the current test's HostAnswer through this
// global, which is set in SetUp and cleared in TearDown.
HostAnswer* g_host = nullptr;

// Counts the call, keeps the content path, copies the canned result out, and returns the canned
// answer.
int verify2(void*, const char*, const char* content, BiosCheckResult* out) {
  g_host->calls++;
  g_host->content = content;
  *out = g_host->result;
  return g_host->answer;
}

class Bios : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    // bios_used makes the model treat the BIOS as part of the console, so verification runs.
    config_.bios_used = 1;
    g_host = &host_;
  }
  void TearDown() override {
    g_host = nullptr;
    LauncherFolderTest::TearDown();
  }
  HostAnswer host_;
};

// With no hook, an empty path means the free BIOS, an existing file passes with no message, and a
// missing file fails. With a hook, its return value and result decide the outcome. Results are
// written in BiosCheckResult's field order.
TEST_F(Bios, VerificationTable) {
  write_text(path("scph.bin"), "bios");
  struct Case {
    const char* what;
    bool hook;
    const char* bios;
    int answer;
    BiosCheckResult result;
    bool ok;
    const char* message;
    bool needs_prepare;
  } cases[] = {
      {"no hook, free BIOS", false, "", 1, {}, true, "Using OpenBIOS.", false},
      {"no hook, a file that opens", false, "scph.bin", 1, {}, true, "", false},
      {"no hook, a missing file", false, "gone.bin", 1, {}, false, "BIOS file not found.", false},
      {"the hook says no", true, "scph.bin", 0, {}, false, "BIOS verification failed.", false},
      {"free BIOS accepted, no message", true, "", 1, {1, 1, "", 0, 0}, true, "Using OpenBIOS.", false},
      {"free BIOS with the host's sentence",
       true,
       "",
       1,
       {1, 1, "Free BIOS in use.", 0, 0},
       true,
       "Free BIOS in use.",
       false},
      {"no BIOS needed at all", true, "", 1, {0, 1, "", 0, 1}, true, "Using OpenBIOS.", false},
      {"a retail BIOS to prepare",
       true,
       "scph.bin",
       1,
       {0, 0, "Not in this build.", 1, 0},
       false,
       "Not in this build.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config_.bios_verify2_hook = c.hook ? verify2 : nullptr;
    host_.answer = c.answer;
    host_.result = c.result;
    // Each case builds a new model so that no message or flag carries into the next one.
    TestModel m = build();
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", c.bios);
    hux_model_verify_bios(m.get());
    EXPECT_EQ(bool(m->bios_ok), c.ok);
    EXPECT_STREQ(m->bios_message, c.message);
    EXPECT_EQ(bool(m->bios_needs_prepare), c.needs_prepare);
  }
}

// Selecting the path already chosen does not call the hook again. A path differing only by case is
// another file, and the choice is saved to bios.cfg followed by a newline.
TEST_F(Bios, SelectingTheSameFileAgainChangesNothingButAnotherCaseIsAnotherFile) {
  write_text(path("scph.bin"), "bios");
  write_text(path("SCPH.BIN"), "another bios");
  config_.bios_verify2_hook = verify2;
  host_.result = {1, 1, "", 0, 0};
  TestModel m = build();
  hux_model_select_bios(m.get(), path("scph.bin").c_str());
  EXPECT_EQ(m->settings.bios_path, path("scph.bin"));
  const int calls = host_.calls;
  hux_model_select_bios(m.get(), path("scph.bin").c_str());
  EXPECT_EQ(host_.calls, calls) << "the same path is not verified again";
  hux_model_select_bios(m.get(), path("SCPH.BIN").c_str());
  EXPECT_EQ(m->settings.bios_path, path("SCPH.BIN")) << "Linux file names differ by case";
  EXPECT_EQ(read_text(path("bios.cfg")), path("SCPH.BIN") + "\n");
}

TEST_F(Bios, UnusableAndRetailChoices) {
  write_text(path("old.bin"), "bios");
  write_text(path("junk.bin"), "junk");
  write_text(path("retail.bin"), "retail");
  write_text(path("game.cue"), "cue");
  config_.bios_verify2_hook = verify2;
  host_.result = {1, 1, "", 0, 0};
  // The model is built with game.cue as content, which is the path the hook must receive.
  TestModel m = build(path("game.cue").c_str());
  hux_model_set_bios_path(m.get(), path("old.bin").c_str());
  EXPECT_EQ(host_.content, path("game.cue")) << "the hook sees the content";

  // A file the hook rejects leaves the old path in place and shows an error message.
  host_.result = {0, 0, "", 0, 0};
  hux_model_select_bios(m.get(), path("junk.bin").c_str());
  EXPECT_EQ(m->settings.bios_path, path("old.bin"));
  EXPECT_STREQ(m->bios_message, "That file is not a usable BIOS.");
  EXPECT_TRUE(m->bios_message_is_error);

  // A retail BIOS that needs preparing is not taken at once. It waits in pending_bios_path behind
  // a popup, and cancelling clears it and keeps old.bin.
  host_.result = {0, 0, "", 1, 0};
  hux_model_select_bios(m.get(), path("retail.bin").c_str());
  EXPECT_TRUE(m->bios_switch_popup);
  EXPECT_EQ(m->pending_bios_path, path("retail.bin"));
  EXPECT_STREQ(m->bios_message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  hux_model_cancel_bios_switch(m.get());
  EXPECT_FALSE(m->bios_switch_popup);
  EXPECT_STREQ(m->pending_bios_path, "");
  EXPECT_EQ(m->settings.bios_path, path("old.bin"));

  // During the first-run setup the retail BIOS is taken at once, the old one remembered.
  m->setup_active = 1;
  // During setup the retail file is taken at once and old.bin is kept as the previous BIOS, which
  // restore_previous_bios puts back.
  hux_model_select_bios(m.get(), path("retail.bin").c_str());
  EXPECT_EQ(m->settings.bios_path, path("retail.bin"));
  EXPECT_TRUE(m->has_previous_bios);
  EXPECT_EQ(m->previous_bios, path("old.bin"));
  EXPECT_TRUE(m->bios_needs_prepare);
  EXPECT_TRUE(hux_model_play_needs_bios_prepare(m.get()));
  hux_model_restore_previous_bios(m.get());
  EXPECT_EQ(m->settings.bios_path, path("old.bin"));
  EXPECT_FALSE(m->has_previous_bios);

  host_.result = {1, 1, "", 0, 0};
  // Choosing the free BIOS empties the path, and nothing is left to prepare.
  hux_model_bios_popup_use_openbios(m.get());
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_FALSE(hux_model_play_needs_bios_prepare(m.get())) << "the free BIOS needs no preparing";
}

// A fresh model has fixed button labels and no BIOS to prepare. Its BIOS card shows until
// bios_not_required hides it, and a BIOS that is not required is never missing.
TEST_F(Bios, TextsAndGates) {
  TestModel m = build();
  EXPECT_STREQ(hux_model_prepare_bios_label(m.get()), "Prepare BIOS");
  EXPECT_STREQ(hux_model_prepare_this_bios_label(m.get()), "Prepare this BIOS");
  EXPECT_NE(std::strstr(hux_model_bios_not_in_build_text(m.get()), "switch back to OpenBIOS"), nullptr);
  EXPECT_FALSE(hux_model_can_prepare_bios(m.get()));
  EXPECT_TRUE(hux_model_bios_card_visible(m.get()));
  m->bios_not_required = 1;
  EXPECT_FALSE(hux_model_bios_card_visible(m.get()));
  EXPECT_FALSE(hux_model_bios_missing(m.get()));
}

}  // namespace

}  // namespace bios_test
