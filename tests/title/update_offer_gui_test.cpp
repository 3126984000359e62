// The update offer in a real window (CI runs this under Xvfb): a released
// copy whose release service names a newer release asks inside its own
// window, over the frozen game, and the window goes on taking its events
// while the question is open: a quit (SIGINT, which SDL turns into a quit
// event) ends the game at once, answering No, and nothing is downloaded.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/fake_release_service.h"
#include "tests/title/desktop_run.h"

namespace update_offer_gui_test {

namespace {

using namespace desktop_run;

class UpdateOfferGui : public WindowRun {};

TEST_F(UpdateOfferGui, TheOfferIsAskedInTheGameWindowWhichKeepsAnswering) {
  if (!python()) GTEST_SKIP() << "no python3 for the release service";
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  // A released copy: the release folder's two markers beside the program.
  write_file(player.path("rom_identity.txt"), "any dump\n");
  fs::create_directories(player.path("corvelquin"));
  const fs::path served = player.path("served");
  fs::create_directories(served);
  FakeReleaseService service(served.string());
  ASSERT_TRUE(service.up());
  write_file(served / "latest.json",
             R"({"tag_name": "v0.2.0", "assets": [{"browser_download_url": ")" + service.base() +
                 R"(v0.2.0/fablewick-0.2.0-linux-x64.zip", "digest": "sha256:)" + std::string(64, '0') + "\"}]}");
  write_file(player.path("update.ini"), "[Update]\nReleaseInfoUrl = " + service.base() +
                                            "latest.json\nPackageUrlPrefix = " + service.base() + "\n");

  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_NO_MESSAGEBOX", ""}, {"CORVELQUIN_UPDATE_DUMP", "offer.ppm"}, no_leak_check()};
  bool quit_sent = false;
  o.while_running = [&](pid_t pid) {
    // The offer has been drawn in the window: ask the game to quit.
    if (!fs::exists(player.path("offer.ppm"))) return false;
    kill(pid, SIGINT);
    quit_sent = true;
    return true;
  };
  const RunResult r = player.run(o);
  ASSERT_TRUE(quit_sent) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "update offer OPEN")) << r.err;
  EXPECT_TRUE(contains(r.err, "update offer answered: no")) << r.err;
  EXPECT_FALSE(contains(service.requests(), "/v0.2.0/")) << "nothing was downloaded";
  EXPECT_EQ(names_starting(player.dir(), ".fwk-update-"), std::vector<std::string>{});
  // The picture: the offer's panel over the frozen game, twice its size.
  const std::string ppm = read_file(player.path("offer.ppm"));
  EXPECT_EQ(ppm.rfind("P6\n512 448\n255\n", 0), 0u);
}

}  // namespace

}  // namespace update_offer_gui_test
