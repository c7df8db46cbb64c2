// The RIFF WAVE codec: PCM of 8 to 32 bits, 32-bit float and IMA ADPCM, one
// subsound per file.

#include "SKCodec.h"
#include "SKFile.h"
#include "SKImaAdpcm.h"
#include "SKMemory.h"

#include <cstring>

namespace {

// Reads a RIFF WAVE file as a single subsound. Open checks the RIFF header, and ReadChunks walks
// the chunks up to data, with ReadFormat and FinishFormat filling mWave and the data bounds. PCM
// and float data are read straight from the file, with 8-bit samples made signed in place. IMA
// ADPCM is decoded one block at a time by DecodeNextBlock into mBlock. ReadAdpcm then hands out
// the decoded bytes tracked by mPending and mPendingOffset, which SetPosition resets and refills.
constexpr uint16_t kTagPCM = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagExtensible = 0xFFFE;

uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

class SKCodecWav : public SKCodec {
 public:
  ~SKCodecWav() override { SKFree(mBlock); }

  SKResult Open(uint32_t mode, SKCreateSoundInfo*) override {
    mSoundType = SK_SOUND_TYPE_WAV;
    unsigned char riff[12];
    uint32_t got = 0;
    // Any failure to read the 12-byte RIFF header is reported as a format mismatch.
    if (mFile->Read(riff, sizeof(riff), &got) != SK_OK) return SK_ERR_FORMAT;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return SK_ERR_FORMAT;
    SKResult result = ReadChunks();
    if (result != SK_OK) return result;
    mMode = mode & (mSupportedModes | ~static_cast<uint32_t>(SK_HARDWARE | SK_SOFTWARE));
    mChannels = mWave.channels;
    mNumSubsounds = 1;
    return SK_OK;
  }

  SKResult GetWaveFormat(int subsound, SKWaveFormat* format) override {
    if (subsound != 0 || !format) return SK_ERR_INVALID_PARAM;
    *format = mWave;
    return SK_OK;
  }

  // Milliseconds and decoded bytes are converted to a frame index and bounds-checked against
  // lengthPCM. Raw bytes seek directly and skip that check.
  SKResult SetPosition(int subsound, uint32_t position, uint32_t unit) override {
    if (subsound != 0) return SK_ERR_INVALID_POSITION;
    mPending = 0;
    mPendingOffset = 0;
    if (unit == SK_TIMEUNIT_RAWBYTES) return mFile->Seek(mDataStart + position);
    // The product is taken in 64 bits. For example, 1500 ms at 44100 Hz gives frame 66150.
    if (unit == SK_TIMEUNIT_MS) position = static_cast<uint32_t>(uint64_t(position) * mWave.frequency / 1000);
    // For ADPCM the decoded frame size is that of 16-bit PCM, not of the compressed data.
    if (unit == SK_TIMEUNIT_PCMBYTES) position /= SKFormatFrameBytes(DecodedFormat(), mWave.channels);
    if (position > mWave.lengthPCM) return SK_ERR_INVALID_POSITION;
    if (mTag != kTagImaAdpcm) return mFile->Seek(mDataStart + position * SKFormatFrameBytes(mWave.format, mWave.channels));
    // ADPCM can only be entered at a block start, so the block holding the frame is decoded and
    // the cursor is set within it. With 505 frames per block, frame 1200 is in block 2, 190 frames
    // in, which is 760 bytes into stereo output.
    uint32_t block = position / mBlockFrames;
    SKResult result = mFile->Seek(mDataStart + block * mWave.blockAlign);
    if (result != SK_OK) return result;
    result = DecodeNextBlock();
    if (result != SK_OK) return result;
    mPendingOffset = (position % mBlockFrames) * 2u * mWave.channels;
    return SK_OK;
  }

  SKResult Read(void* buffer, uint32_t bytes, uint32_t* bytesRead) override {
    *bytesRead = 0;
    if (mTag == kTagImaAdpcm) return ReadAdpcm(static_cast<unsigned char*>(buffer), bytes, bytesRead);
    SKResult result = mFile->Read(buffer, bytes, bytesRead);
    if (mWave.format == SK_FORMAT_PCM8) {
      auto* samples = static_cast<unsigned char*>(buffer);
      // 8-bit WAV data is unsigned, so subtracting 128 centres it: 0x80 becomes 0 and 0xFF becomes
      // 127.
      for (uint32_t i = 0; i < *bytesRead; ++i) samples[i] = static_cast<unsigned char>(samples[i] - 128);
    }
    return result;
  }

 private:
  int DecodedFormat() const { return mTag == kTagImaAdpcm ? SK_FORMAT_PCM16 : mWave.format; }
  // The decoded frames follow the block on a 16-bit boundary: a block may be odd-sized.
  uint32_t PcmOffset() const { return (static_cast<uint32_t>(mWave.blockAlign) + 1u) & ~1u; }

  SKResult ReadChunks() {
    bool haveFormat = false;
    uint32_t factFrames = 0;
    for (;;) {
      unsigned char header[8];
      uint32_t got = 0;
      // Running out of chunks is a damaged file once a format was seen, and a format mismatch
      // before that.
      if (mFile->Read(header, sizeof(header), &got) != SK_OK) return haveFormat ? SK_ERR_FILE_BAD : SK_ERR_FORMAT;
      uint32_t size = U32(header + 4);
      // In 64 bits, a hostile size cannot wrap the walk back to a chunk it read.
      uint64_t next = uint64_t{mFile->Tell()} + size + (size & 1);
      if (std::memcmp(header, "fmt ", 4) == 0) {
        SKResult result = ReadFormat(size);
        if (result != SK_OK) return result;
        haveFormat = true;
      } else if (std::memcmp(header, "fact", 4) == 0 && size >= 4) {
        unsigned char fact[4];
        if (mFile->Read(fact, 4, &got) == SK_OK) factFrames = U32(fact);
      } else if (std::memcmp(header, "data", 4) == 0) {
        if (!haveFormat) return SK_ERR_FORMAT;
        mDataStart = mFile->Tell();
        uint32_t available = mFile->GetSize() - mDataStart;
        // The data size is clamped to what the file still holds. A header claiming 10000 bytes
        // with 6000 left gives 6000.
        return FinishFormat(size < available ? size : available, factFrames);
      }
      // Seeks to the next chunk however much its handler consumed. A chunk reaching past the end
      // of the file stops the walk.
      if (next > mFile->GetSize() || mFile->Seek(static_cast<uint32_t>(next)) != SK_OK) return SK_ERR_FORMAT;
    }
  }

  SKResult ReadFormat(uint32_t size) {
    unsigned char fmt[40] = {};
    uint32_t got = 0;
    if (size < 16) return SK_ERR_FORMAT;
    // Reads at most 40 bytes, enough for the extensible sub-format tag at offset 24. The seek in
    // ReadChunks skips any remainder.
    mFile->Read(fmt, size < sizeof(fmt) ? size : sizeof(fmt), &got);
    if (got < 16) return SK_ERR_FILE_BAD;
    mTag = U16(fmt);
    if (mTag == kTagExtensible && got >= 26) mTag = U16(fmt + 24);
    mWave.channels = U16(fmt + 2);
    mWave.frequency = static_cast<int>(U32(fmt + 4));
    mWave.blockAlign = U16(fmt + 12);
    int bits = U16(fmt + 14);
    if (mWave.channels < 1 || mWave.frequency < 1) return SK_ERR_FORMAT;
    if (mWave.channels > mMaxInputChannels) return SK_ERR_TOOMANYCHANNELS;
    if (mTag == kTagPCM && bits >= 8 && bits <= 32 && bits % 8 == 0) {
      mWave.format = bits / 8;  // PCM8, PCM16, PCM24, PCM32 are 1 to 4
    } else if (mTag == kTagFloat && bits == 32) {
      mWave.format = SK_FORMAT_PCMFLOAT;
    } else if (mTag == kTagImaAdpcm && bits == 4 && mWave.channels <= 2) {
      mWave.format = SK_FORMAT_PCM16;
      mBlockFrames = static_cast<uint32_t>(SKImaAdpcm::WavBlockFrames(mWave.blockAlign, mWave.channels));
      if (!mBlockFrames) return SK_ERR_FORMAT;
    } else {
      return SK_ERR_FORMAT;
    }
    return SK_OK;
  }

  SKResult FinishFormat(uint32_t dataBytes, uint32_t factFrames) {
    mDataBytes = dataBytes;
    mWave.mode = SK_SOFTWARE;
    mWave.lengthBytes = dataBytes;
    if (mTag == kTagImaAdpcm) {
      // The length in frames is the full blocks times frames per block, plus the frames in a
      // trailing partial block. For example, 2500 bytes with a blockAlign of 1024 is two blocks
      // and 452 bytes left over.
      uint32_t blocks = dataBytes / mWave.blockAlign;
      uint32_t frames = blocks * mBlockFrames;
      uint32_t rest = dataBytes % mWave.blockAlign;
      frames += static_cast<uint32_t>(SKImaAdpcm::WavBlockFrames(static_cast<int>(rest), mWave.channels));
      // The fact count wins only when it is non-zero and shorter than the decoded length.
      mWave.lengthPCM = factFrames && factFrames < frames ? factFrames : frames;
      mBlock = static_cast<unsigned char*>(SKAlloc(PcmOffset() + mBlockFrames * 2u * mWave.channels));
      if (!mBlock) return SK_ERR_MEMORY;
    } else {
      mWave.lengthPCM = dataBytes / SKFormatFrameBytes(mWave.format, mWave.channels);
      // For PCM and float data, blockAlign is replaced by the default for the format, whatever the
      // file said.
      mWave.blockAlign = SKFormatDefaultBlockAlign(mWave.format, mWave.channels);
    }
    // The loop ends on the last frame, or at 0 for empty data.
    mWave.loopEnd = mWave.lengthPCM ? mWave.lengthPCM - 1 : 0;
    return SK_OK;
  }

  SKResult DecodeNextBlock() {
    uint32_t got = 0;
    SKResult result = mFile->Read(mBlock, static_cast<uint32_t>(mWave.blockAlign), &got);
    // End of file is not an error here; the frame count of the bytes actually read decides.
    if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
    int frames = SKImaAdpcm::WavBlockFrames(static_cast<int>(got), mWave.channels);
    if (!frames) return SK_ERR_FILE_EOF;
    // Zero-fills the rest of a short final block so the decoder sees a full block, while mPending
    // counts only the frames the bytes read can hold.
    std::memset(mBlock + got, 0, mWave.blockAlign - got);
    auto* pcm = reinterpret_cast<int16_t*>(mBlock + PcmOffset());
    SKImaAdpcm::DecodeWavBlock(mBlock, mWave.blockAlign, mWave.channels, pcm);
    mPending = static_cast<uint32_t>(frames) * 2u * mWave.channels;
    mPendingOffset = 0;
    return SK_OK;
  }

  SKResult ReadAdpcm(unsigned char* out, uint32_t bytes, uint32_t* bytesRead) {
    while (*bytesRead < bytes) {
      if (mPendingOffset >= mPending) {
        SKResult result = DecodeNextBlock();
        // An error is returned only if nothing was delivered. A read that reaches the end partway
        // reports SK_OK with fewer bytes.
        if (result != SK_OK) return *bytesRead ? SK_OK : result;
      }
      uint32_t take = mPending - mPendingOffset;
      if (take > bytes - *bytesRead) take = bytes - *bytesRead;
      std::memcpy(out + *bytesRead, mBlock + PcmOffset() + mPendingOffset, take);
      mPendingOffset += take;
      *bytesRead += take;
    }
    return SK_OK;
  }

  SKWaveFormat mWave;
  // The format tag, taken from the extensible sub-format when present.
  uint16_t mTag = 0;
  uint32_t mDataStart = 0;
  uint32_t mDataBytes = 0;
  unsigned char* mBlock = nullptr;  // one compressed block, then its decoded frames at PcmOffset
  // mPending is the count of decoded bytes in mBlock, and mPendingOffset is how many of them have
  // been handed out.
  uint32_t mPending = 0;
  uint32_t mPendingOffset = 0;
};

SKCodec* CreateWav() {
  return SKNew<SKCodecWav>();
}

// Registers the codec's name, version word, time units and sound type, with CreateWav as its
// factory.
const SKCodecDescription kWavDescription = {"WAV Codec", 0x00010100, SK_TIMEUNIT_PCM | SK_TIMEUNIT_RAWBYTES,
                                            SK_SOUND_TYPE_WAV, &CreateWav};

}  // namespace

const SKCodecDescription* SKCodecWavDescription() {
  return &kWavDescription;
}
