#ifndef SKIMAADPCM_H
#define SKIMAADPCM_H

// The kit's IMA ADPCM decoder for the two block layouts it meets.
//
// Bank blocks: 36 bytes per channel for 64 frames: s16 predictor, u8 step
// index, u8 unused, then 32 bytes of 4-bit codes, low nibble first. The
// predictor is the state before the first frame, not a frame of its own.
// Several channels are either interleaved in 16-bit units (channel c owns
// units c, c + n, c + 2n, ...) or, as a stereo block, two headers followed by
// alternating 4-byte runs of left and right codes.
//
// WAV blocks: per channel a 4-byte header whose predictor is the first frame,
// then 4-byte runs of 8 codes per channel in turn; a block of blockAlign bytes
// holds (blockAlign - 4 x channels) x 2 / channels + 1 frames.

#include <cstddef>
#include <cstdint>

namespace SKImaAdpcm {

constexpr int kBankBlockBytes = 36;
constexpr int kBankBlockFrames = 64;

enum BankLayout : int {
  LAYOUT_INTERLEAVED = 0,
  LAYOUT_STEREO_BLOCK = 1,
};

struct State {
  int predictor = 0;
  int index = 0;
};

int16_t DecodeNibble(State& state, unsigned nibble);

// One bank block of `channels` x 36 bytes into 64 interleaved frames.
void DecodeBankBlock(const unsigned char* block, int channels, BankLayout layout, int16_t* out);

// Frames in one WAV block; 0 for a block too small for its headers.
int WavBlockFrames(int blockAlign, int channels);
// One WAV block of blockAlign bytes into WavBlockFrames interleaved frames.
void DecodeWavBlock(const unsigned char* block, int blockAlign, int channels, int16_t* out);

}  // namespace SKImaAdpcm

#endif
