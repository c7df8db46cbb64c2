#ifndef SKDECODERPOOL_H
#define SKDECODERPOOL_H

// The kit's shared decoders for samples kept compressed in memory (opened
// with SK_CREATECOMPRESSEDSAMPLE): one pool per compressed format, made on
// first use with the count of the advanced settings (32 when unset). A
// playing channel of such a sample holds one slot, which decodes its data a
// block at a time (64 frames of IMA ADPCM, 1152 of MPEG) as the mixer reads
// it; a channel that finds every slot taken stays silent until one frees.

#include "SKImaAdpcm.h"
#include "SKTypes.h"

class SKFile;
class SKMpegDecoder;

// The compressed data of one sample as a slot decodes it.
struct SKCompressedData {
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  int format = SK_FORMAT_NONE;
  int channels = 1;
  int frequency = 0;
  SKImaAdpcm::BankLayout layout = SKImaAdpcm::LAYOUT_INTERLEAVED;
};

class SKDecoderPool {
 public:
  struct Slot;

  // A pool of `count` slots for SK_FORMAT_IMAADPCM or SK_FORMAT_MPEG, in kit
  // memory (free with SKDelete); null when memory runs out.
  static SKDecoderPool* Create(int format, int count);
  ~SKDecoderPool();

  uint32_t BlockFrames() const;

  // A free slot, or null when all are taken.
  Slot* Acquire();
  void Release(Slot* slot);
  void ReleaseAll();

  // The decoded frames of block `block` of `data` (interleaved 16-bit),
  // *frames of them; null past the data's end or on a decoding failure.
  const int16_t* Block(Slot* slot, const SKCompressedData& data, int64_t block, uint32_t* frames);

 private:
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  SKDecoderPool(int format, int count);
  bool DecodeMpeg(Slot* slot, const SKCompressedData& data, int64_t block);

  int mFormat;
  int mCount;
  Slot* mSlots = nullptr;
};

#endif
