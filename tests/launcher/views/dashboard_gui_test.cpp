// The home page in a real window (CI runs these under Xvfb), driven by
// ZEP_SCRIPT: the game card in each verdict against reference pictures, the
// MSU-1 patch taken from the card and played, and the cover gallery of a
// disc console stepping through its artwork.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "launcher/launcher.h"
#include "launcher/model/platform_profile.h"
#include "launcher/window/picker_browser.h"
#include "platform/file_dialog.h"
#include "tests/launcher/model_fixture.h"
#include "tests/launcher/views/launcher_gui.h"

namespace dashboard_gui_test {

namespace {

using namespace launcher_gui;
namespace fs = std::filesystem;


// A cover picture: one colour with a lighter band across the middle.
void write_cover(const std::string& file, uint8_t r, uint8_t g, uint8_t b) {
  const int w = 120, h = 170;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool band = y > h / 3 && y < 2 * h / 3;
      uint8_t* p = &px[(size_t(y) * w + x) * 3];
      p[0] = band ? uint8_t(r / 2 + 128) : r;
      p[1] = band ? uint8_t(g / 2 + 128) : g;
      p[2] = band ? uint8_t(b / 2 + 128) : b;
    }
  stbi_write_png(file.c_str(), w, h, 3, px.data(), w * 3);
}

int disc_identity(const char*, DiscIdentityResult* out) {
  std::snprintf(out->serial, sizeof out->serial, "SLUS-01234");
  std::snprintf(out->region, sizeof out->region, "NTSC-U");
  out->iso_header_ok = 1;
  out->state = 1;
  return 1;
}

class DashboardGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    rom_ = read_text(path("game.sfc"));
    sha256_digest(rom_.data(), rom_.size(), sha256_);
    config_.region_label = "(USA)";
  }
  std::string shots(const std::string& script) { return "size:1100x880;wait:4;" + script; }
  // Copies the screenshots into FW_SHOT_DIR when it is set, to be looked at.
  void keep(std::initializer_list<const char*> names) {
    const char* dir = std::getenv("FW_SHOT_DIR");
    if (!dir || !*dir) return;
    for (const char* name : names)
      fs::copy_file(name, std::string(dir) + "/" + name, fs::copy_options::overwrite_existing);
  }

  std::string rom_;
  uint8_t sha256_[32];
};

TEST_F(DashboardGui, TheCardInEachVerdict) {
  config_.expected_sha256 = sha256_;
  config_.expected_sha256_count = 1;
  const std::string save = path("Fablewick (USA) - a save with a long name.srm");
  write_text(save, std::string(8192, '\0'));
  config_.battery_save_path = save.c_str();
  ASSERT_EQ(run(shots("shot:verified.png;quit")), kRunWindowQuit) << log_;
  keep({"verified.png"});
  expect_like_reference("verified.png", "card_verified.png");
  config_.battery_save_path = nullptr;

  config_.expected_sha256 = nullptr;
  config_.expected_sha256_count = 0;
  ASSERT_EQ(run(shots("shot:unverified.png;quit")), kRunWindowQuit);
  keep({"unverified.png"});

  const std::string title_sha1 = sha1_hex_of("the right dump"), this_sha1 = sha1_hex_of(rom_);
  const LauncherCatalogRow rows[] = {{"Fablewick (USA)", nullptr, title_sha1.c_str(), nullptr, 1, nullptr},
                                     {"Fablewick (Beta 2)", nullptr, this_sha1.c_str(), nullptr, 0, nullptr}};
  config_.catalog = rows;
  config_.catalog_count = 2;
  ASSERT_EQ(run(shots("shot:wrong.png;quit")), kRunWindowQuit);
  keep({"wrong.png"});
  expect_like_reference("wrong.png", "card_wrong.png");

  config_.catalog = nullptr;
  config_.catalog_count = 0;
  for (const char* cfg : {"rom.cfg", "bin/rom.cfg"}) fs::remove(cfg);
  ASSERT_EQ(run(shots("shot:missing.png;quit"), nullptr), kRunWindowQuit);
  keep({"missing.png"});
}

// "Patch ROM" on the card, then PLAY: the launcher hands out the patched copy.
// No desktop picker here: the built-in browser answers.
int no_dialog_program(const FileDialogRequest*, char*, size_t) { return kFileDialogNoHelper; }

// A player with the keyboard alone: from PLAY, Tab round to Browse For ROM,
// Return opens the picker with its file field ready; Shift+Tab goes back to
// the list, on the chosen ROM's row, Down to the next file and Return choose
// it. Return on Browse For ROM again: Shift+Tab to the list, on that ROM's
// row now, Down to the next file highlights it, which fills the file field;
// Tab, Tab on to "Use selected file" and Return choose the highlighted file.
// Tab on to Import (past nothing else), where a typed path and Return
// choose a save; Backspace to PLAY and Return plays the chosen ROM with the
// imported save.
TEST_F(DashboardGui, TheHomePageByKeysAlone) {
  platform_file_dialog_set_hook(no_dialog_program);
  fs::create_directories(path("saves"));
  const std::string save = path("saves/game.srm");
  config_.battery_save_path = save.c_str();
  write_text(path("other.sfc"), std::string(65536, '\1'));
  write_text(path("third.sfc"), std::string(65536, '\3'));
  const std::string imported(8192, 'Z');
  write_text(path("old.srm"), imported);
  const std::string script = shots("key:tab;wait:2;key:tab;wait:2;shot:keys_browse.png;key:return;wait:4;"
                                   "key:shift+tab;wait:2;key:down;wait:2;shot:keys_picker.png;key:return;wait:4;"
                                   "key:return;wait:4;key:shift+tab;wait:2;key:down;wait:2;"
                                   "shot:keys_highlight.png;key:tab;wait:2;key:tab;wait:2;shot:keys_use.png;"
                                   "key:return;wait:4;"
                                   "key:tab;wait:2;shot:keys_import.png;key:return;wait:4;text:" + path("old.srm") +
                                   ";wait:2;key:return;wait:4;key:backspace;wait:2;shot:keys_play.png;key:return;"
                                   "wait:4;quit");
  const int result = run(script);
  platform_file_dialog_set_hook(nullptr);
  native_picker_failed = false;  // the next tests' pickers try the dialog again
  keep({"keys_browse.png", "keys_picker.png", "keys_highlight.png", "keys_use.png", "keys_import.png",
        "keys_play.png"});
  ASSERT_EQ(result, kRunWindowPlay) << log_;
  EXPECT_TRUE(fs::equivalent(out_, path("third.sfc"))) << out_;
  EXPECT_EQ(read_text(save), imported);
}

// A path to nothing refused by "Use selected file", pressed with Space: the
// file field takes the keyboard with the path selected, so the next path
// typed replaces it and Return chooses it; PLAY then plays that ROM.
TEST_F(DashboardGui, AfterARefusalByItsButtonTheBrowsersFileFieldTakesWhatIsTyped) {
  platform_file_dialog_set_hook(no_dialog_program);
  write_text(path("other.sfc"), std::string(65536, '\1'));
  const std::string script = shots("key:tab;wait:2;key:tab;wait:2;key:return;wait:4;text:" + path("nothing.sfc") +
                                   ";wait:2;key:tab;wait:2;key:space;wait:4;shot:refused.png;text:" +
                                   path("other.sfc") + ";wait:2;shot:retyped.png;key:return;wait:4;"
                                   "key:backspace;wait:2;key:return;wait:4;quit");
  const int result = run(script);
  platform_file_dialog_set_hook(nullptr);
  native_picker_failed = false;  // the next tests' pickers try the dialog again
  keep({"refused.png", "retyped.png"});
  ASSERT_EQ(result, kRunWindowPlay) << log_;
  EXPECT_TRUE(fs::equivalent(out_, path("other.sfc"))) << out_;
  expect_like_reference("refused.png", "browser_refused.png");
}

TEST_F(DashboardGui, TheMsu1PatchFromTheCardIsWhatPlayStarts) {
  Msu1Offer offer;
  offer_msu1(&config_, rom_, path("msu1.ips"), &offer);
  ASSERT_EQ(run(shots("shot:offer.png;click:216,698;wait:4;shot:patched.png;click:971,810;wait:4;quit")),
            kRunWindowPlay)
      << log_;
  keep({"offer.png", "patched.png"});
  EXPECT_EQ(std::string(out_), "game.msu1.sfc");
  EXPECT_TRUE(read_text(out_) == msu1_patched(rom_));
  EXPECT_TRUE(has("launcher: wrote MSU-1 patched ROM: ")) << log_;
}

// A disc console's card: the cover gallery from the artwork folder of the
// disc's serial, stepped with its arrows.
TEST_F(DashboardGui, TheCoverGalleryStepsThroughTheDiscsArtwork) {
  hux_config_apply_platform("psx", &config_);
  config_.title = "Fablewick";
  config_.console_name = "PLAYSTATION";
  config_.disc_identity_hook = disc_identity;
  const std::string art = path("art");
  fs::create_directories(art + "/SLUS-01234");
  write_cover(art + "/SLUS-01234/back.png", 40, 90, 200);
  write_cover(art + "/SLUS-01234/Front.png", 200, 60, 60);
  write_cover(art + "/SLUS-01234/disc.png", 60, 180, 80);
  config_.cover_source = art.c_str();
  write_text(path("game.cue"), "FILE \"game.bin\" BINARY\n");
  // Front first; the right arrow steps to the back; a click on the picture
  // enlarges it; Escape is its Close, back to the card.
  ASSERT_EQ(run(shots("shot:gallery1.png;click:382,257;wait:3;shot:gallery2.png;click:224,257;wait:3;"
                      "shot:gallery_large.png;key:escape;wait:3;shot:gallery_closed.png;quit"),
                "game.cue"),
            kRunWindowQuit)
      << log_;
  keep({"gallery1.png", "gallery2.png", "gallery_large.png", "gallery_closed.png"});
  expect_like_reference("gallery2.png", "card_disc_gallery.png");
  expect_like_reference("gallery_closed.png", "card_disc_gallery.png");
}

}  // namespace

}  // namespace dashboard_gui_test
