#ifndef SKCODEC_H
#define SKCODEC_H

// The codec framework. A codec recognises one file layout, presents the
// file's sounds as subsounds with their wave formats and serves reads and
// seeks of the sample data. Each codec is published by a description record
// (name, version, time units it can seek in, the sound type it opens and a
// factory); SKSystem::createSound asks the registered codecs in turn, the one
// matching the suggested sound type first, until one opens the file.
//
// The kit drives an opened codec like this: GetWaveFormat and SoundCreate per
// subsound; then, per subsound to load or stream, SetPosition followed by
// Reads. Reads deliver the decoded format of the wave format (PCM8 signed,
// PCM16, PCM24, PCM32 or float, little-endian) widened to mChannels; a wave
// format of SK_FORMAT_IMAADPCM means the codec keeps bank ADPCM blocks
// compressed and the kit decodes them itself.

#include "SKImaAdpcm.h"
#include "SKTypes.h"

class SKFile;
class SKMemoryTracker;
class SKMpegDecoder;
class SKSound;
class SKSystem;

struct SKWaveFormat {
  char name[256] = {};
  uint32_t mode = 0;       // mode bits of the subsound (loop bits, 0x40, 0x200)
  int format = SK_FORMAT_NONE;
  int channels = 0;
  int frequency = 0;
  uint32_t lengthBytes = 0;
  uint32_t lengthPCM = 0;  // frames
  uint32_t loopStart = 0;  // frames
  uint32_t loopEnd = 0;    // frames, inclusive
  int blockAlign = 0;
  uint32_t channelMask = 0;
  SKImaAdpcm::BankLayout adpcmLayout = SKImaAdpcm::LAYOUT_INTERLEAVED;
};

// Bytes of one frame of a decoded format for `channels` channels (0 for
// compressed formats).
uint32_t SKFormatFrameBytes(int format, int channels);
// The block alignment a codec reports when the file gives none.
int SKFormatDefaultBlockAlign(int format, int channels);

// The kit object that decodes compressed bank ADPCM for the mixer.
struct SKAdpcmDecoder {
  SKWaveFormat waveFormat;
};

class SKCodec {
 public:
  virtual ~SKCodec() = default;

  virtual SKResult Open(uint32_t mode, SKCreateSoundInfo* info) = 0;
  virtual SKResult Close() { return SK_OK; }
  virtual SKResult Read(void* buffer, uint32_t bytes, uint32_t* bytesRead) = 0;
  virtual SKResult SetPosition(int subsound, uint32_t position, uint32_t unit) = 0;
  virtual SKResult GetPosition(uint32_t* position, uint32_t unit);
  virtual SKResult SoundCreate(int subsound, SKSound* sound);
  virtual SKResult GetWaveFormat(int subsound, SKWaveFormat* format) = 0;
  virtual SKResult Reset() { return SK_OK; }
  // SK_ERR_MEMORY_CANTPOINT when the data cannot be played from memory as it lies.
  virtual SKResult CanPoint() { return SK_OK; }
  virtual SKResult GetHash(uint64_t* hash);
  virtual SKResult GetMemoryUsed(SKMemoryTracker* tracker);
  virtual SKResult GetSetupChunk(int subsound, void** data, uint32_t* size);

  // The codec base state that every codec shares with the kit.
  SKFile* mFile = nullptr;
  int mNumSubsounds = 0;
  int mSoundType = SK_SOUND_TYPE_UNKNOWN;
  uint32_t mFlags = 0;        // codec flag word
  uint32_t mMode = 0;         // open mode as the codec keeps it
  uint32_t mSupportedModes = SK_HARDWARE | SK_SOFTWARE;  // open-mode bits 0x20/0x40 it keeps
  int mChannels = 0;          // channels every read delivers
  int mMaxInputChannels = 8;  // the mixer's limit, from the system
  SKFormatAcceptCallback mAcceptFormat = nullptr;
  bool mHeadersOnly = false;  // parse the headers only; no decoders (inspection tools)
  uint32_t mReadBlockBytes = 0;   // compressed bytes per read block
  uint32_t mBlockFrames = 0;      // frames per compressed block
  uint32_t mPCMBlockBytes = 0;    // decoded bytes per block
  SKAdpcmDecoder* mAdpcmDecoder = nullptr;
  SKMpegDecoder* mMpegDecoder = nullptr;
};

struct SKCodecDescription {
  const char* name;
  uint32_t version;
  uint32_t timeUnits;  // SK_TIMEUNIT_* bits SetPosition accepts
  int soundType;
  SKCodec* (*create)();  // a new codec in kit memory (free with SKDelete)
};

class SKCodecRegistry {
 public:
  static SKCodecRegistry& Get();

  SKResult RegisterBuiltIns();
  SKResult Register(const SKCodecDescription* description);
  int Count() const { return mCount; }
  const SKCodecDescription* At(int index) const { return index >= 0 && index < mCount ? mTable[index] : nullptr; }

  // Opens `file` with the first codec that accepts it, the codec of the
  // suggested type first. A codec answering SK_ERR_FORMAT lets the next one
  // try; any other failure ends the search with that failure.
  // `headersOnly` opens for inspection: no decoders are made.
  SKResult OpenFile(SKFile* file, uint32_t mode, SKCreateSoundInfo* info, int maxInputChannels,
                    SKFormatAcceptCallback accept, SKCodec** codec, bool headersOnly = false);

 private:
  static constexpr int kMaxCodecs = 16;
  const SKCodecDescription* mTable[kMaxCodecs] = {};
  int mCount = 0;
  bool mBuiltIns = false;
};

// Descriptions of the built-in codecs.
const SKCodecDescription* SKCodecWavDescription();
const SKCodecDescription* SKCodecFSB4Description();
const SKCodecDescription* SKCodecFSB5Description();

#endif
