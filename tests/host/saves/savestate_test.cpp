// Save-state files: the guard wrapper, slot and thumbnail names, the header
// and size checks, the gate, guarded titles, failed saves that keep the
// previous file, what a slot action tells the player, and the resume state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "core/cart/cart.h"
#include "host/saves/savestate.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace savestate_test {

namespace {

using namespace savestate_rig;

// ---- Guard wrapper --------------------------------------------------------

TEST(SavestateGuard, IdsFromOneToThirtyOneBytesAreUsable) {
  // These sit on both sides of the limit: 31 bytes is usable, 32 is not.
  const std::string s31(31, 'x'), s32(32, 'x');
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {{nullptr, false}, {"", false}, {"a", true}, {s31.c_str(), true}, {s32.c_str(), false}};
  // Null, empty and 32-byte ids are refused; the null case is printed as "(null)".
  for (const Case& c : cases) EXPECT_EQ(state_guard_id_ok(c.id), c.ok) << (c.id ? c.id : "(null)");
}

// Lays the payload at STATE_GUARD_HEAD_BYTES in a buffer with room for the head and a 4-byte CRC,
// then wraps it in place. The 0xEE fill makes any byte the wrap fails to write show up in the
// layout checks.
std::vector<uint8_t> guarded(const std::vector<uint8_t>& payload, const char* id) {
  std::vector<uint8_t> image(STATE_GUARD_HEAD_BYTES + payload.size() + 4, 0xEE);
  std::copy(payload.begin(), payload.end(), image.begin() + STATE_GUARD_HEAD_BYTES);
  EXPECT_EQ(state_guard_wrap(image.data(), image.size(), payload.size(), id), image.size());
  return image;
}

TEST(SavestateGuard, WrapLaysOutHeadPayloadAndCrc) {
  const std::vector<uint8_t> payload = {'S', 'L', 'T', 'R', 10, 0, 0, 0, 1, 2, 3};
  // A null buffer is a size query: a 48-byte head plus the 4-byte CRC adds 52 to the payload, 11 +
  // 52 = 63 here.
  EXPECT_EQ(state_guard_wrap(nullptr, 0, payload.size(), "title"), payload.size() + 52);
  const std::vector<uint8_t> image = guarded(payload, "title");
  ASSERT_EQ(image.size(), payload.size() + 52);
  // The head is "RSGUARD", a format byte of 1 at offset 7, the payload length at offset 8, and the
  // id from offset 16.
  EXPECT_EQ(std::string(image.begin(), image.begin() + 7), "RSGUARD");
  EXPECT_EQ(image[7], 1);
  EXPECT_EQ(image[8], payload.size());
  EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 21), "title");
  // For "title" (five bytes at 16..20), every id byte from 21 up to the payload at 48 must be
  // zero.
  for (size_t i = 21; i < 48; ++i) ASSERT_EQ(image[i], 0) << "id padding at " << i;
  uint32_t crc;
  std::memcpy(&crc, &image[image.size() - 4], 4);
  // The trailing CRC covers everything before it, head included.
  EXPECT_EQ(crc, crc32(image.data(), image.size() - 4));

  // A buffer one byte short of the full size makes the wrap return 0 rather than write a partial
  // image.
  std::vector<uint8_t> small(image.size() - 1);
  EXPECT_EQ(state_guard_wrap(small.data(), small.size(), payload.size(), "title"), 0u);
  // (2^64 − 1 − 51) + 52 wraps to 0, so the size must be refused rather than reported as a tiny
  // one.
  EXPECT_EQ(state_guard_wrap(nullptr, 0, UINT64_MAX - 51, "title"), 0u) << "the size overflows";
  // A 32-byte id fails the id check, so even the size query returns 0.
  EXPECT_EQ(state_guard_wrap(nullptr, 0, payload.size(), std::string(32, 'x').c_str()), 0u);
}

TEST(SavestateGuard, UnwrapAcceptsOnlyTheMatchingIntactImage) {
  const std::vector<uint8_t> payload = {'S', 'L', 'T', 'R', 10, 0, 0, 0, 9, 8, 7, 6};
  const std::vector<uint8_t> good = guarded(payload, "title");
  struct Case {
    const char* what;
    size_t flip;  // byte to change; SIZE_MAX: none
    size_t cut;   // bytes cut from the end
    const char* id;
    bool ok;
  } cases[] = {
      {"intact", SIZE_MAX, 0, "title", true},
      {"payload byte changed", 50, 0, "title", false},
      {"CRC changed", good.size() - 1, 0, "title", false},
      {"length changed", 8, 0, "title", false},
      {"id byte changed", 16, 0, "title", false},
      {"padding byte changed", 40, 0, "title", false},
      {"one byte short", SIZE_MAX, 1, "title", false},
      {"another title", SIZE_MAX, 0, "titlf", false},
      {"title without a guard", SIZE_MAX, 0, nullptr, false},
      {"id too long", SIZE_MAX, 0, "titletitletitletitletitletitleti", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    // Flipping the low bit of one byte is enough; offsets 8, 16, 40 and 50 hit the length, id,
    // padding and payload in turn.
    if (c.flip != SIZE_MAX) image[c.flip] ^= 0x01;
    image.resize(image.size() - c.cut);
    const uint8_t* p = nullptr;
    uint64_t n = 0;
    // The "id too long" case is 32 bytes, six "title"s plus "ti", so it is refused whatever the
    // image holds.
    EXPECT_EQ(state_guard_unwrap(image.data(), image.size(), c.id, &p, &n), c.ok);
    if (c.ok) {
      // On success the payload pointer points into the given image at the head's end; the payload
      // is not copied out.
      EXPECT_EQ(p, image.data() + 48);
      EXPECT_EQ(n, payload.size());
    }
  }
  // An unguarded image is its own payload, for a title without a guard only.
  const uint8_t* p = nullptr;
  uint64_t n = 0;
  // With a null id, bytes without the guard head are taken whole as the payload.
  EXPECT_TRUE(state_guard_unwrap(payload.data(), payload.size(), nullptr, &p, &n));
  EXPECT_EQ(p, payload.data());
  EXPECT_EQ(n, payload.size());
  // A guarded title refuses an image that lacks the head.
  EXPECT_FALSE(state_guard_unwrap(payload.data(), payload.size(), "title", &p, &n));
  // Null image data is refused.
  EXPECT_FALSE(state_guard_unwrap(nullptr, 0, nullptr, &p, &n));
  // A null out-pointer for the payload is refused.
  EXPECT_FALSE(state_guard_unwrap(payload.data(), payload.size(), nullptr, nullptr, &n));
}

// ---- Names ---------------------------------------------------------------

TEST_F(SavestateTest, SlotFileNamesFollowPrefixThenName) {
  struct Case {
    const char* prefix;
    const char* name;
    bool installed;
    int slot;
    const char* path;
  } cases[] = {
      // Files carry the player's number of the slot: slot 0 is "1".
      {"save", "fake", true, 2, "saves/save3.sav"},
      {"save", "fake", true, SAVESTATE_QUICK_SLOT, "saves/savequick.sav"},
      {"", "fake", true, 0, "saves/1.sav"},
      {nullptr, "fake", true, 19, "saves/fake_save20.sav"},
      {nullptr, "fake", true, SAVESTATE_QUICK_SLOT, "saves/fake_quick.sav"},
      {nullptr, nullptr, true, 12, "saves/save13.sav"},
      {nullptr, nullptr, true, SAVESTATE_QUICK_SLOT, "saves/quick.sav"},
      {"save", "fake", false, 1, "saves/save2.sav"},
  };
  // An empty prefix gives a bare number ("1.sav"). A null prefix uses the game's name plus "_save"
  // or "_quick". With no name either, the files are "saveN" and "quick". With the info
  // uninstalled, the result matches that no-name form.
  for (const Case& c : cases) {
    g_side.info.state_prefix = c.prefix;
    g_side.info.name = c.name;
    recomp_install_game_info(c.installed ? &g_side.info : nullptr);
    char path[SAVESTATE_PATH_MAX];
    // The return value is the length of the path written, so it is checked against the expected
    // string's length.
    EXPECT_EQ(savestate_slot_path(c.slot, path, sizeof path), int(std::strlen(c.path)));
    EXPECT_STREQ(path, c.path);
  }
  char path[SAVESTATE_PATH_MAX];
  // Below 0 and past the quick slot are both refused with −1; the quick slot is the highest index
  // accepted.
  EXPECT_EQ(savestate_slot_path(-1, path, sizeof path), -1);
  EXPECT_EQ(savestate_slot_path(SAVESTATE_QUICK_SLOT + 1, path, sizeof path), -1);
  EXPECT_STREQ(savestate_slot_name(0), "1");
  EXPECT_STREQ(savestate_slot_name(19), "20");
  EXPECT_STREQ(savestate_slot_name(SAVESTATE_QUICK_SLOT), "quick");

  // Another saves folder holds the same names.
  ASSERT_TRUE(savestate_set_folder("saves/GAME-0000ABCD"));
  // The folder replaces "saves" in front of the same file names: slot 4 is "save5.sav".
  EXPECT_GT(savestate_slot_path(4, path, sizeof path), 0);
  EXPECT_STREQ(path, "saves/GAME-0000ABCD/save5.sav");
  // A folder as long as the whole path buffer leaves no room for a file name, so it is refused and
  // the previous folder stays.
  EXPECT_FALSE(savestate_set_folder(std::string(SAVESTATE_PATH_MAX, 'x').c_str())) << "no room for the file names";
  EXPECT_STREQ(savestate_folder(), "saves/GAME-0000ABCD");
  // A null folder restores the default "saves".
  ASSERT_TRUE(savestate_set_folder(nullptr));
  EXPECT_STREQ(savestate_folder(), "saves");
}

TEST_F(SavestateTest, EverySlotHasAThumbnail) {
  g_side.info.state_prefix = "save";
  // Eight extra bytes leave room for the ".thumb" suffix beyond a full slot path.
  char path[SAVESTATE_PATH_MAX + 8];
  EXPECT_GT(savestate_thumb_path(SAVESTATE_QUICK_SLOT, path, sizeof path), 0);
  EXPECT_STREQ(path, "saves/savequick.sav.thumb");
  EXPECT_GT(savestate_thumb_path(0, path, sizeof path), 0);
  EXPECT_STREQ(path, "saves/save1.sav.thumb");
  EXPECT_GT(savestate_thumb_path(19, path, sizeof path), 0);
  EXPECT_STREQ(path, "saves/save20.sav.thumb");
  EXPECT_EQ(savestate_thumb_path(SAVESTATE_QUICK_SLOT + 1, path, sizeof path), -1);
  std::vector<uint32_t> thumb(SAVESTATE_THUMB_PIXELS, 0xFF123456u);
  savestate_make_folders();
  // Out-of-range slots are refused for writing and reading alike.
  EXPECT_FALSE(savestate_thumb_write(-1, thumb.data()));
  EXPECT_FALSE(savestate_thumb_read(SAVESTATE_QUICK_SLOT + 1, thumb.data()));
}

TEST_F(SavestateTest, ThumbnailFilesRoundTripAndRefuseWrongHeaders) {
  savestate_make_folders();
  std::vector<uint32_t> thumb(SAVESTATE_THUMB_PIXELS);
  // The top byte is 0xFF so every pixel is opaque; the multiplier spreads the index over the low
  // 24 bits so neighbouring pixels differ.
  for (size_t i = 0; i < thumb.size(); ++i) thumb[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  ASSERT_TRUE(savestate_thumb_write(4, thumb.data()));
  char path[SAVESTATE_PATH_MAX + 8];
  savestate_thumb_path(4, path, sizeof path);
  const std::vector<uint8_t> file = read_file(path);
  ASSERT_EQ(file.size(), SAVESTATE_THUMB_FILE_BYTES);
  // The header is "STHB" followed by width 128 and height 112 as little-endian 32-bit words.
  const uint8_t head[12] = {'S', 'T', 'H', 'B', 128, 0, 0, 0, 112, 0, 0, 0};
  EXPECT_EQ(std::memcmp(file.data(), head, 12), 0);
  // The first pixel starts at byte 12: its low byte (blue) comes first and its alpha, 0xFF here,
  // is byte 15.
  EXPECT_EQ(file[12], uint8_t(thumb[0])) << "pixels are little-endian B, G, R, A";
  EXPECT_EQ(file[15], 0xFF);

  std::vector<uint32_t> back(SAVESTATE_THUMB_PIXELS);
  ASSERT_TRUE(savestate_thumb_read(4, back.data()));
  EXPECT_EQ(back, thumb);

  struct Case {
    const char* what;
    size_t at;  // header byte changed; SIZE_MAX: file cut short instead
  } cases[] = {{"magic", 0}, {"width", 4}, {"height", 8}, {"one pixel short", SIZE_MAX}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file;
    // Each bad copy overwrites the same thumbnail file: XOR 0x10 breaks the magic, width or
    // height, and pop_back drops one pixel byte.
    if (c.at == SIZE_MAX)
      bad.pop_back();
    else
      bad[c.at] ^= 0x10;
    ASSERT_TRUE(write_file(path, bad));
    EXPECT_FALSE(savestate_thumb_read(4, back.data())) << c.what;
  }
}

TEST(SavestateThumb, ScalingPointSamplesAndForcesAlpha) {
  // Each source pixel holds its own coordinates: x in the low 12 bits, y above.
  const int w = 256, h = 224;
  std::vector<uint32_t> src(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[size_t(y) * w + x] = uint32_t(y << 12 | x);
  std::vector<uint32_t> thumb(SAVESTATE_THUMB_PIXELS);
  ASSERT_TRUE(savestate_thumb_scale(src.data(), w, h, thumb.data()));
  for (int i : {0, 1, 57, 111})
    for (int j : {0, 1, 64, 127}) {
      const uint32_t px = thumb[size_t(i) * 128 + j];
      // The source's top byte is zero (y << 12 stays under 2^24), so an alpha of 0xFF in the
      // thumbnail means it was forced.
      EXPECT_EQ(px >> 24, 0xFFu);
      // A column j samples source x = 256·j/128, so j = 127 reads x = 254. A row i samples y =
      // 224·i/112, so i = 111 reads y = 222.
      EXPECT_EQ(px & 0xFFF, uint32_t(w * j / 128));
      EXPECT_EQ((px >> 12) & 0xFFF, uint32_t(h * i / 112));
    }
  // A zero-width source is refused.
  EXPECT_FALSE(savestate_thumb_scale(src.data(), 0, h, thumb.data()));
}

// ---- Files and slots -------------------------------------------------------

struct SavestateFiles : SavestateTest {
  std::unique_ptr<RuntimeTestConsole> console;
  void SetUp() override {
    SavestateTest::SetUp();
    // The fixture console uses a LoROM cartridge of 0x2000 bytes.
    console = make_runtime_test_console({CART_LOROM, 0x2000});
    // WRAM holds i·7 (mod 256), so a restored byte can be checked: wram[5] is 35.
    for (size_t i = 0; i < console->wram.size(); ++i) console->wram[i] = uint8_t(i * 7);
    g_side.counter = 41;
  }
  void TearDown() override {
    // The console is released before the base TearDown uninstalls the game info.
    console.reset();
    SavestateTest::TearDown();
  }
  // The path's return value is ignored here; the tests only use in-range slots.
  static std::string slot_path(int slot) {
    char path[SAVESTATE_PATH_MAX];
    savestate_slot_path(slot, path, sizeof path);
    return path;
  }
};

TEST_F(SavestateFiles, AnImageLeadsWithMagicAndVersionAndEndsWithTheGameBlock) {
  const std::vector<uint8_t> image = machine_image();
  // The streamed game block is 20 bytes: a 4-byte magic, an 8-byte clock, 4 state bytes and a
  // 4-byte counter. The last 20 bytes of the image are that block.
  ASSERT_GT(image.size(), 8u + sizeof(SideBlock));
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "SLTR");
  EXPECT_EQ(image[4], SAVESTATE_VERSION);
  uint32_t magic;
  std::memcpy(&magic, &image[image.size() - 20], 4);
  EXPECT_EQ(magic, kBlockMagic) << "the game side's block follows the console's";

  std::vector<uint8_t> small(image.size() - 1);
  // A buffer one byte short yields 0 rather than a partial image.
  EXPECT_EQ(savestate_build_image(small.data(), small.size()), 0u);
}

TEST_F(SavestateFiles, HeaderChecksRefuseBeforeAnythingChanges) {
  const std::vector<uint8_t> good = machine_image();
  struct Case {
    const char* what;
    const char* magic;
    uint32_t version;
    int min_version;
    bool validate;
    bool ok;
  } cases[] = {
      {"current", "SLTR", 11, 0, true, true},
      {"version 5", "SLTR", 5, 0, true, false},
      {"version 12", "SLTR", 12, 0, true, false},
      {"below the title's minimum", "SLTR", 10, 11, true, false},
      {"at the title's minimum", "SLTR", 11, 11, true, true},
      {"DSP-1 magic on a plain cartridge", "SLP1", 11, 0, true, false},
      {"validator refuses", "SLTR", 11, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    // Overwrites the magic and the 32-bit version in the image's first eight bytes; the rest of
    // the image stays valid.
    std::memcpy(image.data(), c.magic, 4);
    std::memcpy(image.data() + 4, &c.version, 4);
    g_side.info.min_state_version = c.min_version;
    g_side.validate_result = c.validate;
    // Counters are reset per case so each case's reads are counted alone.
    g_side.validates = g_side.reads = 0;
    const uint64_t generation = recomp_state_generation();
    const bool loaded = savestate_load_memory(image.data(), image.size());
    EXPECT_EQ(loaded, c.ok);
    // A successful load advances the generation exactly once and reads the game block once; a
    // refusal does neither.
    EXPECT_EQ(recomp_state_generation(), generation + (loaded ? 1 : 0));
    EXPECT_EQ(g_side.reads, loaded ? 1 : 0);
  }
}

TEST_F(SavestateFiles, ADsp1CartridgeWritesAndWantsItsOwnMagic) {
  const std::vector<uint8_t> plain = machine_image();
  std::vector<uint8_t> rom = console->rom;
  // The old console is destroyed before the DSP-1 one is made, since one console at a time owns
  // the globals.
  console.reset();  // one console at a time owns the globals
  console = std::make_unique<RuntimeTestConsole>(rom, TestConsoleOptions{CART_DSP1_LOROM, 0x800});
  const std::vector<uint8_t> dsp1 = machine_image();
  ASSERT_FALSE(dsp1.empty());
  EXPECT_EQ(std::string(dsp1.begin(), dsp1.begin() + 4), "SLP1");
  EXPECT_TRUE(savestate_load_memory(dsp1.data(), dsp1.size()));
  std::vector<uint8_t> relabelled = dsp1;
  std::memcpy(relabelled.data(), "SLTR", 4);
  // The same DSP-1 image relabelled "SLTR" is refused, and so is the plain cartridge's image.
  EXPECT_FALSE(savestate_load_memory(relabelled.data(), relabelled.size()));
  EXPECT_FALSE(savestate_load_memory(plain.data(), plain.size()));
}

TEST_F(SavestateFiles, SizeLimitsOfImagesAndFiles) {
  // 16 MiB passes the size check (and is then judged by its content: the
  // validator sees it); one byte more is refused before anything looks at it.
  std::vector<uint8_t> big(SAVESTATE_MAX_BYTES + 1, 0);
  // "SLTR" with version 10 little-endian; the zeros that follow are not a valid image.
  std::memcpy(big.data(), "SLTR\x0a\0\0\0", 8);
  EXPECT_FALSE(savestate_load_memory(big.data(), big.size()));
  // The oversized buffer is refused before the validator runs.
  EXPECT_EQ(g_side.validates, 0);
  EXPECT_FALSE(savestate_load_memory(big.data(), SAVESTATE_MAX_BYTES));
  // At exactly the limit the validator is reached, and the load then fails on content.
  EXPECT_EQ(g_side.validates, 1);
  // Null data is refused even with a non-zero length.
  EXPECT_FALSE(savestate_load_memory(nullptr, 8));

  ASSERT_TRUE(write_file("empty.sav", {}));
  EXPECT_FALSE(savestate_load_file("empty.sav"));
  // Extending the empty file to one byte over the limit makes the file size alone decide.
  ASSERT_EQ(truncate("empty.sav", off_t(SAVESTATE_MAX_BYTES + 1)), 0);
  EXPECT_FALSE(savestate_load_file("empty.sav"));
  EXPECT_EQ(g_side.validates, 1) << "a file above 16 MiB is not read";
  // A missing file fails without a crash.
  EXPECT_FALSE(savestate_load_file("missing.sav"));
}

TEST_F(SavestateFiles, TheGateRefusesEverythingSilently) {
  savestate_make_folders();
  g_side.gate = false;
  // With the gate closed, a file save, a size query and a slot save all fail.
  EXPECT_FALSE(savestate_save_file("saves/x.sav"));
  EXPECT_EQ(savestate_build_image(nullptr, 0), 0u);
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_SAVE, 1));
  struct stat st;
  // No file is created for a refused save.
  EXPECT_NE(stat("saves/x.sav", &st), 0);
  EXPECT_NE(stat(slot_path(1).c_str(), &st), 0);
  g_side.gate = true;
  // The gate is opened only to build a valid image, so the loads below fail on the gate alone.
  const std::vector<uint8_t> image = machine_image();
  ASSERT_TRUE(write_file("saves/x.sav", image));
  g_side.gate = false;
  EXPECT_FALSE(savestate_load_memory(image.data(), image.size()));
  EXPECT_FALSE(savestate_load_file("saves/x.sav"));
  // Zero reads shows the gate refuses before the game block is touched.
  EXPECT_EQ(g_side.reads, 0);
  EXPECT_FALSE(g_osd.toast_active) << "a refusal by the game is not an error to show";
}

TEST_F(SavestateFiles, SlotsSaveAndLoadWithTheQuickSlotApart) {
  ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_SAVE, 3));
  ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_SAVE, SAVESTATE_QUICK_SLOT));
  // With no ROM identity and no guard, a slot file is exactly the machine image.
  EXPECT_EQ(read_file("saves/fake_save4.sav"), machine_image()) << "slot 3 is the player's slot 4";
  EXPECT_EQ(read_file("saves/fake_quick.sav"), machine_image());
  struct stat st;
  // Checks that no ".tmp" file remains beside the slot after saving.
  EXPECT_NE(stat("saves/fake_save4.sav.tmp", &st), 0) << "no temporary file is left behind";

  g_side.counter = 99;
  // Changes the counter and one WRAM byte so the load must restore both: 41 and 5·7 = 35.
  console->wram[5] ^= 0xFF;
  const uint64_t generation = recomp_state_generation();
  ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_LOAD, 3));
  EXPECT_EQ(g_side.counter, 41u);
  EXPECT_EQ(console->wram[5], uint8_t(5 * 7));
  EXPECT_EQ(recomp_state_generation(), generation + 1);
  EXPECT_EQ(g_side.post_load_version, int(SAVESTATE_VERSION));
  EXPECT_FALSE(g_osd.toast_active) << "success stays quiet here";
}

TEST_F(SavestateFiles, FailedSlotActionsTellThePlayer) {
  savestate_make_folders();
  // Slot 5 and the quick slot hold four junk bytes, so their loads fail on content rather than on
  // absence.
  ASSERT_TRUE(write_file(slot_path(5), {'j', 'u', 'n', 'k'}));
  ASSERT_TRUE(write_file(slot_path(SAVESTATE_QUICK_SLOT), {'j', 'u', 'n', 'k'}));
  struct Case {
    int action;
    int slot;
    const char* toast;
  } cases[] = {
      {SLOT_ACTION_LOAD, 2, "Slot 3 empty"},
      {SLOT_ACTION_LOAD, 5, "Slot 6 load failed"},
      {SLOT_ACTION_LOAD, SAVESTATE_QUICK_SLOT, "Quick load failed"},
  };
  const std::vector<uint8_t> before = machine_image();
  for (const Case& c : cases) {
    osd_reset();
    // Slot 2 has no file at all, so the player sees "Slot 3 empty"; the junk slots show "load
    // failed".
    EXPECT_FALSE(savestate_slot_action(c.action, c.slot));
    EXPECT_TRUE(g_osd.toast_active);
    EXPECT_STREQ(g_osd.toast_text, c.toast);
  }
  // With its file removed, the quick slot reports "Quick slot is empty", a different wording from
  // numbered slots.
  std::remove(slot_path(SAVESTATE_QUICK_SLOT).c_str());
  osd_reset();
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_LOAD, SAVESTATE_QUICK_SLOT));
  EXPECT_STREQ(g_osd.toast_text, "Quick slot is empty");
  // None of the failed loads changed the machine.
  EXPECT_EQ(machine_image(), before);
  // An action code of 0 is neither save nor load and fails.
  EXPECT_FALSE(savestate_slot_action(0, 1)) << "neither save nor load";
}

TEST_F(SavestateFiles, AFailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(savestate_slot_action(SLOT_ACTION_SAVE, 7));
  const std::vector<uint8_t> first = read_file(slot_path(7));
  g_side.counter = 1234;

  // A guard id nobody can use makes every build fail.
  const std::string too_long(32, 'g');
  // A 32-byte guard id fails the guard wrap, so the image cannot be built.
  g_side.guard = too_long.c_str();
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_SAVE, 7));
  EXPECT_STREQ(g_osd.toast_text, "Slot 8 save failed");
  // The earlier slot file is still byte for byte what the first save wrote.
  EXPECT_EQ(read_file(slot_path(7)), first);
  g_side.guard = nullptr;

  // A slot file the player made read-only is not replaced either.
  ASSERT_EQ(chmod(slot_path(7).c_str(), 0444), 0);
  osd_reset();
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_SAVE, 7));
  EXPECT_STREQ(g_osd.toast_text, "Slot 8 save failed");
  EXPECT_EQ(read_file(slot_path(7)), first);
}

TEST_F(SavestateFiles, ASlotNameThatWouldBeCutIsRefused) {
  // A 125-character prefix makes the slot path too long for the path buffer.
  const std::string prefix(125, 'p');  // "saves/" + prefix + "3.sav" is 136 characters
  g_side.info.state_prefix = prefix.c_str();
  char path[SAVESTATE_PATH_MAX];
  // A return at or above the buffer size means the name did not fit, and the slot action refuses
  // it.
  EXPECT_GE(savestate_slot_path(3, path, sizeof path), int(sizeof path));
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_SAVE, 3));
  EXPECT_STREQ(g_osd.toast_text, "Slot 4 save failed");
  // The saves folder must hold no entries, not even a file under a shortened name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("saves"), std::filesystem::directory_iterator()), 0)
      << "nothing was written under a cut name";
}

TEST_F(SavestateFiles, GuardedTitlesWriteAndWantGuardedImages) {
  const std::vector<uint8_t> plain = machine_image();
  g_side.guard = "fake-title";
  ASSERT_TRUE(savestate_save_file("guarded.sav"));
  const std::vector<uint8_t> file = read_file("guarded.sav");
  // A guarded file is the plain image plus the 52 guard bytes, with the plain image as payload
  // from offset 48.
  ASSERT_EQ(file.size(), plain.size() + 52);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "RSGUARD");
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), file.begin() + 48)) << "the payload is the plain image";

  EXPECT_TRUE(savestate_load_file("guarded.sav"));
  // A title with a guard refuses an image that lacks one.
  EXPECT_FALSE(savestate_load_memory(plain.data(), plain.size())) << "an unguarded image";
  std::vector<uint8_t> changed = file;
  // One flipped payload byte breaks the CRC.
  changed[48 + 1000] ^= 1;
  EXPECT_FALSE(savestate_load_memory(changed.data(), changed.size()));
  g_side.guard = "other-title";
  // A guard under another id is refused, and so is a guarded file when the title has no guard.
  EXPECT_FALSE(savestate_load_memory(file.data(), file.size()));
  g_side.guard = nullptr;
  EXPECT_FALSE(savestate_load_memory(file.data(), file.size())) << "a title without a guard";
  const std::string s31(31, 'i');
  // 31 bytes is the longest usable id; the size query and the build both succeed with it.
  g_side.guard = s31.c_str();
  std::vector<uint8_t> image(savestate_build_image(nullptr, 0));
  ASSERT_EQ(image.size(), plain.size() + 52);
  ASSERT_EQ(savestate_build_image(image.data(), image.size()), image.size());
  EXPECT_TRUE(savestate_load_memory(image.data(), image.size()));
}

TEST_F(SavestateFiles, TheResumeStateGoesToTheSavesFolderByAbsolutePath) {
  char path[1024];
  // The resume state is saved and its full path written into the caller's buffer.
  ASSERT_TRUE(savestate_save_resume(path, sizeof path));
  // The path is absolute: the scratch folder, then "saves/resume.sav".
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(std::string(path), dir.path + "/saves/resume.sav");
  g_side.counter = 7;
  EXPECT_TRUE(savestate_load_file(path));
  EXPECT_EQ(g_side.counter, 41u);
  char tiny[8];
  // An 8-byte buffer cannot hold the path, so the save reports failure.
  EXPECT_FALSE(savestate_save_resume(tiny, sizeof tiny));
}

SaveRomIdentity rom_identity(uint32_t crc, uint8_t fill, const char* title) {
  SaveRomIdentity id{};
  id.crc32 = crc;
  // Every SHA-256 byte is set to the same value, so two identities differ in the digest as well as
  // the CRC.
  std::memset(id.sha256, fill, sizeof id.sha256);
  // snprintf cuts a long title to fit the field and always ends it with a terminator.
  std::snprintf(id.title, sizeof id.title, "%s", title);
  return id;
}

// A state file says which ROM it came from; while another ROM plays it is
// refused with one line and nothing changes. Files from before the record
// load as they always did.
TEST_F(SavestateFiles, AStateFileRecordsItsRomAndAnotherRomRefusesIt) {
  const std::vector<uint8_t> image = machine_image();
  const SaveRomIdentity a = rom_identity(0x1234ABCD, 0xAA, "GAME A"), b = rom_identity(0x0BADF00D, 0xBB, "GAME B");
  savestate_set_rom_identity(&a);
  ASSERT_TRUE(savestate_save_file("a.sav"));
  const std::vector<uint8_t> file = read_file("a.sav");
  // With an identity set, the file is a fixed-size ROM record followed by the unchanged image.
  ASSERT_EQ(file.size(), SAVESTATE_ROM_RECORD_BYTES + image.size());
  // The record starts with "SLROMID" and a format byte of 1.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("SLROMID\x01", 8));
  // The CRC is stored little-endian: 0x1234ABCD becomes CD AB 34 12.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 12), (std::vector<uint8_t>{0xCD, 0xAB, 0x34, 0x12}));
  // The title starts at offset 44: 8 magic bytes, 4 CRC bytes and a 32-byte SHA-256 come before
  // it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[44])), "GAME A");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + SAVESTATE_ROM_RECORD_BYTES));
  g_side.counter = 7;
  EXPECT_TRUE(savestate_load_file("a.sav"));
  EXPECT_EQ(g_side.counter, 41u);

  // Another ROM playing: refused whole, in one line.
  savestate_set_rom_identity(&b);
  g_side.counter = 99;
  const std::vector<uint8_t> before = machine_image();
  const uint64_t generation = recomp_state_generation();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_file("a.sav"));
  // The refusal names the file, the recorded title and its CRC in upper-case hex, all on one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Not loading a.sav: it was saved from another game (\"GAME A\", CRC-32 1234ABCD), not this one.\n");
  EXPECT_EQ(machine_image(), before);
  EXPECT_EQ(recomp_state_generation(), generation);
  // The one read counted is the earlier load under GAME A; the refused load never reached the game
  // block.
  EXPECT_EQ(g_side.reads, 1) << "only the load under GAME A read the game's block";

  // The same through a slot: the toast names the slot.
  savestate_make_folders();
  // Slot 4 is the player's slot 5, which the toast names.
  std::filesystem::copy_file("a.sav", slot_path(4));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_slot_action(SLOT_ACTION_LOAD, 4));
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(g_osd.toast_text, "Slot 5 is another game's");

  // An older file without the record loads under any ROM; a record cut short
  // is no state at all.
  ASSERT_TRUE(write_file("old.sav", image));
  g_side.counter = 5;
  EXPECT_TRUE(savestate_load_file("old.sav"));
  EXPECT_EQ(g_side.counter, 41u);
  // These 40 bytes stop before the title at offset 44, so the record is incomplete and the load is
  // refused.
  ASSERT_TRUE(write_file("cut.sav", std::vector<uint8_t>(file.begin(), file.begin() + 40)));
  EXPECT_FALSE(savestate_load_file("cut.sav"));

  // With no ROM known (the tools, these tests) a file is saved without the
  // record and a recorded one loads.
  savestate_set_rom_identity(nullptr);
  // With no identity set, the saved file is the bare image again, and a recorded file is accepted.
  ASSERT_TRUE(savestate_save_file("plain.sav"));
  EXPECT_EQ(read_file("plain.sav"), machine_image());
  EXPECT_TRUE(savestate_load_file("a.sav"));
}

TEST_F(SavestateFiles, AnImageEndingAfterTheConsoleBlocksSkipsTheReader) {
  g_side.write_block = false;
  // With the game side writing nothing, the image ends right after the console blocks.
  const std::vector<uint8_t> image = machine_image();
  g_side.write_block = true;
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  // The reader is skipped, but post-load still runs once.
  EXPECT_EQ(g_side.reads, 0);
  EXPECT_EQ(g_side.post_loads, 1);
}

}  // namespace

}  // namespace savestate_test
