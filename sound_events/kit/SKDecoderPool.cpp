/*
 * Keeps a fixed set of decode slots for compressed in-memory samples. A caller acquires a slot and
 * then asks it for blocks by index. Each slot caches the last block it decoded, keyed by data
 * pointer and block number, so repeated requests for the same block cost nothing. ADPCM blocks are
 * decoded straight from memory. MPEG slots keep a decoder and a memory file, so consecutive blocks
 * are read without seeking.
 */
#include "SKDecoderPool.h"

#include "SKFile.h"
#include "SKMemory.h"
#include "SKMpegDecoder.h"

struct SKDecoderPool::Slot {
  bool busy = false;
  const unsigned char* source = nullptr;  // the data the held block came from
  int64_t block = -1;
  uint32_t frames = 0;
  SKFile* file = nullptr;  // MPEG: over the data
  SKMpegDecoder* mpeg = nullptr;
  int16_t pcm[SKMpegDecoder::kBlockFrames * 2] = {};
};

SKDecoderPool* SKDecoderPool::Create(int format, int count) {
  // A count of zero or less gives 32 slots. If the slot array could not be allocated, the
  // half-built pool is deleted and null returned.
  SKDecoderPool* pool = SKNew<SKDecoderPool>(format, count > 0 ? count : 32);
  if (pool && !pool->mSlots) {
    SKDelete(pool);
    return nullptr;
  }
  return pool;
}

SKDecoderPool::SKDecoderPool(int format, int count) : mFormat(format), mCount(count) {
  mSlots = static_cast<Slot*>(SKCalloc(sizeof(Slot) * static_cast<size_t>(count)));
  if (!mSlots) return;
  // The raw zeroed memory gets each Slot built in place, so the member defaults (block −1, not
  // busy) hold.
  for (int i = 0; i < count; ++i) new (&mSlots[i]) Slot();
}

SKDecoderPool::~SKDecoderPool() {
  if (!mSlots) return;
  for (int i = 0; i < mCount; ++i) {
    // Release closes each slot's file first; the MPEG decoder is then deleted here, since Release
    // only resets it.
    Release(&mSlots[i]);
    SKDelete(mSlots[i].mpeg);
  }
  SKFree(mSlots);
}

uint32_t SKDecoderPool::BlockFrames() const {
  return mFormat == SK_FORMAT_MPEG ? SKMpegDecoder::kBlockFrames : SKImaAdpcm::kBankBlockFrames;
}

SKDecoderPool::Slot* SKDecoderPool::Acquire() {
  for (int i = 0; i < mCount; ++i) {
    if (mSlots[i].busy) continue;
    mSlots[i].busy = true;
    return &mSlots[i];
  }
  return nullptr;
}

void SKDecoderPool::Release(Slot* slot) {
  if (!slot) return;
  // The decoder is kept and reset for reuse; the file is closed and the cache key cleared. The
  // next Block on this slot therefore decodes afresh.
  if (slot->mpeg) slot->mpeg->Reset();
  if (slot->file) SKFile::Close(slot->file);
  slot->file = nullptr;
  slot->source = nullptr;
  slot->block = -1;
  slot->busy = false;
}

void SKDecoderPool::ReleaseAll() {
  for (int i = 0; i < mCount; ++i) Release(&mSlots[i]);
}

const int16_t* SKDecoderPool::Block(Slot* slot, const SKCompressedData& data, int64_t block, uint32_t* frames) {
  *frames = 0;
  if (block < 0 || data.channels < 1 || data.channels > 2) return nullptr;
  // Cache hit: same data and same block return the held frames without decoding; a held empty
  // block still returns null.
  if (slot->source == data.bytes && slot->block == block) {
    *frames = slot->frames;
    return slot->frames ? slot->pcm : nullptr;
  }
  if (mFormat == SK_FORMAT_IMAADPCM) {
    // ADPCM blocks are a fixed size per channel. Block n starts at n × kBankBlockBytes × channels.
    // The end check is done in 64 bits so it cannot wrap.
    const uint64_t bytes = static_cast<uint64_t>(SKImaAdpcm::kBankBlockBytes) * data.channels;
    if (static_cast<uint64_t>(block + 1) * bytes > data.length) return nullptr;
    SKImaAdpcm::DecodeBankBlock(data.bytes + block * bytes, data.channels, data.layout, slot->pcm);
    slot->frames = SKImaAdpcm::kBankBlockFrames;
  } else if (!DecodeMpeg(slot, data, block)) {
    slot->source = nullptr;
    return nullptr;
  }
  slot->source = data.bytes;
  slot->block = block;
  *frames = slot->frames;
  return slot->frames ? slot->pcm : nullptr;
}

bool SKDecoderPool::DecodeMpeg(Slot* slot, const SKCompressedData& data, int64_t block) {
  if (!slot->mpeg) slot->mpeg = SKMpegDecoder::Create(data.channels, 0);
  if (!slot->mpeg) return false;
  // A request for the block right after the held one, on the same data and open file, continues
  // the decoder without a seek.
  const bool follows = slot->source == data.bytes && slot->file && block == slot->block + 1;
  if (!follows) {
    if (slot->source != data.bytes || !slot->file) {
      if (slot->file) SKFile::Close(slot->file);
      slot->file = nullptr;
      if (SKFile::OpenMemory(data.bytes, data.length, &slot->file) != SK_OK) return false;
    }
    // Otherwise the decoder seeks to the block's first frame; for example block 3 starts at frame
    // 3 × 1152 = 3456.
    const uint32_t frame = static_cast<uint32_t>(block) * SKMpegDecoder::kBlockFrames;
    if (slot->mpeg->Seek(slot->file, 0, data.length, data.channels, data.frequency, frame) != SK_OK) return false;
  }
  uint32_t got = 0;
  const uint32_t frameBytes = 2u * static_cast<uint32_t>(data.channels);
  const SKResult result = slot->mpeg->Read(slot->pcm, SKMpegDecoder::kBlockFrames * frameBytes, &got);
  // End of file is not a failure: the last block may be short, and its frame count is derived from
  // the bytes actually got.
  if (result != SK_OK && result != SK_ERR_FILE_EOF) return false;
  slot->frames = got / frameBytes;
  return true;
}
