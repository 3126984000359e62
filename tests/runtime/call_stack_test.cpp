// The recompiled call stack: its 64-name cap, pops, the call trace it arms,
// its printout and its two post-mortem report sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/call_stack.h"
#include "runtime/frame_driver.h"

namespace call_stack_test {

namespace {

// A fake write log: armed on demand, recording begins and ends.
bool g_trace_armed;
// Each trace begin is stored as "begin <name>" and each end as "end", so a test can compare the
// whole event sequence with one vector.
std::vector<std::string> g_trace_calls;
bool fake_armed(void) { return g_trace_armed; }
void fake_begin(const char* name) { g_trace_calls.push_back(std::string("begin ") + name); }
void fake_end(void) { g_trace_calls.push_back("end"); }
// SetUp installs these ops, and tests flip g_trace_armed to decide whether a push of a matching
// name may open a trace.
const RecompCallTraceOps kFakeTrace = {fake_armed, fake_begin, fake_end};

// 64 distinct static names.
const char* slot_name(int i) {
  // Static storage keeps every returned pointer valid for the whole run, and the extra row lets
  // index RECOMP_STACK_SLOTS be named too.
  static char names[RECOMP_STACK_SLOTS + 1][24];
  // Two zero-padded digits, so index 63 becomes "routine_63", the innermost line the cap-abort
  // death test expects.
  std::snprintf(names[i], sizeof names[i], "routine_%02d", i);
  return names[i];
}

// Runs one report section into a temporary file and returns its text: ftell after the section
// sizes the string, and the resize to fread's count drops any shortfall.
std::string report(void (*section)(FILE*)) {
  FILE* f = std::tmpfile();
  section(f);
  std::string text(size_t(std::ftell(f)), '\0');
  std::rewind(f);
  const size_t n = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  text.resize(n);
  return text;
}

struct CallStack : testing::Test {
  void SetUp() override {
    recomp_stack_frame_reset();
    // Frame reset empties the stack but keeps the current name, so one pop at depth 0 is what sets
    // the name back.
    recomp_stack_pop();  // current name back to "(none)"
    recomp_abandon_sites_clear();
    g_trace_armed = false;
    g_trace_calls.clear();
    recomp_stack_set_call_trace_ops(&kFakeTrace);
  }
  // Unwinds whatever a failed test left pushed, then detaches the fake trace ops.
  void TearDown() override {
    while (recomp_stack_depth() > 0) recomp_stack_pop();
    recomp_stack_set_call_trace_ops(nullptr);
  }
};

TEST_F(CallStack, PopsBackToNone) {
  EXPECT_STREQ(recomp_stack_current(), "(none)");
  recomp_stack_push("outer");
  recomp_stack_push("inner");
  EXPECT_STREQ(recomp_stack_current(), "inner");
  // A pop returns the name that becomes current: popping "inner" off outer, inner yields "outer".
  EXPECT_STREQ(recomp_stack_pop(), "outer");
  EXPECT_STREQ(recomp_stack_leave(), "(none)") << "a pop at depth 1";
  EXPECT_STREQ(recomp_stack_current(), "(none)");
  EXPECT_STREQ(recomp_stack_pop(), "(none)") << "a pop at depth 0 changes nothing";
  EXPECT_EQ(recomp_stack_depth(), 0);
}

TEST_F(CallStack, KeepsSixtyFourNames) {
  for (int i = 0; i < RECOMP_STACK_SLOTS; ++i) recomp_stack_push(slot_name(i));
  EXPECT_EQ(recomp_stack_depth(), 64);
  // Pushes 0 to 63 fill all 64 slots; this 65th name is not stored but still becomes current.
  recomp_stack_push("one_too_deep");
  EXPECT_EQ(recomp_stack_depth(), 64) << "the 65th push is not kept";
  EXPECT_STREQ(recomp_stack_current(), "one_too_deep") << "but it is the current name";
  // The pop removes slot 63, routine_63, and returns the name now on top, routine_62, leaving
  // depth 63.
  EXPECT_STREQ(recomp_stack_pop(), slot_name(62)) << "the next pop removes the 64th name";
  EXPECT_EQ(recomp_stack_depth(), 63);
}

TEST_F(CallStack, FrameResetEmptiesTheStackButKeepsTheName) {
  recomp_stack_push("a");
  recomp_stack_push("b");
  recomp_stack_frame_reset();
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_STREQ(recomp_stack_current(), "b");
}

TEST_F(CallStack, TracesTheCallWhoseNameHasThePrefix) {
  g_trace_armed = true;
  recomp_stack_push("main_loop");
  recomp_stack_push("vram_payload_handler_M1X1");
  recomp_stack_push("vram_payload_handler_M0X0");  // already tracing: no second trace
  // A null name still takes a level: with four pushes, the third pop below brings the depth to 1,
  // under the traced call at depth 2, and ends the trace.
  recomp_stack_push(nullptr);
  EXPECT_EQ(g_trace_calls, std::vector<std::string>{"begin vram_payload_handler_M1X1"});
  recomp_stack_pop();
  recomp_stack_pop();
  EXPECT_EQ(g_trace_calls.size(), 1u) << "still inside the traced call";
  recomp_stack_pop();
  EXPECT_EQ(g_trace_calls.back(), "end") << "popping back below the traced call closes it";
  recomp_stack_pop();

  g_trace_calls.clear();
  recomp_stack_push("vram_payload_handler_M0X1");
  recomp_stack_pop();
  EXPECT_EQ(g_trace_calls, (std::vector<std::string>{"begin vram_payload_handler_M0X1", "end"}));
}

TEST_F(CallStack, NoTraceWhileTheWriteLogIsNotArmed) {
  recomp_stack_push("vram_payload_handler_M1X1");
  recomp_stack_pop();
  g_trace_armed = true;
  recomp_stack_push("vram_payload_handler");  // shorter than the prefix
  // The leading character keeps the name from starting with the prefix, so no trace opens even
  // while armed.
  recomp_stack_push("xvram_payload_handler_M");
  recomp_stack_pop();
  recomp_stack_pop();
  EXPECT_TRUE(g_trace_calls.empty());
}

TEST_F(CallStack, PrintsInnermostFirst) {
  recomp_stack_push("reset");
  recomp_stack_push("nmi");
  testing::internal::CaptureStderr();
  recomp_stack_print();
  // Index 0 is the innermost call, and the header gives the current depth.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Recomp call stack (2 deep):\n  [0] nmi\n  [1] reset\n");
}

TEST_F(CallStack, StackBalanceSectionIsDisabled) {
  EXPECT_EQ(report(recomp_report_stack_balance),
            "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
}

TEST_F(CallStack, UnresolvedAbandonsSection) {
  // Even with no sites, the section writes every counter and an empty sites array.
  EXPECT_EQ(report(recomp_report_unresolved_abandons),
            "  \"unresolved_abandons\": {\n    \"total_hits\": 0,\n    \"distinct_sites\": 0,\n"
            "    \"overflowed_hits\": 0,\n    \"sites\": [\n    ]\n  },\n");

  recomp_set_frame_counter(7);
  // Worked: 0x80ABCD is hit at frames 7 and 9, so it has 2 hits, first 7 and last 9, and last_hrv
  // is the second hit's 0x34, printed as decimal 52; sites are listed in first-hit order.
  recomp_note_unresolved_abandon(0x80ABCD, 0x12);
  recomp_note_unresolved_abandon(0x7E1000, 0x00);
  recomp_set_frame_counter(9);
  recomp_note_unresolved_abandon(0x80ABCD, 0x34);
  recomp_set_frame_counter(0);
  EXPECT_EQ(report(recomp_report_unresolved_abandons),
            "  \"unresolved_abandons\": {\n    \"total_hits\": 3,\n    \"distinct_sites\": 2,\n"
            "    \"overflowed_hits\": 0,\n    \"sites\": [\n"
            "      {\"site\": \"0x80ABCD\", \"hits\": 2, \"first_frame\": 7, \"last_frame\": 9, \"last_hrv\": 52},\n"
            "      {\"site\": \"0x7E1000\", \"hits\": 1, \"first_frame\": 7, \"last_frame\": 7, \"last_hrv\": 0}"
            "\n    ]\n  },\n");
}

TEST_F(CallStack, AbandonSitesBeyondTheTableOnlyCount) {
  // Sites run from 0x808000 upward, two more than the table holds; 64 distinct sites fill it, and
  // the last two only add to overflowed_hits.
  for (uint32_t pc = 0; pc < RECOMP_ABANDON_SITE_SLOTS + 2; ++pc) recomp_note_unresolved_abandon(0x808000 + pc, 0);
  recomp_note_unresolved_abandon(0x808000, 0);  // a known site still counts its hits
  const std::string text = report(recomp_report_unresolved_abandons);
  // 66 distinct notes plus the repeat of 0x808000 make 67 hits in all.
  EXPECT_NE(text.find("\"total_hits\": 67,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"distinct_sites\": 64,"), std::string::npos);
  EXPECT_NE(text.find("\"overflowed_hits\": 2,"), std::string::npos);
  EXPECT_NE(text.find("{\"site\": \"0x808000\", \"hits\": 2,"), std::string::npos);
}

TEST(CallStackDeathTest, CapAbortPrintsTheStack) {
  // With the environment flag set, the 65th push aborts instead of being dropped, printing a cap
  // line with the next name and depth before the stack, innermost first.
  EXPECT_DEATH(
      {
        setenv("CORVELQUIN_STACK_CAP_ABORT", "1", 1);
        for (int i = 0; i < RECOMP_STACK_SLOTS; ++i) recomp_stack_push(slot_name(i));
        recomp_stack_push("overflowing");
      },
      "\\[recomp-stack-cap\\] next=overflowing depth=64\nRecomp call stack \\(64 deep\\):\n  \\[0\\] routine_63");
}

}  // namespace

}  // namespace call_stack_test
