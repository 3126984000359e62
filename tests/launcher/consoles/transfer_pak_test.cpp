// The Transfer Pak of each seat: plugged in by the player or by a cartridge.
#include "launcher/consoles/transfer_pak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/launcher/model_fixture.h"

namespace transfer_pak_test {

namespace {

// Tests how the model decides whether a seat has a Transfer Pak and how it identifies the Game Boy
// cartridge in it through tpak_cart_hook. SetUp offers the pak on two of four seats, and the tests
// also set max_players and tpak_seats on the built model. A seat's override is 1 for plugged in,
// -1 for removed and 0 for following whether a cartridge ROM is set.
class TransferPak : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    config_.max_players = 4;
    config_.tpak_offered = 1;
    config_.tpak_seats = 2;
  }
};

struct CartCall {
  int calls = 0;
  std::string rom;
  bool save_given = false;
};
// The hook is a plain function, so it reports its calls through this global, reset by the test
// that installs it.
CartCall g_cart;

int cart_hook(const char* rom, const char* save, TpakCartInfo* out) {
  g_cart.calls++;
  g_cart.rom = rom;
  g_cart.save_given = save != nullptr;
  // A title with no NUL checks that the model ends the copied title itself: its length becomes the
  // field's size minus one.
  std::memset(out->title, 'T', sizeof out->title);  // no NUL from the host
  out->icon_kind = 2;
  return 1;
}

TEST_F(TransferPak, PakKindPerSeat) {
  TestModel m = build();
  m->max_players = 4;
  m->tpak_seats = 2;
  struct Case {
    const char* what;
    int seat;
    int override_kind;
    const char* rom;
    int kind;
  } cases[] = {
      {"switched on", 0, 1, "", 1},
      {"switched off, even with a cartridge", 0, -1, "gb.gb", 0},
      {"following a cartridge", 1, 0, "gb.gb", 1},
      {"following, no cartridge", 1, 0, "", 0},
      {"a seat without a pak slot", 2, 1, "gb.gb", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only seats 0 to 3 get settings; seat 2 lies past the two pak seats, so it has no pak
    // whatever its settings say.
    if (c.seat < 4) {
      m->settings.tpak_override[c.seat] = c.override_kind;
      std::snprintf(m->settings.tpak_rom[c.seat], sizeof m->settings.tpak_rom[c.seat], "%s", c.rom);
    }
    EXPECT_EQ(hux_model_seat_pak_kind(m.get(), c.seat), c.kind);
  }
  m->settings.tpak_override[0] = 0;
  m->settings.tpak_rom[0][0] = '\0';
  // From 0 with no cartridge, toggling goes to 1, then from 1 to -1.
  hux_model_toggle_tpak(m.get(), 0);
  EXPECT_EQ(m->settings.tpak_override[0], 1);
  hux_model_toggle_tpak(m.get(), 0);
  EXPECT_EQ(m->settings.tpak_override[0], -1);
}

TEST_F(TransferPak, CartridgesAreIdentifiedByTheHost) {
  TestModel m = build();
  m->max_players = 4;
  m->tpak_seats = 2;
  m->tpak_cart_hook = cart_hook;
  g_cart = CartCall{};
  hux_model_set_tpak_cart_rom(m.get(), 1, "/carts/red.gb");
  // Setting a ROM also plugs the pak in and calls the hook with a null save path.
  EXPECT_EQ(m->settings.tpak_override[1], 1);
  EXPECT_EQ(g_cart.rom, "/carts/red.gb");
  EXPECT_FALSE(g_cart.save_given) << "no save chosen: the runtime's default";
  EXPECT_TRUE(m->tpak_cart_identified[1]);
  EXPECT_EQ(std::strlen(m->tpak_cart[1].title), sizeof m->tpak_cart[1].title - 1);
  hux_model_set_tpak_cart_save(m.get(), 1, "/carts/red.sav");
  EXPECT_TRUE(g_cart.save_given);
  hux_model_remove_tpak_cart(m.get(), 1);
  EXPECT_FALSE(m->tpak_cart_identified[1]);
  // Removing the cartridge drops its identification and saved path and sets the override back to
  // following a cartridge.
  EXPECT_EQ(m->settings.tpak_override[1], 0);
  EXPECT_STREQ(m->settings.tpak_save[1], "");
  const int calls = g_cart.calls;
  hux_model_set_tpak_cart_rom(m.get(), 3, "/carts/blue.gb");
  EXPECT_EQ(g_cart.calls, calls) << "seat 3 has no pak slot";
}

}  // namespace

}  // namespace transfer_pak_test
