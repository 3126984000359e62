// MSU-1 set-up, registers, data file, track selection, the track played in
// the console's sound frames (pitch, end, loops, volume, its band-limiting
// measured on pure tones) and pack detection, on packs made by the tests.
#include "core/chips/msu1/msu1.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/save_stream.h"
#include "tests/support/msu1_pack.h"

namespace msu1_test {

namespace {

using namespace msu1_test;

uint8_t rd(uint16_t a) { return msu1_read_register(a); }
void wr(uint16_t a, uint8_t v) { msu1_write_register(a, v); }

void seek_data(uint32_t at) {
  for (int i = 0; i < 4; ++i) wr(uint16_t(0x2000 + i), uint8_t(at >> (8 * i)));
}

// The track's share of the next console sound frame, mixed into (base, base).
Msu1Frame sample(int32_t base = 0) {
  int32_t left = base, right = base;
  msu1_mix_sample(&left, &right);
  return {int16_t(left), int16_t(right)};
}

// The next `count` samples, mixed into silence.
std::vector<Msu1Frame> samples(int count) {
  std::vector<Msu1Frame> out;
  for (int i = 0; i < count; ++i) out.push_back(sample());
  return out;
}

std::string stdout_of(void (*f)(const char*), const char* arg) {
  testing::internal::CaptureStdout();
  f(arg);
  return testing::internal::GetCapturedStdout();
}

// Writes `bytes` at `offset` of a file, leaving a hole before it.
void write_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
  close(fd);
}

// ---- set-up ---------------------------------------------------------------------------

TEST(Msu1Setup, TheSwitchAndTheRomPathGiveTheBase) {
  const std::string long_base(1024, 'x');
  const std::string longest_base(1023, 'y');
  const std::string long_rom = std::string(1024, 'r') + ".sfc";
  struct Case {
    const char* name;
    const char* value;     // CORVELQUIN_MSU1; null: unset
    const char* rom;       // given afterwards; null: none
    bool active;
    const char* base;      // when active
    const char* printed;   // start of what set-up prints; null: nothing
  };
  const Case cases[] = {
      {"unset", nullptr, "game.sfc", false, "", nullptr},
      {"empty", "", "game.sfc", false, "", nullptr},
      {"ON waits for the ROM", "ON", nullptr, false, "", "[MSU-1] enabled: base='(awaiting ROM path)'"},
      {"ON then the ROM", "ON", "dir/game.sfc", true, "dir/game", "[MSU-1] enabled: base='(awaiting ROM path)'"},
      {"1", "1", "game.smc", true, "game", nullptr},
      {"true, a dot only in a folder", "true", "dir.old/game", true, "dir.old/game", nullptr},
      {"Auto, back slashes", "Auto", "C:\\dir.x\\game.sfc", true, "C:\\dir.x\\game", nullptr},
      {"a base path", "music/pack", "other.sfc", true, "music/pack", "[MSU-1] enabled: base='music/pack'"},
      {"1,023 characters", longest_base.c_str(), nullptr, true, longest_base.c_str(), nullptr},
      {"1,024 characters are refused", long_base.c_str(), nullptr, false, "",
       "[MSU-1] CORVELQUIN_MSU1 is 1024 characters long, more than 1023; MSU-1 stays off"},
      {"a ROM path too long", "on", long_rom.c_str(), false, "", nullptr},
  };
  for (const Case& c : cases) {
    const std::string printed = stdout_of(start, c.value);
    if (c.printed) {
      EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << c.name << ": " << printed;
    }
    if (!c.value || !*c.value) {
      EXPECT_EQ(printed, "") << c.name;
    }
    if (c.rom) msu1_set_rom_path(c.rom);
    EXPECT_EQ(msu1_active(), c.active) << c.name;
    if (c.active) {
      EXPECT_STREQ(msu1_state()->base, c.base) << c.name;
    }
    EXPECT_EQ(msu1_state()->volume, 255) << c.name;
  }
  // The ROM path is taken once: a second one changes nothing.
  start("on");
  msu1_set_rom_path("first.sfc");
  msu1_set_rom_path("second.sfc");
  EXPECT_STREQ(msu1_state()->base, "first");
  start(nullptr);
}

TEST(Msu1Setup, TheModsFolderTakesThePlaceOfTheSwitch) {
  struct Case {
    const char* name;
    const char* folder;  // handed over by the mod system
    const char* value;   // CORVELQUIN_MSU1
    bool active;
    const char* base;
  } cases[] = {
      {"a folder", "mods/music", "on", true, "mods/music"},
      {"a folder named like a keyword", "on", "1", true, "on"},
      {"no folder turns MSU-1 off", "", "music/pack", false, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(msu1_set_base_override(c.folder)) << c.name;
    testing::internal::CaptureStdout();
    start(c.value);
    testing::internal::GetCapturedStdout();
    msu1_set_rom_path("game.sfc");
    EXPECT_EQ(msu1_active(), c.active) << c.name;
    if (c.active) {
      EXPECT_STREQ(msu1_state()->base, c.base) << c.name;
    }
  }
  // A folder that does not fit changes nothing; without the mods' choice
  // the switch decides again.
  EXPECT_FALSE(msu1_set_base_override(std::string(1024, 'f').c_str()));
  testing::internal::CaptureStdout();
  start("music/pack");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(msu1_active()) << "still the empty folder";
  ASSERT_TRUE(msu1_set_base_override(nullptr));
  testing::internal::CaptureStdout();
  start("music/pack");
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_state()->base, "music/pack");
  start(nullptr);
}

TEST(Msu1Setup, ADataFileBesideTheRomTurnsItOnWhenNothingElseDid) {
  Msu1Pack pack;
  pack.write_file("game.msu", {1, 2, 3});
  const std::string rom = pack.path("game.sfc");
  struct Case {
    const char* name;
    const char* folder;  // the mods' folder, or null
    const char* value;   // CORVELQUIN_MSU1
    std::string rom;
    bool active;
    std::string base;
  } cases[] = {
      {"nothing set up", nullptr, nullptr, rom, true, pack.path("game")},
      {"mods without an MSU-1 pack", "", nullptr, rom, true, pack.path("game")},
      {"the switch names another base", nullptr, "music/pack", rom, true, "music/pack"},
      {"no data file beside the ROM", nullptr, nullptr, pack.path("other.sfc"), false, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(msu1_set_base_override(c.folder)) << c.name;
    testing::internal::CaptureStdout();
    start(c.value);
    msu1_set_rom_path(c.rom.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(msu1_active(), c.active) << c.name;
    if (c.active) {
      EXPECT_EQ(std::string(msu1_state()->base), c.base) << c.name;
    }
  }
  ASSERT_TRUE(msu1_set_base_override(nullptr));
  testing::internal::CaptureStdout();
  start(nullptr);
  msu1_set_rom_path(rom.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rd(0x2001), 1);  // the data file beside the ROM
  start(nullptr);
}

// ---- registers and the data file ---------------------------------------------------

TEST(Msu1Registers, IdentityAndStatusWithoutAnyFile) {
  Msu1Pack pack;
  start(pack.path("none").c_str());
  ASSERT_TRUE(msu1_active());
  std::string ident;
  for (uint16_t a = 0x2002; a <= 0x2007; ++a) ident += char(rd(a));
  EXPECT_EQ(ident, "S-MSU1");
  EXPECT_EQ(rd(0x2000), 0x01);  // revision 1, nothing else
  EXPECT_EQ(rd(0x2001), 0x00);  // no data file
  // Off, every register reads 0 and writes change nothing.
  start(nullptr);
  for (uint16_t a = 0x2000; a <= 0x2007; ++a) EXPECT_EQ(rd(a), 0) << a;
  wr(0x2006, 0x12);
  EXPECT_EQ(msu1_state()->volume, 255);
}

TEST(Msu1Data, ReadsOnFromEverySeek) {
  Msu1Pack pack;
  std::vector<uint8_t> data(0x3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
  pack.write_file("game.msu", data);
  start(pack.path("game").c_str());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rd(0x2001), data[i]) << i;
  for (uint32_t at : {0x1234u, 0x0000u, 0x2FFEu}) {
    seek_data(at);
    EXPECT_EQ(rd(0x2001), data[at]) << at;
    EXPECT_EQ(rd(0x2001), data[at + 1]) << at;
  }
  EXPECT_EQ(rd(0x2001), 0x00);  // past the end
  seek_data(0x10000);
  EXPECT_EQ(rd(0x2001), 0x00);
}

TEST(Msu1Data, SeeksReachTheWholeUnsigned32BitRange) {
  Msu1Pack pack;
  const std::string file = pack.path("big.msu");
  write_at(file, 0x80000000u, {0xA1, 0xA2});
  write_at(file, 0xFFFFFFFEu, {0xB1, 0xB2});
  start(pack.path("big").c_str());
  seek_data(0x80000000u);
  EXPECT_EQ(rd(0x2001), 0xA1);
  EXPECT_EQ(rd(0x2001), 0xA2);
  seek_data(0xFFFFFFFEu);
  EXPECT_EQ(rd(0x2001), 0xB1);
  EXPECT_EQ(rd(0x2001), 0xB2);
  EXPECT_EQ(rd(0x2001), 0x00);
}

TEST(Msu1Data, AMissingFileIsTriedOnce) {
  Msu1Pack pack;
  start(pack.path("late").c_str());
  EXPECT_EQ(rd(0x2001), 0x00);
  pack.write_file("late.msu", {0x55, 0x66});
  seek_data(0);
  EXPECT_EQ(rd(0x2001), 0x00);  // not opened again until the next set-up
  start(pack.path("late").c_str());
  EXPECT_EQ(rd(0x2001), 0x55);
}

// ---- tracks --------------------------------------------------------------------------

TEST(Msu1Tracks, SelectionStatusAndHeader) {
  Msu1Pack pack;
  pack.write_track("game-1.pcm", frames(1000), 4);
  pack.write_bare_track("game-2.pcm", frames(10));
  pack.write_file("game-3.pcm", {'M', 'S', 'U', '1', 9});  // shorter than a header: played as it stands
  pack.write_track("game-300.pcm", frames(3), 0);
  start(pack.path("game").c_str());
  const Msu1State* m = msu1_state();

  struct Case {
    uint16_t track;
    bool found;
    uint32_t loop_point, data_offset;
  };
  for (const Case& c : {Case{1, true, 4, 8}, Case{2, true, 0, 0}, Case{3, true, 0, 0}, Case{300, true, 0, 8},
                        Case{4, false, 0, 0}, Case{0, false, 0, 0}}) {
    play(c.track, 0x03);
    EXPECT_EQ(m->track, c.track);
    if (c.found) {
      EXPECT_EQ(rd(0x2000), 0x01 | 0x10 | 0x20) << c.track;  // playing, repeat
      EXPECT_EQ(m->loop_point, c.loop_point) << c.track;
      EXPECT_EQ(m->data_offset, c.data_offset) << c.track;
    } else {
      EXPECT_EQ(rd(0x2000), 0x01 | 0x08 | 0x20) << c.track;  // missing: play refused
    }
  }
  // The frames count from the first one after the header, or from byte 0.
  // 534 console frames on, track 1 plays its frame 735 exactly, where the
  // band-limiting gives a straight line back unchanged.
  play(1, 0x01);
  samples(534);
  EXPECT_EQ(sample().left, frame_at(735).left);
  EXPECT_EQ(msu1_state()->track_frames, 1000u);
  // A one-frame loop is that frame held: "MSU1" as its two samples.
  play(3, 0x03);
  EXPECT_EQ(msu1_state()->track_frames, 1u);  // 5 bytes: one whole frame
  sample();  // past the end once, so the frame is also what played before
  const Msu1Frame held = sample();
  EXPECT_EQ(held.left, int16_t('M' | 'S' << 8));
  EXPECT_EQ(held.right, int16_t('U' | '1' << 8));
  // Stop, pause and a new selection.
  play(1, 0x03);
  wr(0x2007, 0x02);
  EXPECT_EQ(rd(0x2000), 0x01 | 0x20);
  wr(0x2007, 0x01);
  EXPECT_EQ(rd(0x2000), 0x01 | 0x10);
  wr(0x2004, 2);
  EXPECT_EQ(rd(0x2000), 0x01 | 0x10);  // the low byte alone selects nothing
  wr(0x2005, 0);
  EXPECT_EQ(rd(0x2000), 0x01);  // a new track is stopped
}

TEST(Msu1Tracks, ALoopPointPast4GiBIsReached) {
  Msu1Pack pack;
  constexpr uint32_t kLoop = 0x40000001;  // frames: byte offset 8 + 4 x kLoop > 2^32
  const std::string file = pack.path("far-1.pcm");
  write_at(file, 0, {'M', 'S', 'U', '1', 0x01, 0x00, 0x00, 0x40, 0x11, 0x11, 0x22, 0x22});
  write_at(file, 8 + uint64_t(kLoop) * 4, {0x33, 0x33, 0x44, 0x44, 0x33, 0x33, 0x44, 0x44});
  start(pack.path("far").c_str());
  play(1, 0x03);
  EXPECT_EQ(msu1_state()->loop_point, kLoop);
  EXPECT_EQ(msu1_state()->track_frames, uint64_t(kLoop) + 2);
  EXPECT_NE(sample().left, 0) << "frame 0";
  // The hole up to the loop point is a gigabyte of silence: stand on the
  // last frame as after a pass through the track instead of playing through
  // it. Everything the kernel reads there is the two-frame loop, both
  // frames (0x3333, 0x4444): that value, where a seek cut to 32 bits would
  // read the hole's silence.
  msu1_state()->play_frame = kLoop + 1;
  msu1_state()->play_phase = 0;
  msu1_state()->looped = 1;
  const Msu1Frame last = sample();
  EXPECT_EQ(last.left, 0x3333);
  EXPECT_EQ(last.right, 0x4444);
  // 735/534 frames on: past the end by 201/534, so at the loop point plus
  // 201/534.
  EXPECT_EQ(msu1_state()->play_frame, kLoop);
  EXPECT_EQ(msu1_state()->play_phase, 201);
  EXPECT_EQ(sample().left, 0x3333);
}

// ---- playing in the console's sound frames ---------------------------------------------

// 44,100 track frames a second played in 32,040 console frames: 735 track
// frames every 534 console frames. Frame i of the test track is
// (3i + 1, -5i - 2): a straight line, which the band-limiting (a low-pass
// with unity gain at 0 Hz, centred on the play position) gives back as the
// line's value at the play position, to the rounding away from the first
// frames, where the kernel still reaches back into the silence before the
// track.
TEST(Msu1Play, TheTrackMovesOn735FramesEvery534ConsoleFrames) {
  Msu1Pack pack;
  pack.write_track("p-1.pcm", frames(5000), 0);
  start(pack.path("p").c_str());
  play(1, 0x01);
  const std::vector<Msu1Frame> out = samples(1069);
  // Console frame 267 is at track frame 367.5: 1,102 + 1.5 and -1,837 - 2.5.
  EXPECT_NEAR(out[267].left, 1103.5, 1.0);
  EXPECT_NEAR(out[267].right, -1839.5, 1.0);
  // Console frame 401 is at 401 x 735 / 534 = 551 + 501/534.
  EXPECT_NEAR(out[401].left, 3 * (551 + 501.0 / 534) + 1, 1.0);
  // Frames 534 and 1,068 land on track frames 735 and 1,470 exactly, where
  // the kernel is symmetric: the line's values to the last bit.
  EXPECT_EQ(out[534].left, 3 * 735 + 1);
  EXPECT_EQ(out[534].right, -5 * 735 - 2);
  EXPECT_EQ(out[1068].left, 3 * 1470 + 1);
  EXPECT_EQ(msu1_state()->play_frame, 1471u);  // 1,069 x 735 / 534 = 1,471 + 201/534
  EXPECT_EQ(msu1_state()->play_phase, 201);
}

// Without repeat the playing bit clears with the console frame that passes
// the last track frame: after ceil(frames x 534 / 735) console frames.
TEST(Msu1Play, TheTrackEndsAfterItsLengthInConsoleFrames) {
  struct Case {
    uint32_t frames;
    int console_frames;
  };
  for (const Case& c : {Case{735, 534}, Case{736, 535}, Case{1, 1}, Case{2, 2}, Case{44100, 32040}}) {
    Msu1Pack pack;
    pack.write_track("e-1.pcm", frames(c.frames), 0);
    start(pack.path("e").c_str());
    play(1, 0x01);
    samples(c.console_frames - 1);
    EXPECT_EQ(rd(0x2000) & 0x10, 0x10) << c.frames;
    sample();
    EXPECT_EQ(rd(0x2000) & 0x10, 0) << c.frames;
    EXPECT_EQ(sample().left, 0) << "silence after the end";
  }
}

// Repeat goes on from the loop point; the last frame leads into the loop
// point's frame, and without repeat into silence.
TEST(Msu1Play, LoopsAndEndsAsTheTrackSays) {
  struct Case {
    const char* name;
    uint32_t frames;
    int64_t loop;    // loop point; -1: a file without a header
    uint8_t control; // $2007
    uint64_t frame_after_534;  // where 534 console frames (735 track frames) lead
    bool playing_after;
  };
  const Case cases[] = {
      // 735 = 10 + 6 x 120 + 5: frame 4 + 5.
      {"loop point 4 of 10", 10, 4, 0x03, 9, true},
      {"a one-frame loop", 6, 5, 0x03, 5, true},
      // 735 = 5 + 2 x 365: frame 3 + 0.
      {"a two-frame loop", 5, 3, 0x03, 3, true},
      // 735 = 4 x 183 + 3.
      {"no header loops to byte 0", 4, -1, 0x03, 3, true},
      {"no repeat ends", 6, 2, 0x01, 6, false},
      {"loop point at the end", 6, 6, 0x03, 6, false},
      {"loop point past the end", 6, 1000, 0x03, 6, false},
      {"an empty track", 0, 0, 0x03, 0, false},
  };
  for (const Case& c : cases) {
    Msu1Pack pack;
    if (c.loop < 0)
      pack.write_bare_track("t-1.pcm", frames(c.frames));
    else
      pack.write_track("t-1.pcm", frames(c.frames), uint32_t(c.loop));
    start(pack.path("t").c_str());
    play(1, c.control);
    ASSERT_TRUE(msu1_state()->playing) << c.name;
    samples(534);
    EXPECT_EQ(msu1_state()->play_frame, c.frame_after_534) << c.name;
    EXPECT_EQ(bool(msu1_state()->playing), c.playing_after) << c.name;
    if (c.playing_after) {
      EXPECT_EQ(msu1_state()->play_phase, 0) << c.name;
    }
  }
  // Between the last frame and the loop point: 7 frames, loop point 2.
  // Console frame 5 is at 5 x 735 = 3,675 = 6 x 534 + 471.
  Msu1Pack pack;
  pack.write_track("w-1.pcm", frames(7), 2);
  start(pack.path("w").c_str());
  play(1, 0x03);
  samples(5);
  EXPECT_EQ(msu1_state()->play_frame, 6u);
  EXPECT_EQ(msu1_state()->play_phase, 471);
  EXPECT_FALSE(msu1_state()->looped);
  sample();
  // 471 + 735 = 1,206: past frame 6 into the loop point, then one more.
  EXPECT_EQ(msu1_state()->play_frame, 3u);
  EXPECT_EQ(msu1_state()->play_phase, 138);
  EXPECT_TRUE(msu1_state()->looped);
  // Without repeat the same place leads into silence, and the track ends.
  play(1, 0x01);
  samples(6);
  EXPECT_FALSE(msu1_state()->playing);
  EXPECT_FALSE(msu1_state()->looped);
}

// What the kernel reads around the play position is the track as it plays:
// a track of an intro at -8,000 and a loop of 12,000 from frame 500 to its
// end at 1,500. Where the kernel's 64 frames hold one value the output is
// that value exactly (unity gain at 0 Hz): inside the intro and the loop on
// the first pass, and on every pass after it across the seam from the end
// to the loop point, where the frames ahead are the loop point's and those
// behind the end's. Without repeat the sound dies away after the end.
TEST(Msu1Play, TheKernelReadsTheTrackAsItPlaysAcrossTheLoopPoint) {
  constexpr int16_t kIntro = -8000, kLoop = 12000;
  constexpr uint32_t kLoopPoint = 500, kFrames = 1500;
  std::vector<Msu1Frame> track(kFrames, Msu1Frame{kLoop, int16_t(-kLoop)});
  for (uint32_t i = 0; i < kLoopPoint; ++i) track[i] = Msu1Frame{kIntro, int16_t(-kIntro)};
  Msu1Pack pack;
  pack.write_track("l-1.pcm", track, kLoopPoint);
  start(pack.path("l").c_str());
  play(1, 0x03);
  // Three passes through the loop and a bit: 4,200 track frames.
  const std::vector<Msu1Frame> out = samples(4200 * 534 / 735);
  EXPECT_TRUE(msu1_state()->looped);
  int steady = 0;
  for (size_t j = 0; j < out.size(); ++j) {
    const uint64_t position = j * 735 / 534;  // the track frame, counted on through the passes
    const uint64_t in_track = position < kFrames ? position : kLoopPoint + (position - kLoopPoint) % 1000;
    const bool intro = position >= 40 && position + 40 < kLoopPoint;
    const bool loop = position >= kLoopPoint + 40;
    if (!intro && !loop) continue;
    ++steady;
    ASSERT_EQ(out[j].left, intro ? kIntro : kLoop) << "console frame " << j << ", track frame " << in_track;
    ASSERT_EQ(out[j].right, intro ? -kIntro : -kLoop) << "console frame " << j;
  }
  EXPECT_GT(steady, 2900);

  // The end without repeat, from 40 frames before it: console frame 29 is
  // at 1,460 + 29 x 735 / 534 = 1,499.9, most of the way through the last
  // frame, with silence ahead: the kernel's tail, below half the level.
  // Then the track is over.
  play(1, 0x01);
  msu1_state()->play_frame = kFrames - 40;
  std::vector<Msu1Frame> tail = samples(40);
  EXPECT_EQ(tail[0].left, kLoop);
  EXPECT_GT(tail[29].left, 0);
  EXPECT_LT(tail[29].left, kLoop / 2);
  EXPECT_EQ(tail[30].left, 0);
  EXPECT_FALSE(msu1_state()->playing);
}

// The looped bit travels in the state block: a state taken just past the
// seam plays on as the running track does, sample for sample.
TEST(Msu1Play, AStateTakenJustPastTheLoopPointPlaysOnTheSame) {
  std::vector<Msu1Frame> track = frames(900);
  for (uint32_t i = 0; i < 300; ++i) track[i] = Msu1Frame{int16_t(-9000), int16_t(9000)};
  Msu1Pack pack;
  pack.write_track("x-1.pcm", track, 300);
  start(pack.path("x").c_str());
  play(1, 0x03);
  while (!msu1_state()->looped) sample();
  uint8_t image[MSU1_STATE_BYTES];
  SaveStream out = save_stream_builder(image, sizeof image, 0);
  msu1_serialize(&out);
  ASSERT_FALSE(out.failed);
  const std::vector<Msu1Frame> running = samples(40);

  for (const bool looped_bit : {true, false}) {
    SCOPED_TRACE(looped_bit ? "as saved" : "an older image, without the bit");
    if (!looped_bit) image[18] &= uint8_t(~0x10);
    play(1, 0x01);  // somewhere else
    samples(100);
    SaveStream in = save_stream_loader(image, sizeof image, 0);
    msu1_serialize(&in);
    ASSERT_FALSE(in.failed);
    EXPECT_EQ(bool(msu1_state()->looped), looped_bit);
    const std::vector<Msu1Frame> loaded = samples(40);
    // Without the bit the kernel reads the intro behind the loop point for
    // the first frames, then the same again.
    size_t differ = 0;
    for (size_t i = 0; i < running.size(); ++i)
      if (loaded[i].left != running[i].left || loaded[i].right != running[i].right) differ = i + 1;
    if (looped_bit)
      EXPECT_EQ(differ, 0u);
    else
      EXPECT_GT(differ, 0u);
    EXPECT_LT(differ, 30u);
  }
}

TEST(Msu1Play, VolumeScalesTheTrackAndSaturatesWhileVolumeZeroStillMovesOn) {
  Msu1Pack pack;
  pack.write_track("v-1.pcm", frames(2000), 0);
  pack.write_track("v-2.pcm", {{30000, -30000}, {30000, -30000}}, 0);
  start(pack.path("v").c_str());
  play(1, 0x01);
  wr(0x2006, 0);
  for (int i = 0; i < 534; ++i) EXPECT_EQ(sample(1000).left, 1000);  // untouched ...
  wr(0x2006, 128);
  const Msu1Frame at735 = sample(1000);  // ... while the track went on to frame 735: (2,206, -3,677)
  EXPECT_EQ(at735.left, 1000 + 2206 * 128 / 255);
  EXPECT_EQ(at735.right, 1000 + -3677 * 128 / 255);
  wr(0x2006, 255);
  samples(533);
  EXPECT_EQ(sample().left, 3 * 1470 + 1);
  play(2, 0x03);
  samples(2);  // once round the two frames: 30,000 before and after
  EXPECT_EQ(sample(10000).left, 32767);
  EXPECT_EQ(sample(-10000).right, -32768);
}

// ---- band-limiting ----------------------------------------------------------------

// A pure tone of `hz` at 44,100 Hz, amplitude `amplitude`: sine left, cosine right.
std::vector<Msu1Frame> tone(double hz, double amplitude, uint32_t count) {
  std::vector<Msu1Frame> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    const double a = 2.0 * M_PI * hz * i / MSU1_RATE_HZ;
    out[i] = Msu1Frame{int16_t(std::lround(amplitude * std::sin(a))), int16_t(std::lround(amplitude * std::cos(a)))};
  }
  return out;
}

// The amplitude of the component at `hz` in console frames (32,040 Hz),
// through a Hann window, which puts its leakage 50 dB down 20 Hz away and
// far lower at the distances here.
double amplitude_at(const std::vector<int16_t>& x, double hz) {
  double re = 0, im = 0, gain = 0;
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
    const double a = 2.0 * M_PI * hz * double(i) / MSU1_CONSOLE_RATE_HZ;
    re += w * x[i] * std::cos(a);
    im -= w * x[i] * std::sin(a);
    gain += w;
  }
  return 2.0 * std::hypot(re, im) / gain;
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Tones through the MSU-1 at the console's rate, measured by a DFT of a
// quarter second of its output. Above the console's Nyquist frequency
// (16,020 Hz) a tone at f would sound at 32,040 - f (17 kHz at 15,040 Hz):
// it must be at least 40 dB below the level of a tone in the passband,
// which is the track's own level. Tones in the passband keep their level
// within 0.1 dB, and their own image, the copy at 44,100 - f that the
// track's rate carries, lands at |12,060 - f| (2,060 Hz for 10 kHz), 40 dB
// down or more as well. Linear interpolation alone, as before, let 17 kHz
// through at 4.5 dB down, 10 kHz 1.5 dB low and its image at 23 dB down.
TEST(Msu1Filter, TonesAboveTheConsolesNyquistFrequencyAreFortyDecibelsDown) {
  constexpr double kAmplitude = 16000;
  struct Case {
    double hz;
    bool passes;
  } cases[] = {{1000, true}, {10000, true}, {13000, true}, {16100, false}, {17000, false},
               {18500, false}, {20000, false}, {22000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Msu1Pack pack;
    pack.write_track("t-1.pcm", tone(c.hz, kAmplitude, 16000), 0);
    start(pack.path("t").c_str());
    play(1, 0x01);
    samples(100);  // past the start, where the kernel still reaches back before the track
    std::vector<int16_t> left, right;
    for (const Msu1Frame& f : samples(8010)) {
      left.push_back(f.left);
      right.push_back(f.right);
    }
    for (const std::vector<int16_t>* side : {&left, &right}) {
      if (c.passes) {
        EXPECT_NEAR(decibels(amplitude_at(*side, c.hz) / kAmplitude), 0.0, 0.1);
        EXPECT_LT(decibels(amplitude_at(*side, std::fabs(12060 - c.hz)) / kAmplitude), -40.0) << "its image";
      } else {
        EXPECT_LT(decibels(amplitude_at(*side, 32040 - c.hz) / kAmplitude), -40.0) << "folded back";
      }
    }
  }
}

TEST(Msu1Play, NothingWhenStoppedOffOrMissing) {
  Msu1Pack pack;
  pack.write_track("s-1.pcm", frames(50), 0);
  start(pack.path("s").c_str());
  play(1, 0x01);
  wr(0x2007, 0x00);
  EXPECT_EQ(sample(7).left, 7);
  EXPECT_EQ(msu1_state()->play_frame, 0u);  // a paused track keeps its place
  play(2, 0x01);                            // missing: refused
  EXPECT_EQ(sample(7).left, 7);
  play(1, 0x01);
  start(nullptr);  // a new set-up closes the track
  EXPECT_EQ(msu1_state()->track_file, nullptr);
  EXPECT_EQ(sample(7).left, 7);
}

bool resolve_to_context(void* ctx, const char* base, uint16_t track, char* out, uint32_t size) {
  const std::string* text = static_cast<const std::string*>(ctx);
  if (track == 9 || text->empty()) return false;
  std::snprintf(out, size, "%s", text->c_str());
  if (track == 8) std::memset(out, 'z', size);  // no terminator
  if (track == 7) out[0] = '\0';                // empty
  return true;
}

TEST(Msu1Tracks, AGameSideResolverNamesTheFiles) {
  Msu1Pack pack;
  pack.write_track("anything.bin", frames(4), 0);
  std::string target = pack.path("anything.bin");
  start(pack.path("game").c_str());
  msu1_state()->track_resolver = resolve_to_context;
  msu1_state()->track_resolver_ctx = &target;
  struct Case {
    uint16_t track;
    bool found;  // 9: the resolver says no; 8: no terminator; 7: an empty path
  };
  for (const Case& c : {Case{1, true}, Case{9, false}, Case{8, false}, Case{7, false}}) {
    play(c.track, 0x01);
    EXPECT_EQ(rd(0x2000), c.found ? 0x11 : 0x09) << c.track;
  }
}

// ---- pack detection ----------------------------------------------------------------

TEST(Msu1Pack, DetectsTheMostCommonNameAndKeepsItsSpelling) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* base;        // after the folder; "" when the folder stays the base
    int tracks;
    uint16_t play_track;     // a track that must open (0: none)
  };
  const Case cases[] = {
      {"most tracks win", {"b-1.pcm", "a-1.pcm", "a-2.pcm", "x-.pcm", "x-1a.pcm", "-1.pcm", "x1.pcm", "x-2.wav"},
       "a", 2, 2},
      {"a tie goes to the first name in order", {"zeta-1.pcm", "alpha-1.pcm", "mid-3.pcm"}, "alpha", 1, 1},
      {"upper-case extension", {"Song-1.PCM", "Song-2.PCM"}, "Song", 2, 2},
      {"zero-padded numbers", {"song-01.pcm", "song-02.pcm", "song-10.pcm"}, "song", 3, 2},
      {"both", {"Quest-001.Pcm", "Quest-002.Pcm"}, "Quest", 2, 2},
      {"a dash inside the name", {"my-game-1.pcm", "my-game-2.pcm"}, "my-game", 2, 1},
      {"nothing that counts", {"x-.pcm", "readme.txt"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    Msu1Pack pack;
    for (const char* f : c.files) pack.write_track(f, frames(2), 0);
    const std::string printed = stdout_of(start, (pack.dir + "//").c_str());
    if (c.tracks) {
      EXPECT_STREQ(msu1_state()->base, (pack.dir + "/" + c.base).c_str()) << c.name;
      EXPECT_NE(printed.find("[MSU-1] pack base auto-detected: " + pack.dir + "/" + c.base + " (" +
                             std::to_string(c.tracks) + " tracks)\n"),
                std::string::npos)
          << c.name << ": " << printed;
    } else {
      EXPECT_STREQ(msu1_state()->base, (pack.dir + "//").c_str()) << c.name;
    }
    if (c.play_track) {
      play(c.play_track, 0x01);
      EXPECT_EQ(rd(0x2000), 0x11) << c.name;
    }
  }
}

TEST(Msu1Pack, KeepsAtMostSixteenNames) {
  Msu1Pack pack;
  for (int i = 0; i < 16; ++i) pack.write_track("n" + std::to_string(10 + i) + "-1.pcm", frames(1), 0);
  for (int t = 1; t <= 3; ++t) pack.write_track("zz-" + std::to_string(t) + ".pcm", frames(1), 0);
  stdout_of(start, pack.dir.c_str());
  EXPECT_STREQ(msu1_state()->base, (pack.dir + "/n10").c_str());
}

}  // namespace

}  // namespace msu1_test
