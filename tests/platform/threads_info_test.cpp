/*
 * Tests the platform thread helpers: a named worker thread must show up alongside the caller in
 * the thread list and report its name, and a captured backtrace must resolve at least one frame to
 * a gtest symbol.
 */
#include "platform/threads_info.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace threads_info_test {

namespace {

TEST(PlatformThreads, ListsEveryThreadWithItsName) {
  std::atomic<int> tid{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), "fw-worker");
    // The tid is published only after the name is set, so once the main thread's spin loop sees a
    // nonzero tid, the name is already in place.
    tid = platform_current_tid();
    while (!done) std::this_thread::yield();
  });
  while (!tid) std::this_thread::yield();
  int tids[64];
  const int n = platform_list_threads(tids, 64);
  ASSERT_GE(n, 2);
  EXPECT_NE(std::find(tids, tids + n, platform_current_tid()), tids + n);
  EXPECT_NE(std::find(tids, tids + n, tid.load()), tids + n);
  char name[32];
  platform_thread_name(tid, name, sizeof name);
  EXPECT_STREQ(name, "fw-worker");
  // A tid of -1 must overwrite the buffer, which still holds "fw-worker", with an empty string.
  platform_thread_name(-1, name, sizeof name);
  EXPECT_STREQ(name, "");
  // Setting done ends the worker's yield loop, so join can return.
  done = true;
  worker.join();
}

TEST(PlatformThreads, BacktraceFramesResolveToExportedSymbols) {
  PlatformRegs regs;
  ASSERT_TRUE(platform_capture_regs(&regs));
  EXPECT_NE(regs.pc, 0u);
  EXPECT_NE(regs.sp, 0u);
  void* pcs[32];
  const int n = platform_backtrace(pcs, 32);
  ASSERT_GT(n, 2);
  // gtest's own frames are exported from the test program (linked -rdynamic).
  bool named = false;
  for (int i = 0; i < n; ++i)
    if (const char* s = platform_symbol_name(pcs[i])) named |= std::string(s).find("testing") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_EQ(platform_symbol_name(nullptr), nullptr);
}

}  // namespace

}  // namespace threads_info_test
