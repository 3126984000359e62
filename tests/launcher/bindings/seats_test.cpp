// Seats, player slots and the binding capture state.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/bindings/seats.h"
#include "launcher/window/launcher_pads.h"

namespace seats_test {

namespace {

// Builds a fresh model for one console. use() resets the config, applies the platform profile and
// then forces max_players to 4, replacing the model, so each use() starts with no seat or capture
// state.
class Seats : public ::testing::Test {
 protected:
  void SetUp() override { use("snes"); }
  void use(const char* console) {
    config_ = LauncherConfig{};
    hux_config_apply_platform(console, &config_);
    config_.max_players = 4;
    model_ = std::make_unique<LauncherModel>();
    hux_model_init(model_.get(), &settings_, &config_, nullptr);
  }
  LauncherModel& m() { return *model_; }

  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
};

// assign_seat_source takes a seat, a source (0 none, 1 keyboard, 2 gamepad), a pad instance id, a
// reported name and a GUID.
TEST_F(Seats, SourceLabelsNameThePadTheKeyboardOrNothing) {
  m().mouse_offered = 1;
  m().settings.mouse_with_keyboard = 1;
  hux_model_assign_seat_source(model_.get(), 3, 2, 7, nullptr, nullptr);
  EXPECT_EQ(m().seat_pad_id[3], 7);
  // The pad is stored one above its instance id, so 7 becomes 8, and a seat with no pad stores 0,
  // as checked below.
  EXPECT_EQ(m().settings.seat_gamepad[3], 8);
  // A null name is stored as "Gamepad".
  EXPECT_STREQ(m().seat_pad_name[3], "Gamepad");
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 3), "Gamepad");
  hux_model_assign_seat_source(model_.get(), 2, 2, 1, "Gamepad", "03000000abcd");
  // When the name is only the generic "Gamepad", the label shows the GUID instead.
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 2), "03000000abcd");
  // A name a device reports loses its control characters.
  hux_model_assign_seat_source(model_.get(), 9, 2, 1, "Pad\n[evil]\r", "0300\t00");
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 7), "Pad[evil]");
  EXPECT_STREQ(m().settings.pad_guid[7], "030000");
  hux_model_assign_seat_source(model_.get(), 0, 1, 0, nullptr, nullptr);
  hux_model_assign_seat_source(model_.get(), 1, 1, 0, nullptr, nullptr);
  // With the mouse offered and switched on, only seat 0 reads "Keyboard + Mouse"; seat 1 is plain
  // "Keyboard".
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 0), "Keyboard + Mouse");
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 1), "Keyboard");
  // Source none clears the pad slot and the GUID even when a name and GUID are passed.
  hux_model_assign_seat_source(model_.get(), 2, 0, 5, "x", "y");
  EXPECT_STREQ(hux_model_seat_source_label(model_.get(), 2), "None");
  EXPECT_EQ(m().settings.seat_gamepad[2], 0);
  EXPECT_STREQ(m().settings.pad_guid[2], "");
}

// "connected" only for a device that is there: the keyboard always is; a
// gamepad seat only while its pad is plugged in, found by GUID (or by
// instance id when the seat has no GUID).
TEST_F(Seats, ASeatIsPresentOnlyWhileItsDeviceIsThere) {
  // Two plugged-in pads with instance ids 5 and 9; the count passed in each case hides the later
  // entries.
  const LauncherPad pads[] = {{5, "Pad A", "guid-a", 0, 0}, {9, "Pad B", "guid-b", 0, 0}};
  hux_model_assign_seat_source(model_.get(), 0, kSeatKeyboard, 0, nullptr, nullptr);
  hux_model_assign_seat_source(model_.get(), 1, kSeatGamepad, 5, "Pad A", "guid-a");
  hux_model_assign_seat_source(model_.get(), 2, kSeatGamepad, 9, nullptr, nullptr);
  hux_model_assign_seat_source(model_.get(), 3, kSeatNone, 0, nullptr, nullptr);
  struct Case {
    int seat, count;
    SeatPresence want;
  } cases[] = {{0, 0, kSeatPresent},    {1, 2, kSeatPresent},   {1, 0, kSeatPadMissing},
               {1, 1, kSeatPresent},    {2, 2, kSeatPresent},   {2, 1, kSeatPadMissing},
               {3, 2, kSeatUnassigned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seat);
    EXPECT_EQ(hux_model_seat_presence(model_.get(), c.seat, pads, c.count), c.want);
  }
  // A gamepad seat with no pad chosen yet has nothing to be present.
  hux_model_assign_seat_source(model_.get(), 3, kSeatGamepad, -1, nullptr, nullptr);
  EXPECT_EQ(hux_model_seat_presence(model_.get(), 3, pads, 2), kSeatPadMissing);
}

// PSX offers two slots, and the multitap raises them to four. Turning the multitap off while seat
// 3 is selected pulls the selection back to seat 1, the last slot left.
TEST_F(Seats, PlayStationMultitapSetsThePlayerSlots) {
  use("psx");
  EXPECT_EQ(hux_model_player_slot_count(model_.get()), 2);
  EXPECT_TRUE(hux_model_multitap_offered(model_.get()));
  hux_model_toggle_multitap(model_.get());
  EXPECT_EQ(hux_model_player_slot_count(model_.get()), 4);
  m().selected_seat = 3;
  hux_model_toggle_multitap(model_.get());
  EXPECT_EQ(m().selected_seat, 1);
  // SNES offers no multitap, so the toggle leaves it off and the slot count is the forced
  // max_players; a null model counts one slot.
  use("snes");
  hux_model_toggle_multitap(model_.get());
  EXPECT_EQ(m().settings.multitap, 0);
  EXPECT_EQ(hux_model_player_slot_count(model_.get()), m().max_players);
  EXPECT_EQ(hux_model_player_slot_count(nullptr), 1);
}

// Controller types are kept only for seats 0 and 1, a keyboard seat may hold only type 2, and
// moving a seat to the keyboard sets its type to 2.
TEST_F(Seats, ControllerTypesActOnSeatsZeroAndOne) {
  m().per_seat_controller_types = 1;
  m().controller_types_from_profile = 1;
  m().settings.seat_source[1] = 2;
  hux_model_set_controller_type(model_.get(), 5, 0);  // seat 5 acts on seat 1; 0 stores as 1
  EXPECT_EQ(m().settings.controller_type[1], 1);
  m().settings.seat_source[0] = 1;
  m().settings.controller_type[0] = 2;
  hux_model_set_controller_type(model_.get(), 0, 1);  // a keyboard seat takes only type 2
  EXPECT_EQ(m().settings.controller_type[0], 2);
  hux_model_assign_seat_source(model_.get(), 1, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m().settings.controller_type[1], 2);
}

// Action 12 is not in the SNES profile, so no capture starts. Action 4 starts a key capture, and
// both calls return 12.
TEST_F(Seats, CaptureBeginsOnlyForActionsTheProfileHas) {
  EXPECT_EQ(hux_capture_begin_key(model_.get(), 12), 12);
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(hux_capture_begin_key(model_.get(), 4), 12);
  EXPECT_TRUE(m().capturing && m().capture_binding);
  EXPECT_EQ(m().capture_action, 4);
  EXPECT_FALSE(m().capture_pad);
  hux_capture_begin_pad(model_.get(), 40);  // out of range, but the waiting capture becomes a pad capture
  EXPECT_TRUE(m().capture_pad);
  EXPECT_EQ(m().capture_action, 4);

  // The pad capture writes to the selected seat's pad_bindings and leaves its key binding at 0.
  m().selected_seat = 1;
  hux_capture_store_key(model_.get(), 30);  // a pad capture ignores keys
  hux_capture_store_pad(model_.get(), 3);
  EXPECT_EQ(m().settings.pad_bindings[1][4], 3);
  EXPECT_EQ(m().settings.key_bindings[1][4], 0);
  // Cancelling stops capturing but leaves capture_binding set, and a later pad press stores
  // nothing.
  hux_capture_cancel(model_.get());
  EXPECT_FALSE(m().capturing);
  EXPECT_TRUE(m().capture_binding);
  hux_capture_store_pad(model_.get(), 9);
  EXPECT_EQ(m().settings.pad_bindings[1][4], 3);

  // A shortcut index must be below shortcut_count, so 2 is refused and 1 starts a key capture.
  m().shortcut_count = 2;
  hux_capture_begin_shortcut(model_.get(), 2, 0);
  EXPECT_FALSE(m().capturing);
  hux_capture_begin_shortcut(model_.get(), 1, 0);
  hux_capture_store_key(model_.get(), 44);
  EXPECT_EQ(m().settings.shortcut_keys[1], 44);

  // Hotkey 18 is refused and 17 accepted, and a hotkey capture does not set capturing.
  hux_capture_begin_hotkey(model_.get(), 18);
  EXPECT_FALSE(m().capture_hotkey);
  hux_capture_begin_hotkey(model_.get(), 17);
  EXPECT_TRUE(m().capture_hotkey);
  EXPECT_FALSE(m().capturing);
}

TEST_F(Seats, PadCodes) {
  // With pad_code_index 1, pad 1 and button 3 give 1008. Pad 0 with button 3 gives 4, and button
  // 32 is out of range and gives 0.
  m().pad_code_index = 1;
  EXPECT_EQ(hux_capture_pad_code(model_.get(), 1, 3), 1008);
  EXPECT_EQ(hux_capture_pad_code(model_.get(), 0, 3), 4);
  EXPECT_EQ(hux_capture_pad_code(model_.get(), 1, 32), 0);
}

// On a keyboard seat, map-all walks the 24 PSX actions in the listed order and then stops,
// clearing capturing and the step. The loop is capped at 30 so that a sequence which never ends
// fails rather than hangs.
TEST_F(Seats, MapAllVisitsThePlayStationOrder) {
  use("psx");
  m().settings.seat_source[0] = 1;
  hux_capture_begin_map_all(model_.get());
  std::vector<int> visited = {m().capture_action};
  for (int i = 0; i < 30 && m().map_all_active; i++) {
    hux_capture_map_all_next(model_.get());
    if (m().map_all_active) visited.push_back(m().capture_action);
  }
  const std::vector<int> expected = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  EXPECT_EQ(visited, expected);
  EXPECT_FALSE(m().capturing);
  EXPECT_EQ(m().map_all_step, 0);

  // On a gamepad seat every step waits for a pad button.
  hux_model_assign_seat_source(model_.get(), 0, 2, 4, "Pad", "0300");
  hux_capture_begin_map_all(model_.get());
  EXPECT_TRUE(m().capture_pad);
  hux_capture_map_all_next(model_.get());
  EXPECT_TRUE(m().map_all_pad && m().capture_pad);
  EXPECT_EQ(m().capture_action, 1);

  // SNES has no map-all order, so it never starts.
  use("snes");
  hux_capture_begin_map_all(model_.get());
  EXPECT_FALSE(m().map_all_active);
}

// Resetting shortcuts copies default_shortcut_keys.
TEST_F(Seats, ResetsCopyTheDefaults) {
  m().default_shortcut_keys[2] = 61;
  m().settings.shortcut_keys[2] = 5;
  hux_model_reset_shortcuts(model_.get());
  EXPECT_EQ(m().settings.shortcut_keys[2], 61);

  m().default_settings.key_bindings[1][3] = 99;
  m().has_default_settings = 1;
  // With bindings kept in files, resetting a seat zeroes its key bindings. With
  // bindings_in_settings set, it copies default_settings instead.
  hux_model_reset_seat_bindings(model_.get(), 1);  // bindings live in the files here
  EXPECT_EQ(m().settings.key_bindings[1][3], 0);
  m().bindings_in_settings = 1;
  hux_model_reset_seat_bindings(model_.get(), 1);
  EXPECT_EQ(m().settings.key_bindings[1][3], 99);
}

// On N64, local seats follow tpak_seats (3) unless the profile makes all four seats local. A null
// model has none.
TEST_F(Seats, LocalSeatsFollowTheTransferPakSeats) {
  use("n64");
  m().tpak_seats = 3;
  const int expected = m().profile->all_seats_local ? 4 : 3;
  EXPECT_EQ(hux_model_local_seat_count(model_.get()), expected);
  EXPECT_EQ(hux_model_local_seat_count(nullptr), 0);
  // Seat -3 is stored on seat 0, and a deadzone of 140 is capped at 100.
  hux_model_set_deadzone(model_.get(), -3, 140);
  EXPECT_EQ(m().settings.deadzone[0], 100);
  // Opening the controller page for seat 11 selects seat 7.
  hux_model_open_controller_page(model_.get(), 11);
  EXPECT_EQ(m().page, kPageController);
  EXPECT_EQ(m().selected_seat, 7);
}

}  // namespace

}  // namespace seats_test
