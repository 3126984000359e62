/*
 * Tests the SaveStream transfer layer through one walk routine that moves each Block field through
 * whatever stream it is handed. The same walk can therefore size, build, load, dry-run, or write
 * and read a file. A sizer's final position gives the buffer length for a builder, and a builder's
 * image is then fed to a loader or a dry run. The tests check the failed flag, where each stream's
 * position stops, that a failed stream stops storing, the bounds of peek, position overflow, the
 * watch fields, and stream_bytes_changed, which loads and reports whether any byte differed.
 */
#include "base/save_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace save_stream_test {

namespace {

// A small block with fields of several sizes, walked the way a chip walks its
// block: one transfer per field.
struct Block {
  uint8_t a;
  uint16_t b;
  uint32_t c;
  uint8_t bytes[5];
};

// Field order here is the byte order in the image, so a loader must walk in the order the builder
// did; positions below add up as 1, 2, 4, then 5 bytes.
void walk(SaveStream* s, Block* blk) {
  stream_field(s, &blk->a);
  stream_field(s, &blk->b);
  stream_field(s, &blk->c);
  stream_bytes(s, blk->bytes, sizeof blk->bytes);
}

// Sum of the four transfers in walk, 12 bytes; sizeof(Block) is not used because padding between
// fields is never transferred.
constexpr uint64_t kBlockBytes = 1 + 2 + 4 + 5;

// Each field gets a distinct nonzero value, so a round trip that dropped or swapped a field would
// fail same().
Block sample() {
  Block b{};
  b.a = 0x11;
  b.b = 0x2233;
  b.c = 0x44556677;
  std::memcpy(b.bytes, "\x01\x02\x03\x04\x05", 5);
  return b;
}

// Compares field by field rather than with a memcmp of the whole struct, because padding bytes are
// not transferred and may differ.
bool same(const Block& x, const Block& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && std::memcmp(x.bytes, y.bytes, 5) == 0;
}

TEST(SaveStream, SizerGivesExactSizeThatBuilderFills) {
  Block src = sample();
  // The sizer starts at 8, so after 1000 walks its position is 8 + 1000 * 12 = 12008.
  SaveStream sizer = save_stream_sizer(8);
  for (int i = 0; i < 1000; ++i) walk(&sizer, &src);
  EXPECT_FALSE(sizer.failed);
  ASSERT_EQ(sizer.position, 8 + 1000 * kBlockBytes);

  std::vector<uint8_t> image(sizer.position);
  // The builder gets the same starting offset 8, so filling the image exactly ends at
  // image.size().
  SaveStream build = save_stream_builder(image.data(), image.size(), 8);
  for (int i = 0; i < 1000; ++i) walk(&build, &src);
  EXPECT_FALSE(build.failed);
  EXPECT_EQ(build.position, image.size());
}

TEST(SaveStream, MemoryRoundTrip) {
  Block src = sample();
  std::vector<uint8_t> image(kBlockBytes);
  SaveStream build = save_stream_builder(image.data(), image.size(), 0);
  walk(&build, &src);
  ASSERT_FALSE(build.failed);

  Block dst{};
  SaveStream load = save_stream_loader(image.data(), image.size(), 0);
  walk(&load, &dst);
  EXPECT_FALSE(load.failed);
  EXPECT_EQ(load.position, kBlockBytes);
  EXPECT_TRUE(same(src, dst));
}

TEST(SaveStream, FileRoundTrip) {
  Block src = sample();
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  SaveStream out = save_stream_to_file(f);
  walk(&out, &src);
  walk(&out, &src);
  EXPECT_FALSE(out.failed);

  // The write left the file position at its end, so without the rewind the first read would fail
  // at once.
  std::rewind(f);
  Block d1{}, d2{};
  SaveStream in = save_stream_from_file(f);
  walk(&in, &d1);
  walk(&in, &d2);
  EXPECT_FALSE(in.failed);
  EXPECT_TRUE(same(src, d1));
  EXPECT_TRUE(same(src, d2));

  // One byte more than the file holds fails, and later transfers do nothing.
  uint8_t extra = 0xEE, after = 0xEE;
  // The file holds exactly two walks (24 bytes), so this byte is the first one past its end.
  stream_field(&in, &extra);
  EXPECT_TRUE(in.failed);
  stream_field(&in, &after);
  EXPECT_EQ(after, 0xEE);
  std::fclose(f);
}

TEST(SaveStream, BuildIntoTooSmallBufferStopsAtLastFit) {
  Block src = sample();
  std::vector<uint8_t> image(kBlockBytes - 1, 0xCC);
  SaveStream build = save_stream_builder(image.data(), image.size(), 0);
  walk(&build, &src);
  EXPECT_TRUE(build.failed);
  // a, b and c fitted (7 bytes); the 5-byte array did not, so nothing of it was copied.
  EXPECT_EQ(build.position, 7u);
  // The bytes from 7 to 10 still hold the 0xCC filler.
  for (size_t i = 7; i < image.size(); ++i) EXPECT_EQ(image[i], 0xCC) << i;
}

TEST(SaveStream, TruncatedLoadSetsErrorAndNeverReadsPastEnd) {
  Block src = sample();
  std::vector<uint8_t> image(kBlockBytes);
  SaveStream build = save_stream_builder(image.data(), image.size(), 0);
  walk(&build, &src);

  // Every cut from 0 through 11 bytes leaves the walk short, so each must fail without its
  // position passing the bytes that exist.
  for (uint64_t cut = 0; cut < kBlockBytes; ++cut) {
    // Copy into an exactly sized heap block so a sanitizer sees any over-read.
    std::vector<uint8_t> part(image.begin(), image.begin() + long(cut));
    Block dst{};
    SaveStream load = save_stream_loader(part.data(), part.size(), 0);
    walk(&load, &dst);
    EXPECT_TRUE(load.failed) << "cut " << cut;
    EXPECT_LE(load.position, cut);
  }
}

TEST(SaveStream, ReadingWithNullBufferFailsAtOnce) {
  // A null buffer of length zero, so the four-byte read fails and leaves v at 7.
  SaveStream load = save_stream_loader(nullptr, 0, 0);
  uint32_t v = 7;
  stream_field(&load, &v);
  EXPECT_TRUE(load.failed);
  EXPECT_EQ(v, 7u);
}

TEST(SaveStream, DryRunWalksWithoutTouchingFields) {
  Block src = sample();
  std::vector<uint8_t> image(8 + kBlockBytes, 0);
  // Writes an 8-byte gap plus one block (20 bytes), so the dry run below walks real data.
  SaveStream build = save_stream_builder(image.data(), image.size(), 8);
  walk(&build, &src);

  Block live{};
  live.a = 0x99;
  // The dry run advances and bounds-checks like a loader but stores nothing: live.a keeps 0x99,
  // live.c keeps its value-initialized zero, and save_stream_loading reports false.
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 8);
  walk(&dry, &live);
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(dry.position, image.size());
  EXPECT_EQ(live.a, 0x99);
  EXPECT_EQ(live.c, 0u);
  EXPECT_FALSE(save_stream_loading(&dry));

  SaveStream short_dry = save_stream_dry_run(image.data(), image.size() - 1, 8);
  walk(&short_dry, &live);
  EXPECT_TRUE(short_dry.failed);
}

TEST(SaveStream, PeekRules) {
  uint8_t image[6] = {1, 2, 3, 4, 5, 6};
  // The loader starts at position 2, so four bytes remain and peek offsets count from there.
  SaveStream load = save_stream_loader(image, sizeof image, 2);
  uint8_t out[4] = {};
  EXPECT_TRUE(load.peek(&load, 0, out, 4));  // exactly what remains
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[3], 6);
  // Offset 1 for three bytes reads image[3..5], so out[0] is 4.
  EXPECT_TRUE(load.peek(&load, 1, out, 3));
  EXPECT_EQ(out[0], 4);
  EXPECT_FALSE(load.peek(&load, 1, out, 4));  // one past the end
  EXPECT_FALSE(load.peek(&load, 5, out, 0));  // offset past the end
  // A peek never moves the position or sets failed, even when it returns false.
  EXPECT_EQ(load.position, 2u);
  EXPECT_FALSE(load.failed);

  uint8_t buf[4];
  SaveStream build = save_stream_builder(buf, sizeof buf, 0);
  EXPECT_FALSE(stream_memory_peek(&build, 0, out, 1));  // writing streams never peek

  // Setting failed by hand shows that peek refuses on a failed stream even though bytes remain.
  load.failed = 1;
  EXPECT_FALSE(load.peek(&load, 0, out, 1));
}

TEST(SaveStream, ZeroLengthTransferAtEndSucceeds) {
  uint8_t image[2] = {};
  SaveStream load = save_stream_loader(image, sizeof image, 2);
  // Position 2 equals the length, and a zero-length transfer there stays in bounds.
  load.transfer(&load, image, 0);
  EXPECT_FALSE(load.failed);
  EXPECT_EQ(load.position, 2u);
}

TEST(SaveStream, PositionOverflowFails) {
  // Starts two below UINT64_MAX, so adding 4 would wrap; the transfer must set failed rather than
  // wrap to a small position.
  SaveStream sizer = save_stream_sizer(UINT64_MAX - 1);
  uint8_t v[4];
  sizer.transfer(&sizer, v, 4);
  EXPECT_TRUE(sizer.failed);
}

TEST(SaveStream, WatchRecordsPositionOfProbedField) {
  Block src = sample();
  uint64_t where = 0;
  SaveStream sizer = save_stream_sizer(10);
  // When a transfer matches watch_address and watch_length, its starting position goes to
  // watch_out: 10, plus 1 for a and 2 for b, gives 13.
  sizer.watch_address = &src.c;
  sizer.watch_length = sizeof src.c;
  sizer.watch_out = &where;
  walk(&sizer, &src);
  EXPECT_EQ(where, 10u + 1 + 2);
}

}  // namespace

// ---- loads that report a change ---------------------------------------------

// A field larger than the compare stretch, loaded from memory and from a
// file: the answer is whether any byte changed, the field ends up as loaded.
TEST(SaveStreamChanged, TellsWhetherALoadAlteredTheField) {
  // Bytes follow a varying pattern (the product wraps in uint8_t), so no stretch of the field
  // repeats another.
  std::vector<uint8_t> source(5000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 31 + 7);
  struct Case {
    const char* what;
    long flip;  // byte of the field that differs before the load; -1: none
  } cases[] = {{"identical", -1}, {"first byte", 0}, {"inside a later stretch", 3333}, {"last byte", 4999}};
  for (const Case& c : cases) {
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (from_file ? " (file)" : " (memory)"));
      std::vector<uint8_t> field = source;
      // The XOR changes exactly one byte of the field before the load.
      if (c.flip >= 0) field[size_t(c.flip)] ^= 0x40;
      bool changed;
      if (from_file) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(source.data(), 1, source.size(), f);
        std::rewind(f);
        SaveStream s = save_stream_from_file(f);
        changed = stream_bytes_changed(&s, field.data(), field.size());
        EXPECT_FALSE(s.failed);
        std::fclose(f);
      } else {
        SaveStream s = save_stream_loader(source.data(), source.size(), 0);
        changed = stream_bytes_changed(&s, field.data(), field.size());
        EXPECT_FALSE(s.failed);
        EXPECT_EQ(s.position, source.size());
      }
      EXPECT_EQ(changed, c.flip >= 0);
      // Whether or not the answer was true, the field must end up equal to the source.
      EXPECT_TRUE(field == source);
    }
  }
}

// Saving, dry runs and short sources move or count as stream_bytes does and
// report no change; a short memory source stores nothing.
TEST(SaveStreamChanged, OtherStreamsTransferAsUsual) {
  std::vector<uint8_t> field(3000, 0xAB), image(3000, 0x00);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  // A builder copies the field into the image as stream_bytes would and still answers false.
  EXPECT_FALSE(stream_bytes_changed(&out, field.data(), field.size()));
  EXPECT_TRUE(image == field);

  std::vector<uint8_t> other(3000, 0x11);
  SaveStream dry = save_stream_dry_run(other.data(), other.size(), 0);
  // The dry run counts all 3000 bytes but leaves the field at 0xAB, even though the image holds
  // 0x11.
  EXPECT_FALSE(stream_bytes_changed(&dry, field.data(), field.size()));
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(dry.position, 3000u);
  EXPECT_EQ(field[0], 0xAB);

  // The source is one byte short, so the stream fails, stores nothing, and reports no change.
  SaveStream short_in = save_stream_loader(other.data(), 2999, 0);
  EXPECT_FALSE(stream_bytes_changed(&short_in, field.data(), field.size()));
  EXPECT_TRUE(short_in.failed);
  EXPECT_EQ(field[0], 0xAB) << "nothing stored";
}

}  // namespace save_stream_test
