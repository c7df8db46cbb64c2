/*
 * Decodes IMA ADPCM blocks into interleaved 16-bit frames. Each public decoder reads a 4-byte
 * channel header through ReadHeader into a State, then feeds 4-bit codes through DecodeCodes,
 * which calls DecodeNibble to advance that State one sample at a time. The State carries predictor
 * and step index across every code of its channel. DecodeBankBlock handles the two bank layouts,
 * and DecodeWavBlock handles the WAV layout, whose frame count WavBlockFrames derives.
 */
#include "SKImaAdpcm.h"

#include <algorithm>

namespace SKImaAdpcm {

namespace {

// Step sizes indexed by State::index; every path that changes the index clamps it to 0..88, so
// lookups stay inside the 89 entries.
const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change per code; the sign bit (8) picks the same change as the magnitude bits, so entries
// 8..15 repeat entries 0..7.
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

State ReadHeader(const unsigned char* header) {
  State state;
  state.predictor = static_cast<int16_t>(header[0] | header[1] << 8);
  // Byte 3 is never read, and an index byte above 88 is clamped rather than rejected.
  state.index = header[2] > 88 ? 88 : header[2];
  return state;
}

// Decodes `count` codes packed two per byte, low nibble first.
void DecodeCodes(State& state, const unsigned char* codes, int count, int16_t* out, int stride) {
  for (int i = 0; i < count; ++i) {
    unsigned byte = codes[i >> 1];
    // Code i sits in byte i / 2, so i = 3 takes the high nibble of byte 1.
    unsigned nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
    out[i * stride] = DecodeNibble(state, nibble);
  }
}

}  // namespace

int16_t DecodeNibble(State& state, unsigned nibble) {
  int step = kStepTable[state.index];
  // The difference is step / 8, plus step, step / 2 and step / 4 for bits 4, 2 and 1. At index 0
  // (step 7) with nibble 5 this is 0 + 7 + 1 = 8 added to the predictor, and the index moves by
  // kIndexTable[5] = 4.
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  state.predictor += (nibble & 8) ? -diff : diff;
  // The predictor saturates to the int16 range before it is returned, so the cast cannot wrap.
  if (state.predictor > 32767) state.predictor = 32767;
  if (state.predictor < -32768) state.predictor = -32768;
  state.index += kIndexTable[nibble & 0x0F];
  if (state.index < 0) state.index = 0;
  if (state.index > 88) state.index = 88;
  return static_cast<int16_t>(state.predictor);
}

void DecodeBankBlock(const unsigned char* block, int channels, BankLayout layout, int16_t* out) {
  if (channels == 1) {
    State state = ReadHeader(block);
    DecodeCodes(state, block + 4, kBankBlockFrames, out, 1);
    return;
  }
  if (layout == LAYOUT_STEREO_BLOCK && channels == 2) {
    State left = ReadHeader(block);
    State right = ReadHeader(block + 4);
    const unsigned char* codes = block + 8;
    // There are eight runs of 8 bytes: 4 bytes (8 codes) for left, then 4 for right. Each run
    // fills 8 stereo frames, hence the output offset run * 16.
    for (int run = 0; run < kBankBlockFrames / 8; ++run) {
      DecodeCodes(left, codes + run * 8, 8, out + run * 16, 2);
      DecodeCodes(right, codes + run * 8 + 4, 8, out + run * 16 + 1, 2);
    }
    return;
  }
  // In the interleaved layout, channel c's 2-byte units are copied back into one contiguous
  // 36-byte block. It then decodes like mono, writing every channels-th output sample.
  unsigned char gathered[kBankBlockBytes];
  for (int channel = 0; channel < channels; ++channel) {
    for (int unit = 0; unit < kBankBlockBytes / 2; ++unit) {
      const unsigned char* source = block + (unit * channels + channel) * 2;
      gathered[unit * 2] = source[0];
      gathered[unit * 2 + 1] = source[1];
    }
    State state = ReadHeader(gathered);
    DecodeCodes(state, gathered + 4, kBankBlockFrames, out + channel, channels);
  }
}

int WavBlockFrames(int blockAlign, int channels) {
  if (channels < 1 || blockAlign <= 4 * channels) return 0;
  // Mono with blockAlign 36 gives 32 * 2 + 1 = 65 frames; the +1 is the header's predictor frame.
  return (blockAlign - 4 * channels) * 2 / channels + 1;
}

void DecodeWavBlock(const unsigned char* block, int blockAlign, int channels, int16_t* out) {
  int frames = WavBlockFrames(blockAlign, channels);
  if (!frames) return;
  State states[16];
  for (int channel = 0; channel < channels && channel < 16; ++channel) {
    states[channel] = ReadHeader(block + channel * 4);
    // Unlike in bank blocks, the header predictor is output frame 0.
    out[channel] = static_cast<int16_t>(states[channel].predictor);
  }
  const unsigned char* codes = block + channels * 4;
  // These are the full groups of eight codes per channel after the header frame. Mono with
  // blockAlign 7 gives 7 frames, 0 runs, and 6 codes left for the tail.
  int runs = (frames - 1) / 8;
  for (int run = 0; run < runs; ++run) {
    for (int channel = 0; channel < channels && channel < 16; ++channel) {
      const unsigned char* group = codes + (run * channels + channel) * 4;
      DecodeCodes(states[channel], group, 8, out + (1 + run * 8) * channels + channel, channels);
    }
  }
  // Codes that end inside a group of eight: mono codes run on byte by byte;
  // for other layouts those frames are silent rather than left as they were.
  const int decoded = 1 + runs * 8;
  if (decoded == frames) return;
  if (channels == 1)
    DecodeCodes(states[0], codes + runs * 4, frames - decoded, out + decoded, 1);
  else
    std::fill(out + decoded * channels, out + frames * channels, int16_t(0));
}

}  // namespace SKImaAdpcm
