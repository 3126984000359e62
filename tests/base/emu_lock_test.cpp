// The emulation lock: per-thread nesting, the deferred hook at the outermost
// release, and unwinding after a long jump across held locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <thread>

#include "base/emu_lock.h"
#include "tests/support/wait_until.h"

namespace emu_lock_test {

namespace {

int g_hook_runs;
int g_hook_depth_seen;

void counting_hook(void) {
  ++g_hook_runs;
  g_hook_depth_seen = host_emulation_lock_depth();
}

// Takes and releases the lock itself, as the audio throttle does.
void relocking_hook(void) {
  ++g_hook_runs;
  host_emulation_lock();
  host_emulation_lock();
  host_emulation_unlock();
  host_emulation_unlock();
}

// True when another thread takes and releases the lock (a lock left held
// keeps it waiting: false after the tests' patience).
bool other_thread_can_lock(void) {
  std::atomic<bool> took{false};
  std::thread other([&] {
    host_emulation_lock();
    took = true;
    host_emulation_unlock();
  });
  if (!wait_until([&] { return took.load(); })) {
    other.detach();
    return false;
  }
  other.join();
  return true;
}

struct EmuLock : testing::Test {
  void SetUp() override {
    g_hook_runs = 0;
    g_hook_depth_seen = -1;
    recomp_set_deferred_hook(counting_hook);
    host_set_throttle_enabled(true);
  }
  void TearDown() override {
    host_set_throttle_enabled(false);
    recomp_set_deferred_hook(nullptr);
    recomp_suppress_deferred_hook(false);
    host_emulation_unlock_to_depth(0);
  }
};

TEST_F(EmuLock, HookRunsOnlyAtTheOutermostReleaseAndOutsideTheLock) {
  host_emulation_lock();
  host_emulation_lock();
  host_emulation_lock();
  EXPECT_EQ(host_emulation_lock_depth(), 3);
  host_emulation_unlock();
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 0);
  EXPECT_EQ(host_emulation_lock_depth(), 1);
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_EQ(g_hook_depth_seen, 0);
  EXPECT_EQ(host_emulation_lock_depth(), 0);
}

TEST_F(EmuLock, HookIsSkippedWithoutTheThrottleFlagAndInHiddenFrames) {
  host_set_throttle_enabled(false);  // unpaced: turbo, DisableFrameDelay, outside a frame
  host_emulation_lock();
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 0);

  host_set_throttle_enabled(true);
  recomp_suppress_deferred_hook(true);  // as during run-ahead's hidden frames
  host_emulation_lock();
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 0);

  recomp_suppress_deferred_hook(false);
  host_emulation_lock();
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 1);
}

TEST_F(EmuLock, HookThatTakesTheLockDoesNotReenter) {
  recomp_set_deferred_hook(relocking_hook);
  host_emulation_lock();
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_EQ(host_thread_state()->deferred_hook_guard, 0);
  EXPECT_EQ(host_emulation_lock_depth(), 0);
}

TEST_F(EmuLock, DepthAndFlagsArePerThread) {
  host_emulation_lock();
  int32_t depth_there = -1;
  uint8_t flag_there = 1;
  std::thread other([&] {
    depth_there = host_emulation_lock_depth();
    flag_there = host_thread_state()->throttle_enabled;
  });
  other.join();
  EXPECT_EQ(depth_there, 0);
  EXPECT_EQ(flag_there, 0);
  host_emulation_unlock();
}

// A guest frame abandoned by a long jump leaves locks taken after the jump
// point behind; unlocking to the saved depth must free the mutex for the
// audio thread.
std::jmp_buf g_jump;
void take_locks_and_jump(int n) {
  for (int i = 0; i < n; ++i) host_emulation_lock();
  std::longjmp(g_jump, 1);
}

TEST_F(EmuLock, UnlockToDepthRecoversFromALongJumpAcrossHeldLocks) {
  host_emulation_lock();  // held by the caller before the frame
  const int32_t saved = host_emulation_lock_depth();
  if (setjmp(g_jump) == 0) take_locks_and_jump(3);
  EXPECT_EQ(host_emulation_lock_depth(), 4);
  host_emulation_unlock_to_depth(saved);
  EXPECT_EQ(host_emulation_lock_depth(), 1);
  EXPECT_EQ(g_hook_runs, 0) << "the caller still holds the lock";
  host_emulation_unlock();
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_TRUE(other_thread_can_lock());
}

TEST_F(EmuLock, ReleaseWithoutALockIsIgnored) {
  testing::internal::CaptureStderr();
  host_emulation_unlock();
  host_emulation_unlock_to_depth(-5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_emulation_lock_depth(), 0);
  EXPECT_EQ(g_hook_runs, 0);
  EXPECT_NE(err.find("released without being held"), std::string::npos);
  EXPECT_TRUE(other_thread_can_lock());
}

}  // namespace

}  // namespace emu_lock_test
