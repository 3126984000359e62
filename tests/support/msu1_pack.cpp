/*
 * Test helpers that build MSU-1 data files in a private temporary folder and drive the MSU-1
 * through its environment switch and its registers. Msu1Pack makes the folder when it is
 * constructed. Its destructor reruns start(nullptr) and clears the track resolver before it
 * removes the folder. Track files store each frame as a left and then a right 16-bit little-endian
 * sample, and write_track puts a "MSU1" tag and a 32-bit little-endian loop point in front.
 */
#include "tests/support/msu1_pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>

namespace msu1_test {

std::vector<Msu1Frame> frames(uint32_t count) {
  std::vector<Msu1Frame> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = frame_at(i);
  return out;
}

Msu1Pack::Msu1Pack() {
  char tmpl[] = "/tmp/fw_msu1_XXXXXX";
  // mkdtemp fills in the XXXXXX in place. If it fails, dir stays empty and the expectation below
  // fails the test.
  if (mkdtemp(tmpl)) dir = tmpl;
  EXPECT_FALSE(dir.empty());
}

Msu1Pack::~Msu1Pack() {
  start(nullptr);
  msu1_state()->track_resolver = nullptr;
  msu1_state()->track_resolver_ctx = nullptr;
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

void Msu1Pack::write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
  FILE* f = std::fopen(path(name).c_str(), "wb");
  // An ASSERT inside a void helper returns only from this function, so the caller keeps running
  // after a failed open.
  ASSERT_NE(f, nullptr) << name;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

namespace {
void append_frames(std::vector<uint8_t>* bytes, const std::vector<Msu1Frame>& frames) {
  for (const Msu1Frame& f : frames)
    for (const int16_t v : {f.left, f.right}) {
      bytes->push_back(uint8_t(v));
      // The value is cast through uint16_t, so a negative sample's high byte is its
      // two's-complement byte: -2 is written as $FE and then $FF.
      bytes->push_back(uint8_t(uint16_t(v) >> 8));
    }
}
}  // namespace

void Msu1Pack::write_bare_track(const std::string& name, const std::vector<Msu1Frame>& frames) const {
  std::vector<uint8_t> bytes;
  append_frames(&bytes, frames);
  write_file(name, bytes);
}

void Msu1Pack::write_track(const std::string& name, const std::vector<Msu1Frame>& frames, uint32_t loop_point) const {
  std::vector<uint8_t> bytes = {'M', 'S', 'U', '1'};
  // The loop point is written little-endian: 0x00000102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(loop_point >> (8 * i)));
  append_frames(&bytes, frames);
  write_file(name, bytes);
}

void start(const char* value) {
  if (value)
    setenv("CORVELQUIN_MSU1", value, 1);
  else
    unsetenv("CORVELQUIN_MSU1");
  msu1_init();
  // The switch is visible only to this one msu1_init, so any later init sees it unset unless start
  // sets it again.
  unsetenv("CORVELQUIN_MSU1");
}

void play(uint16_t track, uint8_t control) {
  msu1_write_register(0x2004, uint8_t(track));
  msu1_write_register(0x2005, uint8_t(track >> 8));
  msu1_write_register(0x2007, control);
}

}  // namespace msu1_test
