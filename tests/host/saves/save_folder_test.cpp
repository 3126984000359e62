// Whose saves these are: a ROM's identity (its CRC-32, SHA-256 and title)
// and the folder of its own that its saves go to.
#include "host/saves/save_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/rom_builder.h"

namespace save_folder_test {

namespace {

using savestate_rig::SavestateTest;

// Builds the identity from the ROM bytes and path, then formats that identity's folder name into a
// fixed buffer. The result is returned as a std::string, so each case compares whole strings.
std::string folder_of(const std::vector<uint8_t>& rom, const char* path) {
  SaveRomIdentity id;
  save_rom_identity(rom.data(), rom.size(), path, &id);
  char folder[SAVESTATE_PATH_MAX];
  save_folder_name(&id, folder, sizeof folder);
  return folder;
}

// Gives eight upper-case hex digits plus the terminator. %08X pads with zeros, so a CRC of 0x1A
// gives "0000001A", matching how the folder names spell it.
std::string crc_hex(const std::vector<uint8_t>& image) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(crc32(image.data(), image.size())));
  return hex;
}

TEST(SaveFolder, NamedAfterTheRomsTitleAndItsCrc) {
  // A header title's spaces become underscores, so "FABLEWICK DEMO" gives "FABLEWICK_DEMO".
  const std::vector<uint8_t> titled = RomBuilder(RomMapping::LoRom, 0x8000, "FABLEWICK DEMO").build();
  // Runs of odd characters and spaces collapse to one underscore, and those at either end are
  // dropped: " A*B  c9 / " gives "A_B_c9".
  const std::vector<uint8_t> odd = RomBuilder(RomMapping::LoRom, 0x8000, " A*B  c9 / ").build();
  // This 21-character header title is kept whole; only the file-name cases below are cut.
  const std::vector<uint8_t> long_title = RomBuilder(RomMapping::LoRom, 0x8000, "ABCDEFGHIJ KLMNOPQRST").build();
  // All zero bytes carry no usable header title, so these cases fall back to the path.
  const std::vector<uint8_t> bare(0x8000, 0);
  struct Case {
    const std::vector<uint8_t>* rom;
    const char* path;
    std::string want;
  } cases[] = {
      {&titled, "whatever.sfc", "saves/FABLEWICK_DEMO-" + crc_hex(titled)},
      {&odd, "x.sfc", "saves/A_B_c9-" + crc_hex(odd)},
      {&long_title, "x.sfc", "saves/ABCDEFGHIJ_KLMNOPQRST-" + crc_hex(long_title)},
      // No header: the file's name gives the title.
      {&bare, "/games/My Homebrew (v1.2).sfc", "saves/My_Homebrew_v1_2-" + crc_hex(bare)},
      {&bare, "/games/...sfc", "saves/rom-" + crc_hex(bare)},
      {&bare, nullptr, "saves/rom-" + crc_hex(bare)},
  };
  // The path is printed with a failure so the case can be told apart; a null path prints as "(no
  // path)".
  for (const Case& c : cases) EXPECT_EQ(folder_of(*c.rom, c.path), c.want) << (c.path ? c.path : "(no path)");

  // A long file name gives at most 24 characters, never ending on "_".
  EXPECT_EQ(folder_of(bare, "/games/A Very Long Homebrew Title - Final.sfc"),
            "saves/A_Very_Long_Homebrew_Tit-" + crc_hex(bare));
  // In "A_Very_Long_Homebrew_Tit", A, Very, Long and Homebrew with their underscores fill 20
  // characters and "Tit" makes 24. Here the 23 letters plus "_x" (from ".x") would be 25. The cut
  // to 24 leaves a trailing "_", which is dropped, leaving 23.
  EXPECT_EQ(folder_of(bare, "/games/ABCDEFGHIJKLMNOPQRSTUVW.x.sfc"), "saves/ABCDEFGHIJKLMNOPQRSTUVW-" + crc_hex(bare));
}

// A copier header changes nothing: the identity is the image's.
TEST(SaveFolder, ACopierHeaderIsNotPartOfTheIdentity) {
  const std::vector<uint8_t> plain = RomBuilder(RomMapping::HiRom, 0x10000, "SAME GAME").build();
  // The 512 header bytes are 0xEE rather than zero, so counting them into a checksum would change
  // it.
  std::vector<uint8_t> headered(512 + plain.size(), 0xEE);
  std::copy(plain.begin(), plain.end(), headered.begin() + 512);
  SaveRomIdentity a, b;
  save_rom_identity(plain.data(), plain.size(), "a.sfc", &a);
  // A different name and extension do not matter; only the image bytes after the header are
  // hashed.
  save_rom_identity(headered.data(), headered.size(), "b.smc", &b);
  EXPECT_EQ(a.crc32, b.crc32);
  EXPECT_EQ(std::memcmp(a.sha256, b.sha256, sizeof a.sha256), 0);
  // The title comes from the image's own header, not from "a.sfc".
  EXPECT_STREQ(a.title, "SAME GAME");
  uint8_t sha[32];
  // A digest of the plain image is the reference, showing the identity's SHA-256 covers exactly
  // the headerless bytes.
  sha256_digest(plain.data(), plain.size(), sha);
  EXPECT_EQ(std::memcmp(a.sha256, sha, sizeof sha), 0);
}

using SaveFolderChoice = SavestateTest;

// The title's own dump keeps the saves folder itself; any other ROM gets its
// folder, and its state files its record.
TEST_F(SaveFolderChoice, TheTitlesDumpKeepsSavesAndOthersGetTheirOwn) {
  const std::vector<uint8_t> rom = RomBuilder(RomMapping::LoRom, 0x8000, "OTHER").build();
  // Selection reports its choice on stderr, which is checked below.
  testing::internal::CaptureStderr();
  // With no title digest, no dump counts as the title's own, so this ROM gets its own folder.
  saves_select_for_rom(rom.data(), rom.size(), "other.sfc", nullptr);
  EXPECT_EQ(std::string(savestate_folder()), "saves/OTHER-" + crc_hex(rom));

  uint8_t title_sha[32];
  sha256_digest(rom.data(), rom.size(), title_sha);
  // A digest equal to this ROM's marks it as the title's dump, which keeps the plain "saves"
  // folder.
  saves_select_for_rom(rom.data(), rom.size(), "other.sfc", title_sha);
  EXPECT_STREQ(savestate_folder(), "saves");
  // One flipped bit is enough for the digest not to match, and the ROM is sent back to its own
  // folder.
  title_sha[0] ^= 1;
  saves_select_for_rom(rom.data(), rom.size(), "other.sfc", title_sha);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(savestate_folder()), "saves/OTHER-" + crc_hex(rom));
  // The chosen folder is announced with a "saves: " prefix.
  EXPECT_NE(said.find("saves: saves/OTHER-" + crc_hex(rom)), std::string::npos) << said;

  // Creates the folders for the current selection, so OTHER's folder now exists.
  savestate_make_folders();

  // Saves from before lying in saves/ itself: said once, when the ROM's
  // folder is new.
  std::ofstream("saves/save.srm") << "old";
  const std::vector<uint8_t> other = RomBuilder(RomMapping::LoRom, 0x8000, "NEWCOMER").build();
  const std::string other_folder = "saves/NEWCOMER-" + crc_hex(other);
  testing::internal::CaptureStderr();
  // NEWCOMER's folder does not exist yet while saves/save.srm lies in saves itself, so this
  // selection prints the notice.
  saves_select_for_rom(other.data(), other.size(), "n.sfc", nullptr);
  savestate_make_folders();
  // The folder now exists after the make above, so selecting again prints nothing new.
  saves_select_for_rom(other.data(), other.size(), "n.sfc", nullptr);
  const std::string told = testing::internal::GetCapturedStderr();
  const std::string line = "saves: this ROM's saves go to " + other_folder +
                           " from now on; the saves already in saves stay there (copy them in if they are this ROM's)\n";
  EXPECT_NE(told.find(line), std::string::npos) << told;
  // Given the line was found, the first and last match being at the same offset means it appeared
  // exactly once.
  EXPECT_EQ(told.find("saves: this ROM"), told.rfind("saves: this ROM")) << "once";

  // Re-selects OTHER so the slot path below is built in that ROM's folder.
  saves_select_for_rom(rom.data(), rom.size(), "other.sfc", nullptr);
  char path[SAVESTATE_PATH_MAX];
  ASSERT_GT(savestate_slot_path(0, path, sizeof path), 0);
  // Slot 0 is the player's 1. With no prefix, the fixture's game name "fake" gives
  // "fake_save1.sav".
  EXPECT_EQ(std::string(path), "saves/OTHER-" + crc_hex(rom) + "/fake_save1.sav");
}

}  // namespace

}  // namespace save_folder_test
