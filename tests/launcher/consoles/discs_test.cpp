// The disc set of a multi-disc title and the disc identity of a disc console.
#include "launcher/consoles/discs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/content/content_selection.h"
#include "tests/launcher/model_fixture.h"

namespace discs_test {

namespace {

// A PSX config with a two-disc set whose rows point at the fixture's own strings, so rows_ and the
// paths must outlive every model built. bios_used is 0 so readiness does not depend on a BIOS.
class Discs : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    config_ = LauncherConfig{};
    hux_config_apply_platform("psx", &config_);
    config_.title = "Dunvexile";
    config_.bios_used = 0;
    one_ = path("Dunvexile (Disc 1).cue");
    two_ = path("Dunvexile (Disc 2).cue");
    rows_[0] = {1, "Disc One", one_.c_str()};
    // No label and number 0, so this row's label comes from its position.
    rows_[1] = {0, nullptr, two_.c_str()};
    config_.disc_set = rows_;
    config_.disc_set_count = 2;
  }
  std::string one_, two_;
  LauncherDiscRow rows_[2];
};

// Position 1 gives "Disc 2", a position past the set gives "", and index -1 gives number 0. A disc
// counts as located only once its file exists.
TEST_F(Discs, LabelsNumbersAndPaths) {
  TestModel m = build();
  EXPECT_EQ(hux_model_disc_count(m.get()), 2);
  EXPECT_STREQ(hux_model_disc_label(m.get(), 0), "Disc One");
  EXPECT_STREQ(hux_model_disc_label(m.get(), 1), "Disc 2") << "no label, number 0: its position + 1";
  EXPECT_STREQ(hux_model_disc_label(m.get(), 2), "");
  EXPECT_EQ(hux_model_disc_number(m.get(), 1), 2);
  EXPECT_EQ(hux_model_disc_number(m.get(), -1), 0);
  EXPECT_STREQ(hux_model_disc_default_name(m.get(), 1), "Dunvexile (Disc 2).cue");
  EXPECT_EQ(hux_model_located_disc_count(m.get()), 0);
  write_text(one_, "cue");
  EXPECT_TRUE(hux_model_disc_present(m.get(), 0));
  EXPECT_EQ(hux_model_located_disc_count(m.get()), 1);
}

// Content is matched to a disc by file name, ignoring folder and case. disc_number is one-based,
// so the second disc stores 2.
TEST_F(Discs, SelectingContentFollowsTheSet) {
  write_text(one_, "cue");
  write_text(two_, "cue");
  TestModel m = build(one_.c_str());
  EXPECT_EQ(hux_model_current_disc(m.get()), 0);
  EXPECT_EQ(m->settings.disc_number, 1);
  // The same disc file under another folder and case still counts as disc 2.
  std::filesystem::create_directories(path("elsewhere"));
  write_text(path("elsewhere/dunvexile (disc 2).CUE"), "cue");
  hux_model_select_content(m.get(), path("elsewhere/dunvexile (disc 2).CUE").c_str());
  EXPECT_EQ(hux_model_current_disc(m.get()), 1);
  EXPECT_EQ(m->settings.disc_number, 2);
  // Choosing disc 0 makes its path the content path again.
  hux_model_select_disc(m.get(), 0);
  EXPECT_EQ(m->content_path, one_);
  // A file that is no disc of the set becomes the current disc's path.
  write_text(path("patched.cue"), "cue");
  hux_model_select_content(m.get(), path("patched.cue").c_str());
  EXPECT_EQ(hux_model_disc_path(m.get(), 0), path("patched.cue"));
}

// Starting from "disc 1" in the file name, the search also tries the name without a blank and
// finds "disc2". It returns how many discs it found, so a second run returns 0.
TEST_F(Discs, FindsTheOtherDiscsByTheirNumber) {
  const std::string mine = path("my dunvexile disc 1.bin");
  const std::string other = path("my dunvexile disc2.bin");  // the second try: no blank
  write_text(mine, "bin");
  write_text(other, "bin");
  TestModel m = build(mine.c_str());
  ASSERT_EQ(hux_model_disc_path(m.get(), 0), mine);
  EXPECT_EQ(hux_model_locate_other_discs(m.get()), 1);
  EXPECT_EQ(hux_model_disc_path(m.get(), 1), other);
  EXPECT_EQ(hux_model_located_disc_count(m.get()), 2);
  EXPECT_EQ(hux_model_locate_other_discs(m.get()), 0) << "nothing left to find";
}

// A fake host: any SBI path containing "bad" fails with an error; any other gives the disc path
// plus "+sbi".
int sbi_hook(const char* disc, const char* sbi, char* out, size_t size, char* error, size_t error_size) {
  if (std::strstr(sbi, "bad")) {
    std::snprintf(error, error_size, "That SBI file belongs to another disc.");
    return 0;
  }
  std::snprintf(out, size, "%s+sbi", disc);
  return 1;
}

// With no hook, setting an SBI file fails with a message. With the hook, a rejected file keeps the
// old path, and ".SBI" in upper case is still taken as an SBI file.
TEST_F(Discs, SbiFilesGoThroughTheHost) {
  TestModel n = build();
  hux_model_set_disc_path(n.get(), 1, "x.sbi");
  EXPECT_STREQ(n->job_error, "Select a supported disc first, then select its matching SBI file.");
  n->sbi_hook = sbi_hook;
  hux_model_set_disc_path(n.get(), 1, "bad.sbi");
  EXPECT_STREQ(n->job_error, "That SBI file belongs to another disc.");
  EXPECT_EQ(hux_model_disc_path(n.get(), 1), two_);
  hux_model_set_disc_path(n.get(), 1, "good.SBI");
  EXPECT_EQ(hux_model_disc_path(n.get(), 1), two_ + "+sbi");
}

// identity_hook is a plain function, so each test sets the answer here before building a model.
DiscIdentityResult g_identity;
int identity_hook(const char*, DiscIdentityResult* out) {
  *out = g_identity;
  return 1;
}

// With no identity hook, a disc reads as UNKNOWN and NTSC-U with state 1, and is ready to play.
TEST_F(Discs, IdentityFromTheHostOrTheDefault) {
  write_text(one_, "cue");
  TestModel plain = build(one_.c_str());
  EXPECT_STREQ(plain->disc_serial, "UNKNOWN");
  EXPECT_STREQ(plain->disc_region, "NTSC-U");
  EXPECT_EQ(plain->disc_state, 1);
  EXPECT_TRUE(hux_model_ready_to_play(plain.get()));

  g_identity = DiscIdentityResult{};
  std::memset(g_identity.serial, 'S', sizeof g_identity.serial);  // no NUL from the host
  std::snprintf(g_identity.title, sizeof g_identity.title, "Dunvexile");
  g_identity.state = 3;
  config_.disc_identity_hook = identity_hook;
  TestModel failed = build(one_.c_str());
  // The host filled the serial with no terminator, and the model keeps 15 characters and ends the
  // string itself.
  EXPECT_EQ(std::string(failed->disc_serial), std::string(15, 'S'));
  EXPECT_STREQ(failed->disc_title, "Dunvexile");
  // State 3 blocks play and mod editing.
  EXPECT_FALSE(hux_model_ready_to_play(failed.get())) << "verification failed";
  EXPECT_FALSE(hux_model_mods_editable(failed.get()));

  g_identity.state = 1;
  // close_launcher, seen when content is selected, marks the disc check to close and sets the
  // launch result to quit.
  g_identity.close_launcher = 1;
  TestModel closing = build();
  hux_model_select_content(closing.get(), one_.c_str());
  EXPECT_TRUE(closing->disc_check_close);
  EXPECT_EQ(closing->launch_result, kLaunchQuit);
  EXPECT_FALSE(hux_model_mods_editable(closing.get()));
}

}  // namespace

}  // namespace discs_test
