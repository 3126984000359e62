// The frame path allocates nothing: after the first frame a ROM on the floor
// game side runs, renders (layered) and produces sound without touching the
// heap. An allocation per frame is a stall on the audio-critical path and a
// slow leak in a session of hours.
//
// This program counts every operator new and, outside the sanitizer builds
// (whose own allocator must stay in charge), every malloc, calloc and
// realloc, while a counting scope is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tests/title/gameside/floor/floor_run.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

inline void note_allocation() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

struct CountingScope {
  CountingScope() {
    g_allocations = 0;
    g_counting = true;
  }
  ~CountingScope() { g_counting = false; }
  uint64_t count() const { return g_allocations.load(); }
};

}  // namespace

void* operator new(size_t n) {
  note_allocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note_allocation();
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
// Kept out of line: inlined at a call site, GCC pairs the free with the
// standard operator new it assumes (-Wmismatched-new-delete, an error with
// warnings as errors), not with the replacement above.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc's own entry points stay reachable under these names, so the C
// allocator can be counted without recursion.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
  note_allocation();
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t count, size_t n) {
  note_allocation();
  return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, size_t n) {
  note_allocation();
  return __libc_realloc(p, n);
}
#define FW_COUNTS_C_ALLOCATOR 1
#endif

// The replacements above stay at global scope; the rest is this file's own
// (a unity build puts the other test files beside it).
namespace floor_alloc_test {

namespace {

using floor_test::FloorRun;
using floor_test::FloorRunSetup;
using floor_test::read_rom;

// Every ROM the build assembles (the fixtures and the demo) but those that
// need outside files: the Cx4's boards want their firmware beside them.
std::vector<std::string> fixture_roms() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(FW_ROM_DIR, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".sfc" && name != "board_cx4.sfc" && name != "idle_cx4.sfc")
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FloorAllocations : public ::testing::TestWithParam<std::string> {};

TEST_P(FloorAllocations, NoneAfterTheFirstFrameIn600) {
  const std::string name = GetParam();
  const std::vector<uint8_t> rom = read_rom(name.c_str());
  ASSERT_FALSE(rom.empty()) << name;
  FloorRunSetup setup;
  setup.rom_path = std::string(FW_ROM_DIR) + "/" + name;
  // A pad schedule keeps the demo's player moving (its sprite and scroll paths).
  FloorRun run(rom, {{60, 0x0080}, {200, 0x0040}, {400, 0x0100}}, setup);
  ASSERT_TRUE(run.started) << name;
  // The sound of 600 frames goes into a buffer reserved up front: the
  // collector is the test's, not the frame path's.
  run.audio.reserve(size_t(600) * 2048);
  run.run_to(1);
  CountingScope scope;
  run.run_to(600);
  const uint64_t allocations = scope.count();
  EXPECT_EQ(allocations, 0u) << name << ": " << allocations << " heap allocations in frames 2-600";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FloorAllocations, ::testing::ValuesIn(fixture_roms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string s = info.param;
                           s = s.substr(0, s.find('.'));
                           for (char& c : s)
                             if (c == '_') c = 'X';
                           return s;
                         });

TEST(FloorAllocationCounter, SeesTheAllocationsItIsMeantToSee) {
  // Called through pointers the compiler cannot see through: a new-expression
  // or a malloc whose result goes unused may be elided.
  void* (*volatile new_fn)(size_t) = &::operator new;
  void* (*volatile malloc_fn)(size_t) = &std::malloc;
  CountingScope scope;
  void* p = new_fn(16);
  const uint64_t after_new = scope.count();
  void* q = malloc_fn(16);
  const uint64_t after_malloc = scope.count();
  ::operator delete(p);
  std::free(q);
#ifdef FW_COUNTS_C_ALLOCATOR
  EXPECT_EQ(after_new, 2u);  // operator new, and the malloc under it
  EXPECT_EQ(after_malloc, 3u);
#else
  EXPECT_EQ(after_new, 1u);
  EXPECT_EQ(after_malloc, 1u);
#endif
}

}  // namespace

}  // namespace floor_alloc_test

// In a unity build the next test file follows in this unit.
#undef FW_COUNTS_C_ALLOCATOR
