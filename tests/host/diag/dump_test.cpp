// The diagnostic dumps in their file formats: 32-bit and 24-bit BMPs, the
// numbered screenshot series (frames that were never presented get no file
// under their number), the framedump's per-frame files, and the state dump
// with its name kept inside the dump folder and its file names never cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "host/diag/dump_files.h"
#include "host/diag/frame_dump.h"
#include "host/diag/state_dump.h"
#include "runtime/game_side.h"
#include "tests/support/runtime/runtime_console.h"
#include "tests/support/scratch_folder.h"

namespace dump_test {

namespace fs = std::filesystem;

namespace {

// Reads a little-endian 32-bit value at byte `at`. Each char is cast to uint8_t first, so bytes of
// 0x80 and above do not sign-extend into the upper bits.
uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
// The same read for a 16-bit value.
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Lists the names in `dir`. Because an error_code is passed, a missing folder yields an empty set
// instead of an exception.
std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Every dump switch the tests touch. SetUp and TearDown unset them all, so no test's settings leak
// into the next.
const char* const kSwitches[] = {
    "CORVELQUIN_FRAME_BMP",       "CORVELQUIN_FRAME_BMP_FRAME", "CORVELQUIN_FRAME_BMP_DIR",
    "CORVELQUIN_FRAME_BMP_START", "CORVELQUIN_FRAME_BMP_END",   "CORVELQUIN_FRAME_BMP_STEP",
    "CORVELQUIN_FRAMEDUMP_PIXELS", "CORVELQUIN_FRAMEDUMP_START", "CORVELQUIN_FRAMEDUMP_END",
    "CORVELQUIN_FRAMEDUMP_VIDEO",
};

// Fixture that runs each test in a scratch folder, with all dump switches cleared and the frame
// dump state reset both before and after.
class Dumps : public ScratchFolderTest {
 protected:
  // The switches are unset before the resets, so the dump state starts out with none of them in
  // the environment.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    for (const char* s : kSwitches) unsetenv(s);
    frame_dump_reset();
    dump_files_reset();
  }
  void TearDown() override {
    for (const char* s : kSwitches) unsetenv(s);
    frame_dump_reset();
    ScratchFolderTest::TearDown();
  }

  // Presents frames first..last (guest frame counts first + 1 ..) through
  // the default composition; each picture's pixels hold its frame number.
  // `shown` picks the frames presented. Returns what was printed.
  std::string present(int first, int last, bool (*shown)(int frame) = nullptr) {
    // A tiny 4x2 picture; the pitch is kW * 4 bytes because each pixel is 32 bits.
    constexpr int kW = 4, kH = 2;
    std::vector<uint32_t> src(kW * kH), dst(kW * kH);
    testing::internal::CaptureStderr();
    for (int f = first; f <= last; ++f) {
      // A skipped frame is neither published nor composed, as if it were never presented.
      if (shown && !shown(f)) continue;
      std::fill(src.begin(), src.end(), uint32_t(f));
      // The picture filled with value f is published as guest frame f + 1; the series tests expect
      // that picture under the file name for frame f, e.g. value 60 in frame_000060.bmp.
      frame_dump_publish_frame(uint32_t(f + 1));
      // The composition call is also the dump hook, and it must still copy src to dst, which the
      // next line checks.
      frame_bmp_dump(dst.data(), kW * 4, src.data(), kW * 4, kW, kH);
      EXPECT_EQ(dst, src) << "the composition copies the frame";
    }
    // Returns stderr, where the never-presented messages are printed.
    return testing::internal::GetCapturedStderr();
  }
};

// A 3x2 picture gives a 54-byte header plus 3 * 2 * 4 = 24 pixel bytes, so 78 bytes in all.
TEST_F(Dumps, Bmp32IsATopDownPictureOfBgrxPixels) {
  const uint32_t pixels[6] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF, 0x00010203};
  bmp_write_32(path("p.bmp").c_str(), pixels, 3, 2);
  const std::string b = read_text(path("p.bmp"));
  ASSERT_EQ(b.size(), 54u + 24u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  const struct {
    size_t at;
    uint32_t value;
  } fields32[] = {{2, 78}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, uint32_t(-2)}, {30, 0}, {34, 24}, {38, 0}};
  for (const auto& f : fields32) EXPECT_EQ(le32(b, f.at), f.value) << "offset " << f.at;
  // One plane at 32 bits per pixel.
  EXPECT_EQ(le16(b, 26), 1);
  EXPECT_EQ(le16(b, 28), 32);
  EXPECT_EQ(b.substr(54, 4), std::string("\x33\x22\x11\x00", 4)) << "top-left pixel first, as B, G, R, X";
  // 32-bit rows need no padding, so row 2 starts at 54 + 3 * 4 = 66 and begins with pixels[3].
  EXPECT_EQ(le32(b, 54 + 12), 0x00AABBCCu) << "second row follows the first";
}

// START, END and STEP values (null leaves that switch unset), the frames run and presented, and
// the files and stderr text expected.
struct SeriesCase {
  const char* start;
  const char* end;
  const char* step;
  int last;                  // frames 0..last are run
  bool (*shown)(int frame);  // null: every frame is presented
  std::set<std::string> files;
  const char* gap;  // printed about frames never presented; null: nothing
};

// True for frames 15, 31, 47, and so on: one presented frame in 16.
bool every_sixteenth(int frame) { return frame % 16 == 15; }

TEST_F(Dumps, TheScreenshotSeriesNamesEachFileAfterTheFrameItHolds) {
  // Trace of the last case: the wanted frames 0, 5 and 10 all fall to the first presented frame,
  // 15; 20, 25 and 30 fall to 31; 35 and 40 reach no presented frame before the run ends. The
  // second case shows that an unset start with step "0" yields the same files as start 0, step 60.
  const SeriesCase cases[] = {
      {"0", nullptr, "60", 130, nullptr, {"frame_000000.bmp", "frame_000060.bmp", "frame_000120.bmp"}, nullptr},
      {nullptr, nullptr, "0", 130, nullptr, {"frame_000000.bmp", "frame_000060.bmp", "frame_000120.bmp"}, nullptr},
      {"100", "130", "10", 200, nullptr, {"frame_000100.bmp", "frame_000110.bmp", "frame_000120.bmp",
                                          "frame_000130.bmp"}, nullptr},
      // Turbo presents one frame in 16: frames 0, 60 and 120 are never shown.
      {"0", nullptr, "60", 130, every_sixteenth, {"frame_000015.bmp", "frame_000063.bmp", "frame_000127.bmp"},
       "frame_bmp: frame 60 was never presented; writing frame 63\n"},
      {"0", nullptr, "5", 40, every_sixteenth, {"frame_000015.bmp", "frame_000031.bmp"},
       "frame_bmp: frames 0..10 (every 5) were never presented; writing frame 15\n"},
  };
  int n = 0;
  for (const SeriesCase& c : cases) {
    // Each case writes into its own subfolder, so files_in sees only that case's files.
    const std::string dir = "series" + std::to_string(n++);
    fs::create_directory(path(dir));
    // Reset between cases, so no series progress from the previous case carries over.
    frame_dump_reset();
    setenv("CORVELQUIN_FRAME_BMP_DIR", dir.c_str(), 1);
    for (const auto& [name, value] : {std::pair{"CORVELQUIN_FRAME_BMP_START", c.start},
                                      std::pair{"CORVELQUIN_FRAME_BMP_END", c.end},
                                      std::pair{"CORVELQUIN_FRAME_BMP_STEP", c.step}}) {
      // A null value unsets the switch rather than leaving the previous case's value in place.
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    const std::string printed = present(0, c.last, c.shown);
    EXPECT_EQ(files_in(path(dir)), c.files) << dir;
    if (c.gap) {
      EXPECT_NE(printed.find(c.gap), std::string::npos) << dir << ": " << printed;
    } else {
      EXPECT_EQ(printed, "") << dir;
    }
    for (const std::string& name : c.files) {
      const std::string b = read_text(path(dir + "/" + name));
      // A 4x2 picture at 32 bits: 54 + 32 bytes.
      ASSERT_EQ(b.size(), 54u + 4 * 4 * 2) << name;
      // substr(6, 6) takes the six digits after "frame_"; the first pixel holds the value
      // present() filled in.
      EXPECT_EQ(le32(b, 54), uint32_t(std::stoi(name.substr(6, 6)))) << name << " holds the frame of its name";
    }
  }
}

// With FRAME set to 5, once.bmp holds the picture of frame 5 alone. Without FRAME, every.bmp still
// holds frame 0 after presents 0..59 and is rewritten with frame 60 on the 61st present.
TEST_F(Dumps, TheSingleScreenshotIsWrittenOnceAtItsFrameOrEverySixtyPresents) {
  setenv("CORVELQUIN_FRAME_BMP", "once.bmp", 1);
  setenv("CORVELQUIN_FRAME_BMP_FRAME", "5", 1);
  present(0, 20);
  EXPECT_EQ(le32(read_text(path("once.bmp")), 54), 5u);

  frame_dump_reset();
  setenv("CORVELQUIN_FRAME_BMP", "every.bmp", 1);
  unsetenv("CORVELQUIN_FRAME_BMP_FRAME");
  present(0, 59);
  EXPECT_EQ(le32(read_text(path("every.bmp")), 54), 0u);
  present(60, 60);  // the 61st present rewrites it
  EXPECT_EQ(le32(read_text(path("every.bmp")), 54), 60u);
}

TEST_F(Dumps, FramedumpWithoutPixelsWritesOnlyTheWorkRamFiles) {
  setenv("CORVELQUIN_FRAMEDUMP_START", "0x2", 1);  // hexadecimal
  setenv("CORVELQUIN_FRAMEDUMP_END", "03", 1);     // octal
  testing::internal::CaptureStderr();
  // Setup announces the folder and the range it parsed: "0x2" gives 2 and "03" gives 3.
  ASSERT_TRUE(framedump_setup("fd"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "framedump: writing to 'fd' frames 2..3\n");
  std::vector<uint8_t> wram(WRAM_SIZE, 0);
  std::vector<uint32_t> picture(16 * 8, 0x123456);
  // Six frames are offered, but only 2 and 3 are in range. With no PIXELS switch,
  // framedump_presented writes no .bmp for them.
  for (uint32_t f = 0; f < 6; ++f) {
    framedump_wram(f, wram.data());
    framedump_presented(f, picture.data(), 16 * 4, 16, 8);
  }
  EXPECT_EQ(files_in(path("fd")), (std::set<std::string>{"frame_000002.json", "frame_000002_wram.bin",
                                                         "frame_000003.json", "frame_000003_wram.bin"}));
  EXPECT_EQ(read_text(path("fd/frame_000002.json")),
            "{\n  \"frame\": 2,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x7EE8CDCD\"\n}\n")
      << "the standard CRC-32 of 131,072 zero bytes";
  // WRAM_SIZE is 131072 bytes, matching wram_size in the JSON above.
  EXPECT_EQ(fs::file_size(path("fd/frame_000003_wram.bin")), 131072u);
}

TEST_F(Dumps, FramedumpPicturesAndVideoMemory) {
  setenv("CORVELQUIN_FRAMEDUMP_PIXELS", "1", 1);
  setenv("CORVELQUIN_FRAMEDUMP_VIDEO", "1", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(framedump_setup("fd"));
  testing::internal::GetCapturedStderr();

  // Rows 20 bytes apart, 3 pixels used.
  std::vector<uint32_t> picture(5 * 2, 0xFFFFFFFF);
  picture[0] = 0x00ABCDEF;
  picture[5] = 0x00010203;
  // Pitch 20 bytes is 5 pixels a row, of which 3 are taken. So picture[5] starts the second row,
  // which begins at byte 54 + 3 * 4 = 66 in the file.
  framedump_frame_bmp(7, picture.data(), 20, 3, 2);
  const std::string b = read_text(path("fd/frame_000007.bmp"));
  ASSERT_EQ(b.size(), 54u + 3 * 2 * 4);
  EXPECT_EQ(le32(b, 54), 0x00ABCDEFu);
  EXPECT_EQ(le32(b, 54 + 12), 0x00010203u) << "rows taken pitch bytes apart";

  const struct {
    const uint32_t* pixels;
    int pitch, w, h;
  } refused[] = {{nullptr, 20, 3, 2}, {picture.data(), 20, 0, 2}, {picture.data(), 20, 3, 0},
                 {picture.data(), 8, 3, 2}, {picture.data(), 65540, 16385, 1}};
  uint32_t frame = 100;
  for (const auto& r : refused) {
    framedump_frame_bmp(frame, r.pixels, r.pitch, r.w, r.h);
    EXPECT_FALSE(fs::exists(path("fd/frame_" + std::to_string(frame) + ".bmp")));
    ++frame;
  }

  auto ppu = std::make_unique<Ppu>();
  ppu_reset(ppu.get());
  // Marks both ends of VRAM, the last CGRAM entry and a few registers, so the dumps' sizes and
  // offsets can be checked.
  ppu->vram[0] = 0x1234;
  ppu->vram[PPU_VRAM_WORDS - 1] = 0xBEEF;
  ppu->cgram[255] = 0x7FFF;
  ppu->regs.bgmode = 1;
  ppu->regs.bgsc[1] = 0x14;
  ppu->regs.wh[3] = 9;
  framedump_video_memory(7, ppu.get());
  const std::string vram = read_text(path("fd/frame_000007_vram.bin"));
  // 65536 bytes is 32768 16-bit words, so the word at index PPU_VRAM_WORDS - 1 sits at byte 65534.
  ASSERT_EQ(vram.size(), 65536u);
  EXPECT_EQ(le16(vram, 0), 0x1234);
  EXPECT_EQ(le16(vram, 65534), 0xBEEF);
  const std::string cgram = read_text(path("fd/frame_000007_cgram.bin"));
  // 256 two-byte entries; entry 255 starts at byte 510.
  ASSERT_EQ(cgram.size(), 512u);
  EXPECT_EQ(le16(cgram, 510), 0x7FFF);
  const std::string json = read_text(path("fd/frame_000007_ppu.json"));
  // rfind(..., 0) == 0 is a prefix test; bgsc[1] = 0x14 shows up as 20 in the second place of
  // bg_maps.
  EXPECT_EQ(json.rfind("{\"frame\":7,\"bgmode\":1,\"bg_tile_address\":0,\"bg_maps\":[0,20,0,0],", 0), 0u) << json;
  EXPECT_NE(json.find("\"window_positions\":[0,0,0,9]}\n"), std::string::npos) << json;
}

TEST_F(Dumps, AFramedumpFolderNameTooLongToKeepIsRefused) {
  testing::internal::CaptureStderr();
  // A 512-character folder name is refused at setup, so the framedump never becomes active.
  EXPECT_FALSE(framedump_setup(std::string(512, 'd').c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("framedump: the folder name is too long"), std::string::npos) << err;
  EXPECT_FALSE(framedump_active());
}

// ---- state dump ---------------------------------------------------------------

TEST_F(Dumps, AStateDumpNameCannotLeaveTheDumpFolder) {
  // Names with a separator, dot names, the empty name, a backslash, a space, an embedded "..", or
  // a newline: each must return -1 and print the refusal.
  const char* const names[] = {"../x", "/tmp/x", "a/b", "..", ".", "", "a\\b", "a b", "x..y", "name\n"};
  for (const char* name : names) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_dump("dumps", name, nullptr, 0, 0, 0, 1), -1) << name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("state_dump: refusing the dump name"), std::string::npos) << name << ": " << err;
  }
  EXPECT_TRUE(files_in(dir_).empty()) << "nothing written, not even the folder";
  // "../x" would have escaped into the scratch folder's parent.
  EXPECT_FALSE(fs::exists(path("../x.wram.bin")));
}

TEST_F(Dumps, AStateDumpFileNameIsRefusedRatherThanCut) {
  // A real folder 1,005 characters long: with "/" and the 8-character name,
  // the ".wram.bin" file name has exactly 1,023 characters and ".cgram.bin"
  // one more.
  std::string folder = dir_;
  while (folder.size() < 1005) folder += "/" + std::string(std::min<size_t>(200, 1005 - folder.size() - 1), 'd');
  // The loop above appends a '/' and up to 200 'd' characters at a time, stopping at exactly 1,005
  // characters.
  ASSERT_EQ(folder.size(), 1005u);
  fs::create_directories(folder);
  // The dump reads its memory files from this console.
  auto console = make_runtime_test_console();
  testing::internal::CaptureStderr();
  // 1005 + 1 + 17 ("longname.wram.bin") = 1023 fits, and ".oam.bin" gives 1022.
  // "longname.cgram.bin" has 18 characters, giving 1024, so the dump stops with -1 instead of
  // truncating the name.
  EXPECT_EQ(state_dump(folder.c_str(), "longname", nullptr, 0, 0, 0, 1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state_dump: the file name of longname.cgram.bin in"), std::string::npos) << err;
  const std::set<std::string> files = files_in(folder);
  EXPECT_TRUE(files.count("longname.wram.bin"));
  EXPECT_TRUE(files.count("longname.oam.bin"));
  // Files written before the refusal remain, and every one of their paths stays within 1023
  // characters.
  for (const std::string& f : files) EXPECT_LE(folder.size() + 1 + f.size(), 1023u) << f;
  EXPECT_FALSE(files.count("longname.cgram.bi")) << "no file under a cut name";
}

struct ConsoleCase {
  const char* name;
  TestConsoleOptions options;
  bool sram, gsu;
};

TEST_F(Dumps, AStateDumpWritesEveryFileInItsFormat) {
  // Three consoles: plain, a LoROM cart whose 0x2000 matches the .sram.bin size checked later, and
  // a SuperFX cart. Only "battery" must produce .sram.bin, and only "superfx" must produce
  // .gsu.tsv.
  const ConsoleCase cases[] = {
      {"plain", {}, false, false},
      {"battery", {CART_LOROM, 0x2000, true}, true, false},
      {"superfx", {CART_SUPERFX, 0, true}, false, true},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto console = make_runtime_test_console(c.options);
    // Byte i holds i * 7 cut to 8 bits, so the whole WRAM file can be compared with memcmp.
    for (uint32_t i = 0; i < WRAM_SIZE; ++i) console->snes.wram[i] = uint8_t(i * 7);
    console->ppu->vram[3] = 0xCAFE;
    console->ppu->cgram[1] = 0x1234;
    console->ppu->oam[PPU_OAM_BYTES - 1] = 0x5A;
    console->ppu->regs.inidisp = 0x0F;
    console->ppu->regs.m7a = 256;
    // A negative m7b checks that m7matrix is printed signed.
    console->ppu->regs.m7b = -2;
    console->dma.channels[7].a_address = 0x1234;
    if (c.sram) console->cart.sram[5] = 0x66;

    // A widescreen frame: 300 pixels a row, the console's 256 from column 22.
    constexpr int kW = 300, kH = 3, kMargin = 22;
    std::vector<uint32_t> frame(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) frame[y * kW + x] = uint32_t(y << 16 | x);
    testing::internal::CaptureStderr();
    // The fifth argument is the first column taken (the .fb.bgrx file starts with value 22), the
    // sixth the row count, and the last the frame number written into regs and info.
    EXPECT_EQ(state_dump("out", c.name, frame.data(), kW * 4, kMargin, kH, 9), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    const std::string p = path("out/") + c.name;

    const std::string bgrx = read_text(p + ".fb.bgrx");
    // 256 pixels of 4 bytes make a 1024-byte row, with no header.
    ASSERT_EQ(bgrx.size(), size_t(kH) * 1024);
    EXPECT_EQ(le32(bgrx, 0), uint32_t(kMargin));
    // The last of the 256 columns in row 2 is source column 22 + 255.
    EXPECT_EQ(le32(bgrx, 2 * 1024 + 255 * 4), uint32_t(2 << 16 | (kMargin + 255)));

    const std::string bmp = read_text(p + ".fb.bmp");
    // 24-bit rows are 256 * 3 = 768 bytes, already a multiple of 4, after the 54-byte header.
    ASSERT_EQ(bmp.size(), 54u + 768 * kH);
    EXPECT_EQ(le32(bmp, 2), 54u + 768 * kH);
    EXPECT_EQ(le32(bmp, 18), 256u);
    EXPECT_EQ(le32(bmp, 22), uint32_t(kH)) << "rows bottom first";
    EXPECT_EQ(le16(bmp, 28), 24);
    EXPECT_EQ(le32(bmp, 34), 768u * kH);
    // The bottom row is row 2, whose first pixel is 2 << 16 | 22 = 0x020016, stored as B 0x16, G
    // 0x00, R 0x02.
    EXPECT_EQ(bmp.substr(54, 3), std::string("\x16\x00\x02", 3)) << "the bottom row's first pixel as B, G, R";

    const std::string wram = read_text(p + ".wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    EXPECT_EQ(std::memcmp(wram.data(), console->snes.wram, WRAM_SIZE), 0);
    const std::string vram = read_text(p + ".vram.bin");
    ASSERT_EQ(vram.size(), 65536u);
    EXPECT_EQ(le16(vram, 6), 0xCAFE);
    const std::string cgram = read_text(p + ".cgram.bin");
    ASSERT_EQ(cgram.size(), 512u);
    EXPECT_EQ(le16(cgram, 2), 0x1234);
    const std::string oam = read_text(p + ".oam.bin");
    // The last OAM byte is at PPU_OAM_BYTES - 1, which is index 543 of the 544.
    ASSERT_EQ(oam.size(), 544u);
    EXPECT_EQ(uint8_t(oam[543]), 0x5A);

    EXPECT_EQ(fs::exists(p + ".sram.bin"), c.sram);
    if (c.sram) {
      const std::string sram = read_text(p + ".sram.bin");
      ASSERT_EQ(sram.size(), 0x2000u);
      EXPECT_EQ(uint8_t(sram[5]), 0x66);
    }
    EXPECT_EQ(fs::exists(p + ".gsu.tsv"), c.gsu);
    if (c.gsu) {
      EXPECT_EQ(read_text(p + ".gsu.tsv").rfind("# start_master\tstop_master\tclocks\tpc24\n", 0), 0u);
    }

    const std::string regs = read_text(p + ".regs.json");
    // The frame is 9, from the last argument; inidisp 0x0F prints as 15.
    EXPECT_EQ(regs.rfind("{\n  \"frame\": 9,\n  \"inidisp\": 15, \"obsel\": ", 0), 0u) << regs;
    EXPECT_NE(regs.find("\"m7matrix\": [256, -2, "), std::string::npos) << regs;
    EXPECT_NE(regs.find("    {\"ch\": 7, \"mode\": "), std::string::npos) << regs;
    // a_address 0x1234 prints as 4660.
    EXPECT_NE(regs.find("\"aAdr\": 4660, "), std::string::npos) << regs;
    EXPECT_EQ(regs.substr(regs.size() - 6), "  ]\n}\n");

    // With nothing recorded, each log file holds only its header line.
    EXPECT_EQ(read_text(p + ".dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
    EXPECT_EQ(read_text(p + ".ppuw.tsv").rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u);
    EXPECT_EQ(read_text(p + ".apu.tsv").rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u);

    // Built from the live globals, so the master clock, vpos, hpos and layer mask need no fixed
    // values. fb_width is 256 although the source picture is 300 wide.
    char info[512];
    std::snprintf(info, sizeof info,
                  "{\"frame\": 9, \"fb_width\": 256, \"fb_height\": 3, \"pixel_format\": \"BGRX8888\", \"source\": "
                  "\"corvelquin\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, "
                  "\"hpos\": %u}\n",
                  unsigned(ppu_layer_mask), c.sram ? 0x2000u : 0u,
                  static_cast<unsigned long long>(g_cpu_state.master_clock), unsigned(console->snes.vpos),
                  unsigned(console->snes.hpos));
    EXPECT_EQ(read_text(p + ".info.json"), info);
  }
}

TEST_F(Dumps, AStateDumpReportsWhatItCouldNotWrite) {
  auto console = make_runtime_test_console();
  // A plain file sits where the dump folder should go, so opening the first output file fails and
  // its path is reported.
  write_text(path("blocker"), "a file where the folder should be");
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_dump("blocker", "x", nullptr, 0, 0, 0, 1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state_dump: cannot open 'blocker/x.wram.bin'"), std::string::npos) << err;

  std::vector<uint32_t> narrow(100 * 2);
  testing::internal::CaptureStderr();
  // A 100-pixel-wide picture cannot supply 256 columns: the picture files are skipped and -1 is
  // returned.
  EXPECT_EQ(state_dump("out", "narrow", narrow.data(), 100 * 4, 0, 2, 1), -1) << "a picture narrower than 256";
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(path("out/narrow.fb.bgrx")));
  EXPECT_TRUE(fs::exists(path("out/narrow.wram.bin"))) << "the other files are still written";
}

}  // namespace

}  // namespace dump_test
