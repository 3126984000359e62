// The hook lists behind the per-frame entries, plugin activation, the C
// entries' failure reports, and the VRAM watch.
#include "mods/mod_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "mods/mod_runtime_c.h"
#include "tests/mods/mod_fixtures.h"

namespace mod_hooks_test {

namespace {

using namespace mod_fixtures;

// Records each hook's run, in order, for the checks. clear() empties it before and after each
// test.
std::vector<std::string> g_calls;

void tick_a() { g_calls.push_back("tick a"); }
void tick_b() { g_calls.push_back("tick b"); }
void tick_throws() {
  g_calls.push_back("tick throws");
  throw std::runtime_error("boom");
}
// Throws a value that is not a std::exception.
void tick_throws_int() { throw 42; }
// Records the port and value in decimal and returns 0, letting the next filter run.
int filter_zero(uint16_t port, uint8_t value) {
  g_calls.push_back("zero " + std::to_string(port) + "=" + std::to_string(value));
  return 0;
}
int filter_one(uint16_t, uint8_t) {
  g_calls.push_back("one");
  return 1;
}
// Placed after a filter that returns 1, so any entry from it means the list did not stop.
int filter_never(uint16_t, uint8_t) {
  g_calls.push_back("never");
  return 1;
}
int filter_throws(uint16_t, uint8_t) { throw std::runtime_error("bad filter"); }
// Registers a tick while activation runs, to show which ticks survive activation.
void activate_registers_tick() {
  g_calls.push_back("activation hook");
  mod_frame_tick_list().push_back(tick_b);
}
void plugin_activate() { g_calls.push_back("plugin"); }

class ModHooks : public ModsFolderTest {
 protected:
  void SetUp() override {
    ModsFolderTest::SetUp();
    clear();
  }
  void TearDown() override {
    clear();
    ModsFolderTest::TearDown();
  }
  // The hook lists and the runtime's error are shared across tests, so both are reset here.
  static void clear() {
    g_calls.clear();
    mod_plugin_activation_list().clear();
    mod_frame_tick_list().clear();
    mod_apu_filter_list().clear();
    mod_runtime()->last_error.clear();
  }
};

TEST_F(ModHooks, EmptyListsDoNothing) {
  snes_mod_runtime_frame_tick_c();
  // Across every APU port, 0x2140 through 0x217F, an empty filter list returns 0 and calls
  // nothing.
  for (uint16_t port = 0x2140; port <= 0x217F; ++port) EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(port, 0xFF), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ModHooks, FiltersRunUntilOneSwallowsTheWrite) {
  mod_apu_filter_list() = {filter_zero, nullptr, filter_one, filter_never};
  // The null entry is skipped. filter_zero logs port 0x2141 as 8513, and filter_one returns 1,
  // which ends the list before filter_never.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"zero 8513=7", "one"}));
}

TEST_F(ModHooks, ActivationStartsTheRunsHookListsAfresh) {
  install("demo.pack", "1.0.0", manifest("demo.pack", "1.0.0", feature("main")));
  ASSERT_EQ(init(), "");
  rt_.active_plan.plugins.push_back(ModResolvedPlugin{"fx", "demo.pack", "main", plugin_activate});
  rt_.active_plan.plugins.push_back(ModResolvedPlugin{"fy", "demo.pack", "main", nullptr});
  mod_plugin_activation_list() = {activate_registers_tick, nullptr};
  mod_frame_tick_list() = {tick_a};
  mod_apu_filter_list() = {filter_one};

  // A default runtime that was never started: activation does nothing and leaves the lists as they
  // were.
  ModRuntime idle;  // not initialised: nothing at all
  mod_activate_plugins(&idle);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(mod_frame_tick_list().size(), 1u);

  // The activation hooks run before the plugin activations, and null entries of either kind are
  // skipped. The tick and filter lists are emptied first, so only tick b, added by the hook,
  // remains.
  mod_activate_plugins(&rt_);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"activation hook", "plugin"}));
  EXPECT_EQ(mod_plugin_activation_list().size(), 2u) << "activation hooks stay for the next run";
  EXPECT_TRUE(mod_apu_filter_list().empty());
  g_calls.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_calls, std::vector<std::string>{"tick b"}) << "tick a was registered before activation";
}

// A throw stops the rest of the list for that call, and the failure is logged and kept as the last
// error. The next frame runs again from the first hook.
TEST_F(ModHooks, AThrowingHookIsReportedAndEndsItsListForThisCallOnly) {
  snes_mod_runtime_activate_plugins_c();  // a new run: the failure counts start again
  mod_frame_tick_list() = {tick_a, tick_throws, tick_b};
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: boom\n");
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "Mods are unavailable: boom");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"tick a", "tick throws"}));
  g_calls.clear();
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"tick a", "tick throws"})) << "the next frame starts at the first hook";

  // Starting a new run resets the failure count, so the int throw is logged on its first failure
  // as "unknown exception".
  snes_mod_runtime_activate_plugins_c();
  mod_frame_tick_list() = {tick_throws_int};
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: unknown exception\n");
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "Mods are unavailable: unknown exception");
}

// Nine failing calls log only at failures 1, 2, 4 and 8. The write is never swallowed, and
// filter_never is never reached.
TEST_F(ModHooks, AFilterThatAlwaysThrowsIsReportedAtPowersOfTwo) {
  snes_mod_runtime_activate_plugins_c();
  mod_apu_filter_list() = {filter_throws, filter_never};
  testing::internal::CaptureStderr();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0) << "the write goes through";
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "mods: snes_mod_runtime_filter_apu_write_c failed: bad filter\n";
  EXPECT_EQ(log, line + line + line + line) << "failures 1, 2, 4 and 8";
  EXPECT_TRUE(g_calls.empty()) << "a throwing filter ends the list";
}

TEST_F(ModHooks, InitialiseWithoutATargetLeavesModsOff) {
  // A null digest fails the identity check. No launcher provider is offered, commit still returns
  // 1, and no mods folder is created.
  EXPECT_EQ(snes_mod_runtime_initialize_c(mods_.c_str(), kGame, nullptr), 0);
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "invalid SNES mod target identity");
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1);
  EXPECT_FALSE(fs::exists(mods_));
}

TEST_F(ModHooks, VramWatchNotesWritesOnlyWhileEnabled) {
  ModVramWatch* w = mod_vram_watch_state();
  // Defaults of the watch: language "en" and mode "off".
  EXPECT_EQ(std::string(w->language), "en");
  EXPECT_EQ(std::string(w->mode), "off");
  w->vram_changed = 0;
  // While the watch is disabled, a write leaves vram_changed at 0; once enabled, the same write
  // sets it.
  mod_vram_watch_note_write(0x1234);
  EXPECT_EQ(w->vram_changed, 0);
  w->enabled = 1;
  mod_vram_watch_note_write(0x1234);
  EXPECT_EQ(w->vram_changed, 1);
  w->enabled = 0;
  w->vram_changed = 1;
}

}  // namespace

}  // namespace mod_hooks_test
