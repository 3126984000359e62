// Memory-card images: the formatted image, creating a card file only where
// none is, and the block map shown for a card.
#include "launcher/consoles/memcard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher/model_fixture.h"

namespace memcard_test {

namespace {

namespace fs = std::filesystem;

// Tests memory-card images and the model's view of them: hux_memcard_format lays a formatted card
// into a buffer, hux_memcard_create writes one to a new file, and the model's block map comes from
// a card it made or from its memcard_reader_hook. In the formatted image each 128-byte frame ends
// with the XOR of its first 127 bytes, frame 0 starts with MC, frames 1 to 15 start with 0xA0 and
// hold 0xFF at bytes 8 and 9, frame 63 repeats frame 0, and bytes from 8192 on are 0xFF.
TEST(MemcardImage, Formatted) {
  // Filling with 0x55 first makes any byte format leaves unwritten show.
  std::vector<uint8_t> card(kMemcardSize, 0x55);
  hux_memcard_format(card.data());
  auto frame = [&](int n) { return card.data() + n * kMemcardFrameSize; };
  for (int n = 0; n < 64; n++) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame(n)[i];
    EXPECT_EQ(frame(n)[127], x) << "frame " << n;
  }
  EXPECT_EQ(frame(0)[0], 'M');
  EXPECT_EQ(frame(0)[1], 'C');
  // The check byte equals 'M' ^ 'C', so every other byte of frame 0 is zero.
  EXPECT_EQ(frame(0)[127], 'M' ^ 'C');
  EXPECT_EQ(frame(1)[0], 0xA0);
  EXPECT_EQ(frame(1)[8], 0xFF);
  EXPECT_EQ(frame(1)[9], 0xFF);
  // Check byte 0xA0 follows because the two 0xFF bytes cancel in the XOR.
  EXPECT_EQ(frame(1)[127], 0xA0);
  EXPECT_EQ(frame(15)[0], 0xA0);
  EXPECT_EQ(std::vector<uint8_t>(frame(16), frame(16) + 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(frame(36)[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(frame(63), frame(64)), std::vector<uint8_t>(frame(0), frame(1)));
  EXPECT_EQ(card[8190], 0);  // frame 63, a copy of the header
  EXPECT_EQ(card[8192], 0xFF);
  EXPECT_EQ(card.back(), 0xFF);
}

class Memcards : public LauncherFolderTest {};

TEST_F(Memcards, CreatesOnlyANewFileForItsOwner) {
  // A new card is kMemcardSize bytes, readable and writable by its owner only, and starts with the
  // MC header.
  EXPECT_EQ(hux_memcard_create(path("card1.mcd").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path("card1.mcd").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kMemcardSize);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(path("card1.mcd")).substr(0, 2), "MC");

  write_text(path("mine.mcd"), "the player's card");
  // An existing file is refused and left as it was; so are an empty path and a path in a missing
  // folder.
  EXPECT_EQ(hux_memcard_create(path("mine.mcd").c_str()), -1);
  EXPECT_EQ(read_text(path("mine.mcd")), "the player's card");
  EXPECT_EQ(hux_memcard_create(""), -1);
  EXPECT_EQ(hux_memcard_create(path("no/such/folder.mcd").c_str()), -1);
}

TEST_F(Memcards, AFailedCreateLeavesNoPartialCard) {
  // A file-size limit below the card's size cuts the write short.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore {
  }, old_action;
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ is ignored so that writing past the 4096-byte limit fails the write instead of ending
  // the test process; limit and handler are put back before the checks.
  sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = hux_memcard_create(path("cut.mcd").c_str());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(fs::exists(path("cut.mcd")));
}

// Reader hook for the model: a path containing broken fails, any other card reads as formatted
// with blocks 0, 2 and 14 in use.
int reader(const char* path, MemcardReadResult* out) {
  if (std::string(path).find("broken") != std::string::npos) return 0;
  out->formatted = 1;
  out->block_used[0] = out->block_used[2] = out->block_used[14] = 1;
  return 1;
}

TEST_F(Memcards, BlockMapIsReadOrUnknown) {
  TestModel m = build();
  // Without a reader the map of an unread card is not known: nothing is made up.
  hux_model_set_memory_card(m.get(), 0, path("card.mcd").c_str());
  EXPECT_EQ(hux_model_memcard_block_mask(m.get(), 0), 0);
  EXPECT_FALSE(hux_model_memcard_block_map_known(m.get(), 0));
  // A card this run made is empty.
  hux_model_create_memory_card(m.get(), 1, path("new.mcd").c_str());
  EXPECT_EQ(m->settings.memcard_path[1], path("new.mcd"));
  EXPECT_TRUE(m->memcard_created[1]);
  EXPECT_TRUE(hux_model_memcard_block_map_known(m.get(), 1));
  EXPECT_EQ(hux_model_memcard_block_mask(m.get(), 1), 0);

  m->memcard_reader_hook = reader;
  hux_model_probe_memcard(m.get(), 0);
  EXPECT_TRUE(m->memcard_read[0]);
  EXPECT_TRUE(m->memcard_formatted[0]);
  // Blocks 0, 2 and 14 in use set mask bits 0, 2 and 14, which is 0x4005.
  EXPECT_EQ(hux_model_memcard_block_mask(m.get(), 0), (1u << 0) | (1u << 2) | (1u << 14));
  hux_model_set_memory_card(m.get(), 0, path("broken.mcd").c_str());
  // A card the hook cannot read has no known block map.
  EXPECT_FALSE(hux_model_memcard_block_map_known(m.get(), 0));
  EXPECT_EQ(hux_model_memcard_block_mask(m.get(), 2), 0);

  const int32_t before = m->settings.memcard_enabled[1];
  hux_model_toggle_memcard(m.get(), 1);
  EXPECT_EQ(m->settings.memcard_enabled[1], !before);
  hux_model_toggle_memcard(m.get(), 2);  // no such slot: nothing
}

}  // namespace

}  // namespace memcard_test
