// A compressor for the S-DD1's format, for tests and benchmarks only: it
// models the decoder's contexts, states and bit generators and writes the
// Golomb codewords in the order the decoder asks for them, so that
// decompressing its output gives the input back.
#pragma once
#include <cstdint>
#include <vector>

// Header bits: bitplane type (bits 6-7) and context-bits type (bits 4-5).
constexpr uint8_t SDD1_PLANES_2 = 0x00, SDD1_PLANES_8 = 0x40, SDD1_PLANES_4 = 0x80, SDD1_PLANES_BYTE = 0xC0;

// The compressed stream, header byte first. `header` keeps its bits 4-7.
std::vector<uint8_t> sdd1_encode(const std::vector<uint8_t>& data, uint8_t header);
