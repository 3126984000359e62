/*
 * Checks SigOut, a formatter that writes into a buffer the caller supplies. With descriptor -1 the
 * text stays in memory and is read back with sigout_cstr. Otherwise the buffer is written out to
 * the descriptor as it fills, and sigout_flush writes the rest. The tests compare its conversions
 * with snprintf, follow a memory buffer that overflows, and push a longer output through a
 * five-byte buffer into a pipe.
 */
#include "platform/sigsafe_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sigsafe_out_test {

namespace {

// Each conversion must print what printf prints.
#define SAME_AS_PRINTF(fmt, ...)                                   \
  do {                                                             \
    char want[128], got[128];                                      \
    std::snprintf(want, sizeof want, fmt, __VA_ARGS__);            \
    SigOut o;                                                      \
    sigout_init(&o, -1, got, sizeof got);                          \
    sigout_printf(&o, fmt, __VA_ARGS__);                           \
    EXPECT_STREQ(sigout_cstr(&o), want) << "format " << fmt;       \
  } while (0)

TEST(SigOut, ConversionsMatchPrintf) {
  SAME_AS_PRINTF("%d|%d|%d", 0, -1, INT_MIN);
  SAME_AS_PRINTF("%u|%u", 0u, UINT_MAX);
  SAME_AS_PRINTF("%llu|%lld", ULLONG_MAX, LLONG_MIN);
  SAME_AS_PRINTF("%lu|%ld", ULONG_MAX, -5L);
  SAME_AS_PRINTF("%zu", size_t(123456789));
  SAME_AS_PRINTF("%04X %02X %x %X", 0x1Au, 0x7u, 0xbeefu, 0u);
  SAME_AS_PRINTF("%016llX", 0xABCull);
  SAME_AS_PRINTF("%04d|%02d|%5d", 2024, 7, -42);
  SAME_AS_PRINTF("[%s] %c %%", "text", 'z');
  SAME_AS_PRINTF("%5s|%s", "ab", "");
}

TEST(SigOut, NullTextAndMemoryOverflow) {
  char buf[8];
  SigOut o;
  sigout_init(&o, -1, buf, sizeof buf);
  // Eight bytes: "(null)" takes six, so with room kept for the NUL only one byte of "overflowing"
  // fits, and failed marks the lost rest.
  sigout_puts(&o, nullptr);
  EXPECT_FALSE(o.failed);
  sigout_puts(&o, "overflowing");
  EXPECT_TRUE(o.failed);
  EXPECT_STREQ(sigout_cstr(&o), "(null)o");
}

TEST(SigOut, DescriptorModeWritesEverythingThroughASmallBuffer) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char buf[5];
  SigOut o;
  sigout_init(&o, fds[1], buf, sizeof buf);
  // Fifty bytes in all (ten two-byte and ten three-byte items), ten times the buffer; the pipe
  // holds them all, so nothing needs reading before the write end is closed.
  for (int i = 0; i < 20; ++i) sigout_printf(&o, "%d,", i);
  EXPECT_TRUE(sigout_flush(&o));
  close(fds[1]);
  std::string got;
  char chunk[64];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) got.append(chunk, size_t(n));
  close(fds[0]);
  EXPECT_EQ(got, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,");
}

}  // namespace

}  // namespace sigsafe_out_test

// In a unity build the next test file follows in this unit.
#undef SAME_AS_PRINTF
