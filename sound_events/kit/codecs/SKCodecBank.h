#ifndef SKCODECBANK_H
#define SKCODECBANK_H

// What the two bank codecs share: the parsed description of each sample, the
// process-wide list of parsed header blocks shared between opens of one bank,
// and the reads and seeks of sample data (PCM as stored, 8-bit made signed,
// big-endian PCM swapped, bank IMA ADPCM decoded or kept compressed, frames
// widened to the widest channel count).

#include "SKCodec.h"

#include <atomic>

class SKSound;

// One sample of a bank, as its header describes it.
struct SKBankSample {
  int index = 0;               // in the bank
  uint32_t dataOffset = 0;     // in the file
  uint32_t lengthBytes = 0;
  uint32_t lengthPCM = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  uint32_t loopMode = 0;       // SK_LOOP_NORMAL / SK_LOOP_BIDI, or 0
  int format = SK_FORMAT_PCM16;  // as stored: PCM8, PCM16, PCMFLOAT, IMAADPCM, MPEG
  int channels = 1;
  int frequency = 44100;
  uint32_t channelMask = 0;
  uint32_t sampleMode = 0;     // the bank's own sample bits (the older layout)
  SKImaAdpcm::BankLayout adpcmLayout = SKImaAdpcm::LAYOUT_INTERLEAVED;
  const char* name = nullptr;  // not terminated within nameLength when it fills it
  uint32_t nameLength = 0;
  const unsigned char* sync = nullptr;  // first point
  uint32_t syncCount = 0;
  bool syncNamed = true;
  bool hasDefaults = false;
  int defaultFrequency = 44100;
  int defaultVolume = 255;
  int defaultPan = 128;
  int defaultPriority = 128;
  float minDistance = 1.0f;
  float maxDistance = 10000.0f;
};

// A parsed header block shared by the opens of one bank: found by the bank's
// header (with the count of samples the open includes), filled by the first
// opener while the others wait.
struct SKBankShared {
  SKBankShared* next = nullptr;
  unsigned char key[64] = {};
  uint32_t keyLength = 0;
  unsigned char* block = nullptr;
  uint32_t blockSize = 0;
  SKBankSample* samples = nullptr;  // only when filled without an inclusion list
  int sampleCount = 0;
  int references = 1;
  std::atomic<bool> filling{true};
  bool valid = false;

  // The record for `key`, waiting while another opener fills it; a new one
  // (*created) when none is usable.
  static SKResult Acquire(const unsigned char* key, uint32_t keyLength, SKBankShared** record, bool* created);
  // The filler's end: a failed fill is dropped so that nobody waits on it.
  static void Finish(SKBankShared* record, bool success);
  static void Release(SKBankShared* record);
  static int CountForTests();
};

// How the common reads know the bank.
class SKCodecBank : public SKCodec {
 public:
  ~SKCodecBank() override;

  SKResult Close() override;
  SKResult Read(void* buffer, uint32_t bytes, uint32_t* bytesRead) override;
  SKResult SetPosition(int subsound, uint32_t position, uint32_t unit) override;
  SKResult Reset() override;
  SKResult CanPoint() override;
  SKResult GetHash(uint64_t* hash) override;
  SKResult GetMemoryUsed(SKMemoryTracker* tracker) override;

  // The sync points of an included sample (offset in frames, name or null).
  SKResult GetSyncPoint(int subsound, int index, uint32_t* offset, char* name, int nameLength);
  int NumSyncPoints(int subsound) const;
  const SKBankSample* Sample(int subsound) const;

  // The header as the bank dump prints it.
  struct Description {
    char magic[5] = {};
    uint32_t version = 0;
    int sampleCount = 0;
    uint32_t headerSize = 0;
    uint32_t sampleHeaderSize = 0;
    uint32_t nameTableSize = 0;
    uint32_t dataSize = 0;
    uint32_t flags = 0;   // bank mode bits or bank flags
    int format = 0;       // the bank format of the newer layout
    uint64_t hash = 0;
    unsigned char identifier[16] = {};
    bool shared = false;
  };
  const Description& Describe() const { return mDescription; }

 protected:
  // Fills an included sample's wave format; the bank-specific parts are the
  // name and the channel mask, passed in.
  void FillWaveFormat(const SKBankSample& sample, SKWaveFormat* format) const;
  SKResult AddSyncPoints(int subsound, SKSound* sound);
  // The end of both layouts' opens: the filler publishes or drops the shared
  // record, the reads get their buffers and the inclusion list is cleared.
  SKResult FinishOpen(SKResult result, bool filler, bool listed, uint32_t blockSize, SKCreateSoundInfo* info);
  // The filler's end of a shared header record: filled in when parsed, else dropped.
  void PublishShared(bool parsed, bool listed, uint32_t blockSize);
  // Buffers for the reads after a successful parse.
  SKResult PrepareReads();
  // Whether the data of sample `sample` is read as stored: ADPCM or MPEG
  // opened as compressed samples (0x200, not a stream).
  bool KeepsCompressed(const SKBankSample& sample) const;
  // The MPEG decoder of a bank whose first sample is MPEG, flagged `flags`.
  SKResult CreateMpegDecoder(uint32_t flags);
  // Widens `frames` frames of `channels` channels in place to `widest`: mono
  // into every channel, more channels with silence in the rest.
  static void Widen(unsigned char* out, uint32_t frames, uint32_t size, int channels, int widest);
  static uint32_t SeekBytes(int format, uint32_t frames, int channels);
  // The sample's length in frames, cut to what its stored bytes hold.
  static uint32_t FramesStored(const SKBankSample& sample);

  Description mDescription;
  SKBankSample* mSamples = nullptr;  // included samples, bank order
  bool mOwnsSamples = true;
  SKBankShared* mShared = nullptr;
  unsigned char* mBlock = nullptr;  // the raw header block (owned when not shared)
  int mCurrent = 0;
  bool mKeepCompressed = false;
  bool mBigEndian = false;
  uint32_t mSpeakerMapBits = 0;
  uint32_t mChannelMaskFromMap = 0;

  unsigned char* mReadBuffer = nullptr;  // one compressed block of the widest sample
  int16_t* mPCM = nullptr;               // its decoded frames, widened
  uint32_t mPCMFill = 0;                 // bytes
  uint32_t mPCMOffset = 0;               // bytes

 private:
  SKResult DecodeNextBlock();
  SKResult ReadPCM(unsigned char* out, uint32_t bytes, uint32_t* bytesRead);
  SKResult ReadAdpcm(unsigned char* out, uint32_t bytes, uint32_t* bytesRead);
  SKResult ReadMpeg(unsigned char* out, uint32_t bytes, uint32_t* bytesRead);
};

#endif
