// MSU-1 files made by a test in a folder of its own, and the MSU-1 set up
// on them through CORVELQUIN_MSU1. The destructor closes the files (a fresh
// set-up with the switch unset) and removes the folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/chips/msu1/msu1.h"

namespace msu1_test {

// Track frame i of the test tracks: distinct on both sides for every index.
inline Msu1Frame frame_at(uint32_t i) { return {int16_t(i * 3 + 1), int16_t(-int32_t(i * 5) - 2)}; }
std::vector<Msu1Frame> frames(uint32_t count);

struct Msu1Pack {
  std::string dir;

  Msu1Pack();
  ~Msu1Pack();
  Msu1Pack(const Msu1Pack&) = delete;
  Msu1Pack& operator=(const Msu1Pack&) = delete;

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // "MSU1", the loop point, then the frames.
  void write_track(const std::string& name, const std::vector<Msu1Frame>& frames, uint32_t loop_point) const;
  // The frames alone, no header.
  void write_bare_track(const std::string& name, const std::vector<Msu1Frame>& frames) const;
};

// msu1_init with CORVELQUIN_MSU1 set to `value` (null: unset); the switch is
// cleared again afterwards.
void start(const char* value);
// $2004/$2005 then $2007.
void play(uint16_t track, uint8_t control);

}  // namespace msu1_test
