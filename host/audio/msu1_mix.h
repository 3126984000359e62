// The MSU-1's playing track mixed into the host's output blocks: 44.1 kHz
// track frames linearly resampled to the output rate, scaled by the MSU-1
// volume and added with saturation. Runs on the audio thread inside
// audio_produce_block, which holds the emulation lock.
#pragma once
#include <cstdint>

// Adds the playing track into `count` interleaved stereo frames in place.
// Nothing happens unless the MSU-1 is active and playing a track.
void msu1_mix(int16_t* frames, int count);
