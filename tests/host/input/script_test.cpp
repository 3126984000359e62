// Input scripts without a console: what each line becomes (and which lines
// are refused with which message), the button names, and the frame-by-frame
// schedule of waits, presses, pokes and value waits against work RAM.
// Scripts driving a real ROM are in tests/bench/headless_script_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/app/main_loop.h"
#include "host/input/script.h"
#include "host/saves/savestate.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "tests/support/scratch_folder.h"

namespace script_test {

namespace {

// Wraps the text as one file named "test.txt" and captures standard error around the parse, so the
// messages never reach the test log and a caller that passes `messages` can match them; with
// nullptr they are discarded.
InputScript parse(const std::string& text, std::string* messages = nullptr) {
  InputScript s{};
  testing::internal::CaptureStderr();
  script_parse_text(&s, text.data(), text.size(), "test.txt");
  const std::string err = testing::internal::GetCapturedStderr();
  if (messages) *messages = err;
  return s;
}

// The pad word of each step until the script finishes (at most `limit` steps).
std::vector<uint32_t> run(InputScript* s, int limit) {
  // Each step's pad word is collected until the script finishes or `limit` steps have run,
  // whichever comes first, so a script that never ends still returns.
  std::vector<uint32_t> pads;
  testing::internal::CaptureStderr();
  for (int i = 0; i < limit && !s->finished; ++i) {
    const uint32_t pad = script_step(s, nullptr);
    // The step on which the script finishes adds no word, so a final quit leaves no trailing entry
    // in the result.
    if (!s->finished) pads.push_back(pad);
  }
  testing::internal::GetCapturedStderr();
  return pads;
}

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    // Work RAM starts zeroed so value waits and pokes see known bytes; an "until ... == 05" never
    // matches until a test writes the value.
    std::memset(WRAM, 0, WRAM_SIZE);
    g_host_flags = HostFlags{};
    recomp_set_frame_counter(0);  // the "f=" of the messages
  }
  // Turbo lines set g_host_flags.turbo, so the flags are cleared again for the next test.
  void TearDown() override { g_host_flags = HostFlags{}; }
};

// The expected message is searched for as a substring, so it may be a prefix of what is printed;
// some cases spell out the echoed line after the colon.
struct RefusedLine {
  const char* line;
  const char* message;  // printed on standard error
};

TEST_F(Script, LinesThatCannotRunAreReportedAndDropped) {
  // In "wait 2147483647\nwait 1" the first wait is accepted and the second is refused, because
  // adding 1 to 2147483647 would pass the int range; bad_lines is still 1.
  const RefusedLine cases[] = {
      {"poke 1FFFF 0102", "script: bad poke line: poke 1FFFF 0102"},  // two bytes would pass the end of WRAM
      {"poke 20000 01", "script: bad poke line"},
      {"poke 100 123", "script: bad poke line"},  // odd number of digits
      {"poke 100 zz", "script: bad poke line"},
      {"pokefor 100 01 0", "script: bad pokefor line"},
      {"forcepoke 100", "script: bad forcepoke line"},
      {"until 1F00 >= 05", "script: bad until line: until 1F00 >= 05"},
      {"until 1F00 ==", "script: bad until line"},
      {"until16 1FFFF == 0", "script: bad until16 line"},  // the word would pass the end of WRAM
      {"until 100 == 100", "script: bad until line"},     // a byte is never 0x100
      {"until 100 == 5 -3", "script: bad until line"},
      {"wait -1", "script: bad wait line"},
      {"wait 10x", "script: bad wait line"},
      {"wait 2147483647\nwait 1", "script: bad wait line: wait 1"},
      {"press a 0", "script: bad press line"},
      {"loadstate 21", "script: bad loadstate line"},
      {"loadstate 0", "script: bad loadstate line"},  // slots count from 1, as the hotkeys do
      {"loadstate fast", "script: bad loadstate line"},
      {"press a+jump", "script: unknown button 'jump'"},
      {"reset now", "script: bad reset line"},
      {"quit now", "script: bad quit line"},
      {"dump ../escape", "script: bad dump line: dump ../escape"},
      {"dump /tmp/abs", "script: bad dump line"},
      {"dump sub/name", "script: bad dump line"},
      {"dump a\\b", "script: bad dump line"},
      {"dump ..", "script: bad dump line"},
      {"dump", "script: bad dump line"},
      {"frobnicate 1 2", "script: unknown command 'frobnicate'"},
      {"press a 1 2 3 4 5 6", "script: bad press line"},
  };
  // Each refused line is parsed on its own, with a newline appended.
  for (const RefusedLine& c : cases) {
    std::string messages;
    const InputScript s = parse(std::string(c.line) + "\n", &messages);
    // A press with a name it does not know keeps the names it knows.
    EXPECT_EQ(s.entries.empty(), std::strncmp(c.line, "press a+", 8) != 0) << c.line;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.line << "\n" << messages;
    // A refused line does not end the run, unlike a wrong turbo or renderer word.
    EXPECT_FALSE(s.finished) << c.line;
    EXPECT_EQ(s.bad_lines, 1) << c.line << ": every line reported is counted";
  }
}

// The waits before a command add up into that command's wait_before. Comment lines, blank lines,
// CR line ends and leading tabs produce nothing.
TEST_F(Script, EachCommandBecomesOneEntryWithItsWait) {
  std::string messages;
  const InputScript s = parse(
      "# a comment line\n"
      "wait 10   # waits add up\n"
      "wait 5\r\n"
      "press p2:a+start 4\n"
      "\tturbo on\n"
      "renderer toggle\n"
      "loadstate 15\n"
      "loadstate quick\n"
      "reset\n"
      "poke 1FFFE 0A0B\n"
      "pokefor 10 FF 3\n"
      "forcepoke 0x20 01\n"
      "until 1F00 != 5 100\n"
      "until16 1F00 == BEEF\n"
      "dump boss_1.v2-a\n"
      "wait 7\n"
      "quit\n"
      "wait 99\n",  // trailing waits have no entry to hold back
      &messages);
  // Thirteen entries: the waits and the comment line make none, and the trailing "wait 99" has no
  // command after it.
  EXPECT_EQ(messages, "script: loaded 13 entries from 'test.txt'\n");
  EXPECT_EQ(s.bad_lines, 0);
  ASSERT_EQ(s.entries.size(), 13u);
  const ScriptEntry* e = s.entries.data();
  EXPECT_EQ(e[0].kind, SCRIPT_PRESS);
  // "p2:" moves player 1's bits up by 12: a (0x100) plus start (0x008) is 0x108, which becomes
  // 0x108000.
  EXPECT_EQ(e[0].pad, 0x108000u);
  EXPECT_EQ(e[0].frames, 4);
  // 15 is the sum of the two waits before the press (10 + 5).
  EXPECT_EQ(e[0].wait_before, 15);
  // connected follows the highest player a press names: 2 here, and 1 in WaitThenPressThenQuit.
  EXPECT_EQ(s.connected, 2) << "only player 2 holds buttons";
  EXPECT_EQ(e[1].kind, SCRIPT_TURBO);
  EXPECT_EQ(e[1].value, 1);
  // No wait line stands between the press and the turbo line, so the turbo entry waits 0 frames.
  EXPECT_EQ(e[1].wait_before, 0);
  EXPECT_EQ(e[2].kind, SCRIPT_RENDERER);
  EXPECT_EQ(e[3].kind, SCRIPT_LOADSTATE);
  // Slots are stored counting from 0, so script slot 15 is stored as 14.
  EXPECT_EQ(e[3].slot, 14) << "slot 15 as the hotkeys count";
  ASSERT_EQ(e[4].kind, SCRIPT_LOADSTATE);
  EXPECT_EQ(e[4].slot, SAVESTATE_QUICK_SLOT);
  // After this the indexes are one less than the entries' places in the script, because "loadstate
  // quick" takes an extra place.
  ++e;  // the rest as before
  EXPECT_EQ(e[4].kind, SCRIPT_RESET);
  EXPECT_EQ(e[5].kind, SCRIPT_POKE);
  // Two bytes at 0x1FFFE end exactly at the last byte of WRAM and are accepted, while two bytes at
  // 0x1FFFF are refused.
  EXPECT_EQ(e[5].address, 0x1FFFEu);
  EXPECT_EQ(e[5].bytes, (std::vector<uint8_t>{0x0A, 0x0B}));
  EXPECT_EQ(e[6].kind, SCRIPT_POKE);
  // pokefor shares the POKE kind, and its frame count is kept in frames.
  EXPECT_EQ(e[6].frames, 3);
  EXPECT_EQ(e[7].kind, SCRIPT_FORCEPOKE);
  // A "0x" prefix on the address is accepted.
  EXPECT_EQ(e[7].address, 0x20u);
  EXPECT_EQ(e[8].kind, SCRIPT_UNTIL);
  EXPECT_EQ(e[8].width, 1);
  // "!=" is stored as an equality test with negate set.
  EXPECT_TRUE(e[8].negate);
  EXPECT_EQ(e[8].value, 5);
  EXPECT_EQ(e[8].timeout, 100);
  EXPECT_EQ(e[9].width, 2);
  EXPECT_FALSE(e[9].negate);
  EXPECT_EQ(e[9].value, 0xBEEF);
  // With no timeout given, the until gets SCRIPT_UNTIL_TIMEOUT.
  EXPECT_EQ(e[9].timeout, SCRIPT_UNTIL_TIMEOUT);
  EXPECT_EQ(e[10].kind, SCRIPT_DUMP);
  // Dots, dashes and underscores are accepted in a dump name; slashes, backslashes, ".." and an
  // empty name are refused.
  EXPECT_EQ(e[10].dump_name, "boss_1.v2-a");
  EXPECT_EQ(e[11].kind, SCRIPT_QUIT);
  EXPECT_EQ(e[11].wait_before, 7);
  // Parsing already arms the first entry's wait, so the first step counts down from 15.
  EXPECT_TRUE(s.waiting);
  EXPECT_EQ(s.countdown, 15) << "the first entry's wait starts at once";
}

TEST_F(Script, AnOverlongLineIsSkippedWholeNotRunInPieces) {
  // Cut at 255 characters, the tail "quit" would have become a line of its own.
  const std::string pad(255 - 4, ' ');
  std::string messages;
  const InputScript s = parse("press a" + pad + "quit\npress b\n", &messages);
  // The whole first line is dropped, and the one entry is "press b" (pad 0x1).
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].pad, 0x1u);
  EXPECT_NE(messages.find("script: line 1 of 'test.txt' is longer than 255 characters; skipped"), std::string::npos)
      << messages;
  // 7 + 248 = 255 characters, which is exactly the limit.
  const InputScript fits = parse("press a" + std::string(255 - 7, ' ') + "\n");
  EXPECT_EQ(fits.entries.size(), 1u) << "255 characters is still a line";
}

// A wrong word finishes and times out the script at parse time, but the remaining lines are still
// parsed: press and quit give two entries.
TEST_F(Script, AWrongTurboOrRendererWordFailsTheRunButTheFileIsStillRead) {
  for (const char* line : {"turbo maybe", "turbo", "renderer flip"}) {
    std::string messages;
    InputScript s = parse(std::string(line) + "\npress a\nquit\n", &messages);
    EXPECT_TRUE(s.finished) << line;
    EXPECT_TRUE(s.timed_out) << line;
    EXPECT_EQ(s.entries.size(), 2u) << line;
    EXPECT_NE(messages.find(std::string("script: expected '") + (line[0] == 't' ? "turbo on' or 'turbo off'" : "renderer toggle'") +
                            ": " + line),
              std::string::npos)
        << messages;
    // Because the script is already finished, run collects nothing.
    EXPECT_TRUE(run(&s, 5).empty()) << "the run ends before its first frame";
  }
}

struct ButtonCase {
  const char* text;
  uint32_t pad;
  bool reported;  // an unknown name was reported
};

TEST_F(Script, ButtonNamesForBothPlayers) {
  // The bits are b 0x001, y 0x002, select 0x004, start 0x008, up 0x010, down 0x020, left 0x040,
  // right 0x080, a 0x100, x 0x200, l 0x400 and r 0x800. Names are matched without regard to case;
  // "+", "," and "|" all separate; an empty name between separators is skipped. An unknown name is
  // reported and dropped while the known names are kept; "p3:" and an overlong name yield 0.
  const ButtonCase cases[] = {
      {"b", 0x001, false},
      {"y+select,start|up", 0x01E, false},
      {"down+left+right+a+x+l+r", 0xFE0, false},
      {"A+Start", 0x108, false},
      {"p1:r", 0x800, false},
      {"p2:a+start", 0x108000, false},
      {"p2:b,p1:b", 0x001001, false},
      {"a++b", 0x101, false},
      {"a+jump", 0x100, true},
      {"p3:a", 0, true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, true},  // 31 characters
  };
  for (const ButtonCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_parse_buttons(c.text), c.pad) << c.text;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("script: unknown button '") != std::string::npos, c.reported) << c.text << ": " << err;
  }
}

// The schedule is 10 zero words for the wait, then 3 words of a (0x100), then one released frame,
// and then quit finishes on the next step.
TEST_F(Script, WaitThenPressThenQuit) {
  InputScript s = parse("wait 10\npress a 3\nquit\n");
  std::vector<uint32_t> expected(10, 0);
  expected.insert(expected.end(), {0x100, 0x100, 0x100, 0});
  EXPECT_EQ(run(&s, 100), expected);
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.timed_out);
  EXPECT_EQ(s.connected, 1);
}

// Entries with no wait run in the same step as whatever comes due. The frame counter stays at 0
// because nothing advances it, so every message reads f=0.
TEST_F(Script, InstantEntriesRunTogetherInOneStep) {
  InputScript s = parse("turbo on\nwait 2\nturbo off\nturbo on\npress x\nquit\n");
  testing::internal::CaptureStderr();
  // The first step runs "turbo on" and then spends the first of the wait's two frames.
  EXPECT_EQ(script_step(&s, nullptr), 0u);
  EXPECT_TRUE(g_host_flags.turbo);
  EXPECT_EQ(script_step(&s, nullptr), 0u);  // the wait
  EXPECT_EQ(script_step(&s, nullptr), 0x200u) << "both turbo lines and the press in the same frame";
  EXPECT_TRUE(g_host_flags.turbo);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script f=0 turbo on\nscript f=0 turbo off\nscript f=0 turbo on\n");
  // This is the released frame after the one-frame press; quit runs on the step after it.
  EXPECT_EQ(script_step(&s, nullptr), 0u);
  testing::internal::CaptureStderr();
  script_step(&s, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script f=0 quit\n");
  EXPECT_TRUE(s.finished);
}

TEST_F(Script, AValueThatNeverComesTimesOut) {
  InputScript s = parse("until 1F00 == 05 100\nquit\n");
  testing::internal::CaptureStderr();
  int steps = 0;
  while (!s.finished && steps < 1000) {
    script_step(&s, nullptr);
    ++steps;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The timeout fires on step 101, one past the 100 frames given. It ends the script there, so
  // quit never prints.
  EXPECT_EQ(steps, 101);
  EXPECT_TRUE(s.timed_out);
  EXPECT_EQ(err, "script f=0 until 01F00 timed out after 101 frames\n");
}

// The value wait polls once per step. On the step where the word matches, it reports how many
// frames it waited (5) and lets the next entry run at once.
TEST_F(Script, AValueWaitGoesOnTheFrameTheValueArrives) {
  InputScript s = parse("until16 1F00 == 1234\npress l\nuntil 1F02 != 0\nquit\n");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(script_step(&s, nullptr), 0u) << i;
  WRAM[0x1F00] = 0x34;
  // The low byte comes first, so 0x1234 is 34 at 0x1F00 and 12 at 0x1F01.
  WRAM[0x1F01] = 0x12;  // the little-endian word arrives
  testing::internal::CaptureStderr();
  EXPECT_EQ(script_step(&s, nullptr), 0x400u) << "the press follows in the same frame";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script f=0 until 01F00 ok after 5 frames\n");
  // Two more zero words follow: the press is released, and the second until waits while 0x1F02 is
  // still 0.
  EXPECT_EQ(script_step(&s, nullptr), 0u);
  EXPECT_EQ(script_step(&s, nullptr), 0u);
  WRAM[0x1F02] = 1;
  testing::internal::CaptureStderr();
  // With 0x1F02 now nonzero, the until passes and quit follows in the same step.
  script_step(&s, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.timed_out);
}

// A poke writes once, pokefor writes before each of its frames, and forcepoke is kept in s.pokes.
// From then on it is rewritten both by script_apply_pokes after a frame and by script_step before
// the next.
TEST_F(Script, PokesWriteWorkRamOnTheirFramesAndForcepokesAfterEvery) {
  InputScript s = parse("poke 1FFFE AABB\npokefor 100 07 2\nforcepoke 200 5A\n");
  script_step(&s, nullptr);
  // The first hex byte goes to the lower address.
  EXPECT_EQ(WRAM[0x1FFFE], 0xAA);
  EXPECT_EQ(WRAM[0x1FFFF], 0xBB);
  script_step(&s, nullptr);  // moves on
  for (int i = 0; i < 2; ++i) {
    // The byte is cleared before each step, so the check proves that this step wrote it.
    WRAM[0x100] = 0;
    script_step(&s, nullptr);
    EXPECT_EQ(WRAM[0x100], 0x07) << "before each of the pokefor's frames";
  }
  WRAM[0x100] = 0;
  script_step(&s, nullptr);  // moves on: no more pokefor
  EXPECT_EQ(WRAM[0x100], 0);
  script_step(&s, nullptr);  // the forcepoke registers
  ASSERT_EQ(s.pokes.size(), 1u);
  for (int i = 0; i < 3; ++i) {
    WRAM[0x200] = 0;
    script_apply_pokes(&s);  // after a frame
    EXPECT_EQ(WRAM[0x200], 0x5A);
    WRAM[0x200] = 0;
    script_step(&s, nullptr);  // before the next
    EXPECT_EQ(WRAM[0x200], 0x5A);
  }
}

// The dump folder variable is removed in TearDown so that later tests do not write into "out".
class ScriptDump : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    recomp_set_frame_counter(0);
  }
  void TearDown() override {
    unsetenv("CORVELQUIN_DUMP_DIR");
    ScratchFolderTest::TearDown();
  }
};

TEST_F(ScriptDump, DumpsLandInTheDumpFolderUnderTheirName) {
  setenv("CORVELQUIN_DUMP_DIR", "out", 1);
  std::string messages;
  // "dump ../escaped" is refused while parsing, so only the first dump and quit remain.
  InputScript s = parse("dump ../escaped\ndump first\nquit\n", &messages);
  ASSERT_EQ(s.entries.size(), 2u) << messages;
  std::vector<uint32_t> picture(256 * 2, 0x00102030);
  // The picture is two rows of 256 pixels at 1024 bytes a row, which is what the .fb.bgrx file
  // must hold.
  const ScriptFrame shown{picture.data(), 256 * 4, 0, 2};
  testing::internal::CaptureStderr();
  // A dump needs the shown frame; the other tests pass nullptr because they have no dumps.
  script_step(&s, &shown);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("script f=0 dump first ok"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(path("out/first.wram.bin")));
  EXPECT_EQ(std::filesystem::file_size(path("out/first.fb.bgrx")), 2u * 1024);
  // Nothing is written outside the dump folder.
  EXPECT_FALSE(std::filesystem::exists(path("escaped.wram.bin")));
  EXPECT_FALSE(std::filesystem::exists(path("out/../escaped.wram.bin")));
}

}  // namespace

}  // namespace script_test
