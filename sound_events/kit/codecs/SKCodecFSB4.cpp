// The reader of the older bank layout ("FSB4"): a 48-byte header, 80-byte
// sample headers (or 8-byte records after the first), optional sync chunks.
// Every size, count and offset taken from the file is checked against the
// block or file it lies in before it is used.

#include "SKCodecBank.h"
#include "SKFile.h"
#include "SKMemory.h"
#include "SKSound.h"

#include <cstring>

namespace {

// Header sizes: the fixed bank header, a full sample header, and the 8-byte record that follows
// the first sample in banks flagged with basic headers.
constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kSampleHeaderBytes = 80;
constexpr uint32_t kBasicRecordBytes = 8;

// Bank mode bits.
constexpr uint32_t kBankRefused = 0x1;
constexpr uint32_t kBankBasicHeaders = 0x2;
constexpr uint32_t kBankBigEndian = 0x8;
constexpr uint32_t kBankAcceptCheck = 0x10;

// Sample mode bits.
constexpr uint32_t kLoopNormal = 0x2;
constexpr uint32_t kLoopBidi = 0x4;
constexpr uint32_t k8Bit = 0x8;
constexpr uint32_t k16Bit = 0x10;
constexpr uint32_t kMpeg = 0x200;
constexpr uint32_t kNamelessSync = 0x4000;
constexpr uint32_t kUnsupported8000 = 0x8000;
constexpr uint32_t kFloat = 0x200000;
constexpr uint32_t kImaAdpcm = 0x400000;
constexpr uint32_t kUnsupported800000 = 0x800000;
constexpr uint32_t kCompressed1000000 = 0x1000000;
constexpr uint32_t kCompressed2000000 = 0x2000000;
constexpr uint32_t kUnsupported8000000 = 0x8000000;
constexpr uint32_t kStereoAdpcmBlock = 0x20000000;
constexpr uint32_t kSyncChunk = 0x80000000u;

// Little-endian read; the top byte is widened to uint32_t before shifting by 24 so the shift never
// reaches the sign bit of an int.
uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reinterprets the four little-endian bytes as a float through memcpy, so no pointer aliasing is
// needed.
float F32(const unsigned char* p) {
  uint32_t bits = U32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Reverses the bit order of a byte by swapping nibbles, then bit pairs, then single bits; 0x01
// becomes 0x80.
unsigned char Reverse(unsigned char value) {
  value = static_cast<unsigned char>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
  value = static_cast<unsigned char>((value & 0xCC) >> 2 | (value & 0x33) << 2);
  return static_cast<unsigned char>((value & 0xAA) >> 1 | (value & 0x55) << 1);
}

// Checks the mode bits in a fixed order, so 8-bit wins over 16-bit, float, ADPCM and MPEG when
// several are set; a mode with none of them reads as PCM16.
int KitFormat(uint32_t mode) {
  if (mode & k8Bit) return SK_FORMAT_PCM8;
  if (mode & k16Bit) return SK_FORMAT_PCM16;
  if (mode & kFloat) return SK_FORMAT_PCMFLOAT;
  if (mode & kImaAdpcm) return SK_FORMAT_IMAADPCM;
  if (mode & kMpeg) return SK_FORMAT_MPEG;
  return SK_FORMAT_PCM16;
}

// Rounds up to a multiple of 32: 100 becomes 128, and 128 stays 128.
uint32_t Align32(uint32_t value) {
  return (value + 31u) & ~31u;
}

class SKCodecFSB4 : public SKCodecBank {
 public:
  SKResult Open(uint32_t mode, SKCreateSoundInfo* info) override;
  SKResult GetWaveFormat(int subsound, SKWaveFormat* format) override;
  SKResult SoundCreate(int subsound, SKSound* sound) override;

 private:
  SKResult ReadHeader(const SKCreateSoundInfo* info);
  SKResult Walk(const int* list, int listCount, int subsetCount);
  static SKResult ReadSample(const unsigned char* record, uint32_t size, SKBankSample* sample);
  SKResult CheckSamples(const SKCreateSoundInfo* info);

  unsigned char mHeader[kHeaderBytes] = {};
  uint32_t mBankMode = 0;
  uint32_t mDataStart = 0;
};

// Reads the 48 header bytes into mHeader; it must run right after the seek to offset 0, since the
// file position decides what is read.
SKResult SKCodecFSB4::ReadHeader(const SKCreateSoundInfo* info) {
  uint32_t got = 0;
  SKResult result = mFile->Read(mHeader, kHeaderBytes, &got);
  // A short read or end of file both mean a truncated bank; other read errors are passed on
  // unchanged.
  if (result == SK_ERR_FILE_EOF || got < kHeaderBytes) return SK_ERR_FILE_BAD;
  if (result != SK_OK) return result;
  // An enciphered header read with the first form is turned into the second,
  // and the file reads the second form from now on.
  const char* key = info ? info->encryptionKey : nullptr;
  // Deciphering is tried only with a non-empty key and only when the magic is not already one of
  // the two plain forms.
  if (key && *key && std::memcmp(mHeader, "FSB3", 4) != 0 && std::memcmp(mHeader, "FSB4", 4) != 0) {
    // The key length is capped at the file's limit and is at least 1 here because *key is
    // non-zero, so the modulo below never divides by zero.
    const size_t length = SKStrLen(key) > SKFile::kMaxKeyLength ? SKFile::kMaxKeyLength : SKStrLen(key);
    size_t p = 0;
    for (unsigned char& x : mHeader) {
      const unsigned char k = static_cast<unsigned char>(key[p]);
      const unsigned char t = Reverse(static_cast<unsigned char>(k ^ x));
      x = Reverse(static_cast<unsigned char>(k ^ t));
      p = (p + 1) % length;
    }
    mFile->SetFlags(mFile->GetFlags() | SKFile::FLAG_CIPHER_FORM2);
  }
  if (std::memcmp(mHeader, "FSB4", 4) != 0) return SK_ERR_FORMAT;
  return SK_OK;
}

SKResult SKCodecFSB4::Open(uint32_t mode, SKCreateSoundInfo* info) {
  // The sound type and subsound count are set before any step can fail, so a failed open reports
  // zero subsounds.
  mSoundType = SK_SOUND_TYPE_BANK;
  mNumSubsounds = 0;
  SKResult result = mFile->Seek(0);
  if (result == SK_OK) result = ReadHeader(info);
  if (result != SK_OK) return result;

  // Read as signed, so a count with the top bit set becomes negative and fails the check below.
  const int sampleCount = static_cast<int32_t>(U32(mHeader + 4));
  const uint32_t headerBlock = U32(mHeader + 8);
  const uint32_t dataSize = U32(mHeader + 12);
  const uint32_t version = U32(mHeader + 16);
  mBankMode = U32(mHeader + 20);
  std::memcpy(mDescription.magic, mHeader, 4);
  mDescription.version = version;
  mDescription.sampleCount = sampleCount;
  mDescription.headerSize = kHeaderBytes;
  mDescription.sampleHeaderSize = headerBlock;
  mDescription.dataSize = dataSize;
  mDescription.flags = mBankMode;
  std::memcpy(&mDescription.hash, mHeader + 24, 8);
  std::memcpy(mDescription.identifier, mHeader + 32, 16);

  if (version < 0x30001) return SK_ERR_VERSION;
  // Bank mode bit 0x20 sets flag 0x8, otherwise bit 0x40 sets 0x80; these same flag bits are
  // handed to the MPEG decoder in CheckSamples.
  mFlags |= 0x2 | ((mBankMode & 0x20) ? 0x8 : ((mBankMode & 0x40) ? 0x80 : 0));
  if (sampleCount < 1) return SK_ERR_FILE_BAD;
  // The inclusion list is used only when its length equals the requested subsound count and the
  // list pointer is set; otherwise every sample of the bank is opened.
  const bool listed = info && info->inclusionListNum > 0 && info->inclusionListNum == info->numSubsounds &&
                      info->inclusionList;
  const int subsetCount = listed ? info->inclusionListNum : sampleCount;
  if (mBankMode & kBankRefused) return SK_ERR_FORMAT;
  // Banks with the accept-check bit refuse stream and software opens outright.
  if ((mBankMode & kBankAcceptCheck) && (mode & (SK_CREATESTREAM | SK_SOFTWARE))) return SK_ERR_FORMAT;
  mBigEndian = (mBankMode & kBankBigEndian) != 0;

  const uint32_t fileSize = mFile->GetSize();
  // Older versions measure the header block from byte 24, newer ones from byte 48; with a 160-byte
  // block, version 0x40000 data starts at 208.
  mDataStart = (version < 0x40000 ? 24u : kHeaderBytes) + headerBlock;
  if (headerBlock < kSampleHeaderBytes || headerBlock > fileSize - kHeaderBytes || mDataStart > fileSize ||
      dataSize > fileSize - mDataStart)
    return SK_ERR_FILE_BAD;
  // The first sample takes a full header, every further one at least 8 bytes.
  if (static_cast<uint32_t>(sampleCount) - 1 > (headerBlock - kSampleHeaderBytes) / kBasicRecordBytes)
    return SK_ERR_FILE_BAD;

  // The share key is the raw header with its sample count replaced by the count this open
  // includes, so opens of one bank with different inclusion counts get separate records.
  unsigned char key[kHeaderBytes];
  std::memcpy(key, mHeader, kHeaderBytes);
  const uint32_t subset = static_cast<uint32_t>(subsetCount);
  std::memcpy(key + 4, &subset, 4);
  static const unsigned char kZero[16] = {};
  // Sharing needs the newer version and an identifier with at least one non-zero byte; otherwise
  // each open parses its own block.
  const bool sharable = version >= 0x40000 && std::memcmp(mHeader + 32, kZero, 16) != 0;
  bool filler = false;
  if (sharable) {
    result = SKBankShared::Acquire(key, kHeaderBytes, &mShared, &filler);
    if (result != SK_OK) return result;
  }
  // A waiting opener reuses the filled block and only skips over the header bytes, leaving the
  // file at the same position a read would.
  if (mShared && !filler) {
    mBlock = mShared->block;
    mDescription.shared = true;
    result = mFile->Skip(headerBlock);
  } else {
    // The filler, or an open that does not share, reads its own copy of the block from byte 48.
    mBlock = static_cast<unsigned char*>(SKAlloc(headerBlock));
    uint32_t got = 0;
    result = mBlock ? mFile->Seek(kHeaderBytes) : SK_ERR_MEMORY;
    if (result == SK_OK) result = mFile->Read(mBlock, headerBlock, &got);
    if (result == SK_ERR_FILE_EOF) result = SK_ERR_FILE_BAD;
  }
  // Hardware and software bits survive only when supported; every other requested bit is kept as
  // is.
  mMode = mode & (mSupportedModes | ~static_cast<uint32_t>(SK_HARDWARE | SK_SOFTWARE));
  if (result == SK_OK) {
    // The shared sample array is reused only by unlisted opens and only when the filler stored
    // one, which happens for fills made without an inclusion list; the widest channel count is
    // then recomputed from it.
    if (mShared && !filler && !listed && mShared->samples) {
      mSamples = mShared->samples;
      mOwnsSamples = false;
      mNumSubsounds = mShared->sampleCount;
      for (int i = 0; i < mNumSubsounds; ++i)
        if (mSamples[i].channels > mChannels) mChannels = mSamples[i].channels;
    } else {
      result = Walk(listed ? info->inclusionList : nullptr, listed ? info->inclusionListNum : 0, subsetCount);
    }
  }
  if (result == SK_OK) result = CheckSamples(info);
  // FinishOpen runs on failure too, so a filler always publishes or drops the shared record and
  // waiting openers are released.
  return FinishOpen(result, filler, listed, headerBlock, info);
}

// The record's first two bytes hold its size, which Walk reads; the 30-byte name at offset 2 may
// fill its field with no terminator.
SKResult SKCodecFSB4::ReadSample(const unsigned char* record, uint32_t size, SKBankSample* sample) {
  sample->name = reinterpret_cast<const char*>(record + 2);
  sample->nameLength = 30;
  sample->lengthPCM = U32(record + 32);
  sample->lengthBytes = U32(record + 36);
  sample->loopStart = U32(record + 40);
  sample->loopEnd = U32(record + 44);
  sample->sampleMode = U32(record + 48);
  sample->defaultFrequency = static_cast<int32_t>(U32(record + 52));
  // A zero or negative stored frequency plays at 44100, while defaultFrequency keeps the stored
  // value.
  sample->frequency = sample->defaultFrequency > 0 ? sample->defaultFrequency : 44100;
  sample->defaultVolume = U16(record + 56);
  sample->defaultPan = static_cast<int16_t>(U16(record + 58));
  sample->defaultPriority = U16(record + 60);
  sample->channels = U16(record + 62);
  sample->minDistance = F32(record + 64);
  sample->maxDistance = F32(record + 68);
  sample->hasDefaults = true;
  if (!sample->channels) return SK_ERR_FILE_BAD;
  // Equal minimum and maximum distances are treated as unset and replaced by 1 and 10000.
  if (sample->minDistance == sample->maxDistance) {
    sample->minDistance = 1.0f;
    sample->maxDistance = 10000.0f;
  }
  sample->format = KitFormat(sample->sampleMode);
  // When both loop bits are set, the bidirectional one wins.
  sample->loopMode = (sample->sampleMode & kLoopBidi)     ? uint32_t(SK_LOOP_BIDI)
                     : (sample->sampleMode & kLoopNormal) ? uint32_t(SK_LOOP_NORMAL)
                                                          : 0u;
  sample->adpcmLayout = (sample->sampleMode & kStereoAdpcmBlock) ? SKImaAdpcm::LAYOUT_STEREO_BLOCK
                                                                 : SKImaAdpcm::LAYOUT_INTERLEAVED;
  // Four and six channels get fixed masks; every other count gets none.
  const uint32_t mask = sample->channels == 4 ? 0x33u : (sample->channels == 6 ? 0x3Fu : 0u);
  sample->channelMask = mask;
  if ((sample->sampleMode & kSyncChunk) && size >= kSampleHeaderBytes + 8 &&
      std::memcmp(record + kSampleHeaderBytes, "SYNC", 4) == 0) {
    const uint32_t count = U32(record + kSampleHeaderBytes + 4);
    const bool named = !(sample->sampleMode & kNamelessSync);
    // Each named sync point takes 260 bytes and each nameless one 4; a 608-byte record with named
    // points has room for (608-88)/260 = 2.
    const uint32_t room = (size - kSampleHeaderBytes - 8) / (named ? 260u : 4u);
    if (count > room) return SK_ERR_FILE_BAD;
    sample->sync = count ? record + kSampleHeaderBytes + 8 : nullptr;
    sample->syncCount = count;
    sample->syncNamed = named;
  }
  return SK_OK;
}

// Records are parsed in bank order whether or not they are included, because each record's size
// and data length decide where the next record and data lie.
SKResult SKCodecFSB4::Walk(const int* list, int listCount, int subsetCount) {
  const int sampleCount = static_cast<int32_t>(U32(mHeader + 4));
  const uint32_t headerBlock = U32(mHeader + 8);
  for (int i = 0; i < listCount; ++i) {
    if (list[i] < 0 || list[i] >= sampleCount) return SK_ERR_INVALID_PARAM;
  }
  // SKAlloc returns raw memory, so each sample is constructed in place before use.
  mSamples = static_cast<SKBankSample*>(SKAlloc(sizeof(SKBankSample) * static_cast<size_t>(subsetCount)));
  if (!mSamples) return SK_ERR_MEMORY;
  for (int i = 0; i < subsetCount; ++i) new (&mSamples[i]) SKBankSample();
  mOwnsSamples = true;

  const bool basic = (mBankMode & kBankBasicHeaders) != 0;
  const uint32_t fileSize = mFile->GetSize();
  uint32_t walk = 0;
  uint32_t dataOffset = mDataStart;
  uint32_t previousOffset = mDataStart;
  SKBankSample first;
  int included = 0;
  for (int index = 0; index < sampleCount; ++index) {
    bool take = !list;
    // Linear search of the list; a duplicated entry still includes its sample once, leaving fewer
    // included than subsetCount, so the walk ends with SK_ERR_INVALID_PARAM.
    for (int n = 0; n < listCount && !take; ++n) take = list[n] == index;
    SKBankSample sample;
    uint32_t recordSize;
    // With basic headers, each later sample copies the first sample's fields and takes only its
    // two lengths from the 8-byte record, with no sync points.
    if (basic && index > 0) {
      if (headerBlock - walk < kBasicRecordBytes || walk > headerBlock) return SK_ERR_FILE_BAD;
      sample = first;
      sample.lengthPCM = U32(mBlock + walk);
      sample.lengthBytes = U32(mBlock + walk + 4);
      sample.sync = nullptr;
      sample.syncCount = 0;
      recordSize = kBasicRecordBytes;
    } else {
      if (walk > headerBlock || headerBlock - walk < kSampleHeaderBytes) return SK_ERR_FILE_BAD;
      const unsigned char* record = mBlock + walk;
      recordSize = U16(record);
      // A 16-bit size of 0xFFFF switches to a 32-bit size at offset 72, which must be at least
      // 0xFFFF.
      if (recordSize == 0xFFFF) {
        recordSize = U32(record + 72);
        if (recordSize < 0xFFFF) return SK_ERR_UNSUPPORTED;
      }
      if (recordSize < kSampleHeaderBytes || recordSize > headerBlock - walk) return SK_ERR_FILE_BAD;
      SKResult result = ReadSample(record, recordSize, &sample);
      if (result != SK_OK) return result;
      if (index == 0) first = sample;
    }
    sample.index = index;
    // A sample with an empty name reuses the data offset of the last sample that had a name; the
    // first sample has nothing to reuse, and basic records copy the first sample's non-empty name.
    const bool shares = sample.name && sample.name[0] == '\0';
    if (shares && index == 0) return SK_ERR_FILE_BAD;
    const uint32_t offset = shares ? previousOffset : dataOffset;
    if (offset > fileSize || sample.lengthBytes > fileSize - offset) return SK_ERR_FILE_BAD;
    sample.dataOffset = offset;
    if (!shares) {
      previousOffset = dataOffset;
      // Each sample's data starts on a 32-byte boundary: data at 208 with 100 bytes puts the next
      // at 336. Wrapping past 2^32 is rejected.
      dataOffset = offset + Align32(sample.lengthBytes);
      if (dataOffset < offset) return SK_ERR_FILE_BAD;
    }
    if (take) {
      // Included samples are stored in bank order, not list order.
      if (included == subsetCount) return SK_ERR_INVALID_PARAM;
      mSamples[included++] = sample;
      if (sample.channels > mChannels) mChannels = sample.channels;
    }
    // The walk advances past every record, included or not.
    walk += recordSize;
  }
  mNumSubsounds = included;
  return included == subsetCount ? SK_OK : SK_ERR_INVALID_PARAM;
}

SKResult SKCodecFSB4::CheckSamples(const SKCreateSoundInfo* info) {
  if (!mNumSubsounds) return SK_ERR_FILE_BAD;
  for (int i = 0; i < mNumSubsounds; ++i) {
    const SKBankSample& sample = mSamples[i];
    // Every sound of this kit is mixed in software, whatever the hardware bit.
    if (mChannels > mMaxInputChannels) return SK_ERR_TOOMANYCHANNELS;
    if (sample.sampleMode & kCompressed2000000) return SK_ERR_FORMAT;
    if ((sample.sampleMode & kCompressed1000000) && !(mMode & SK_HARDWARE)) return SK_ERR_FORMAT;
    if (sample.format == SK_FORMAT_IMAADPCM) {
      // ADPCM blocks are sized for at least two channels: a mono sample gets 2 * 128 = 256 PCM
      // bytes per block. When several ADPCM samples are included, the last one sets the sizes.
      const uint32_t channels = static_cast<uint32_t>(sample.channels > 2 ? sample.channels : 2);
      mReadBlockBytes = channels * SKImaAdpcm::kBankBlockBytes;
      mBlockFrames = SKImaAdpcm::kBankBlockFrames;
      mPCMBlockBytes = channels * 128;
    }
    if ((sample.format == SK_FORMAT_MPEG || (sample.sampleMode & kUnsupported8000000)) && sample.channels > 2 &&
        !(mMode & SK_CREATESTREAM))
      return SK_ERR_TOOMANYCHANNELS;
  }
  // Speaker maps 1 to 3 index the two tables; any other value leaves both fields at 0.
  if (info && info->speakerMap >= 1 && info->speakerMap <= 3) {
    static const uint32_t kBits[] = {0x400, 0x800, 0x10000};
    static const uint32_t kMasks[] = {0x10000000, 0x20000000, 0x40000000};
    mSpeakerMapBits = kBits[info->speakerMap - 1];
    mChannelMaskFromMap = kMasks[info->speakerMap - 1];
  }
  // Decoders and the remaining format checks follow the first included sample only.
  const SKBankSample& first = mSamples[0];
  if ((mBankMode & kBankAcceptCheck) && mAcceptFormat && mAcceptFormat(mMode, first.format) > 1)
    return SK_ERR_FORMAT;
  if (first.sampleMode & (kCompressed2000000 | kCompressed1000000)) return SK_ERR_FORMAT;
  if (first.sampleMode & (kUnsupported800000 | kUnsupported8000 | kUnsupported8000000)) return SK_ERR_FORMAT;
  if (first.format == SK_FORMAT_IMAADPCM && (mMode & SK_CREATECOMPRESSEDSAMPLE)) {
    mKeepCompressed = true;
    mAdpcmDecoder = SKNew<SKAdpcmDecoder>();
    if (!mAdpcmDecoder) return SK_ERR_MEMORY;
    FillWaveFormat(first, &mAdpcmDecoder->waveFormat);
  }
  if (first.format == SK_FORMAT_MPEG) return CreateMpegDecoder(0x2 | (mFlags & (0x8 | 0x80)));
  return SK_OK;
}

SKResult SKCodecFSB4::GetWaveFormat(int subsound, SKWaveFormat* format) {
  const SKBankSample* sample = Sample(subsound);
  if (!sample || !format) return SK_ERR_INVALID_PARAM;
  FillWaveFormat(*sample, format);
  // Compressed MPEG loops start on a frame of 576 samples.
  if (sample->format == SK_FORMAT_MPEG && (mMode & SK_CREATECOMPRESSEDSAMPLE) && sample->loopStart < sample->loopEnd)
    format->loopStart = sample->loopStart - sample->loopStart % 576;
  // Later samples of a basic-header bank loop over their whole length with the loop bits cleared;
  // a length of 0 gives a loop end of 0.
  if ((mBankMode & kBankBasicHeaders) && sample->index > 0) {
    format->loopStart = 0;
    format->loopEnd = format->lengthPCM ? format->lengthPCM - 1 : 0;
    format->mode &= ~static_cast<uint32_t>(SK_LOOP_NORMAL | SK_LOOP_BIDI);
  }
  // The wave format is filled before this error is returned.
  if (sample->sampleMode & kUnsupported800000) return SK_ERR_FORMAT;
  // A speaker-map mask overrides the mask chosen per sample.
  if (mChannelMaskFromMap) format->channelMask = mChannelMaskFromMap;
  return SK_OK;
}

SKResult SKCodecFSB4::SoundCreate(int subsound, SKSound* sound) {
  const SKBankSample* sample = Sample(subsound);
  if (!sample) return SK_ERR_INVALID_PARAM;
  // Streams keep the widest channel count so every sample is widened to it; other sounds use the
  // sample's own count.
  if (!(mMode & SK_CREATESTREAM)) mChannels = sample->channels;
  const int pan = sample->defaultPan;
  // Pan 0 to 255 maps to -1 to 1 with exact ends and centre; 64 gives 64/255*2-1 ≈ -0.498.
  const float panValue = pan == 0 ? -1.0f : (pan == 255 ? 1.0f : (pan == 128 ? 0.0f : pan / 255.0f * 2.0f - 1.0f));
  SKResult result = sound->setDefaults(static_cast<float>(sample->frequency), sample->defaultVolume / 255.0f,
                                       panValue, sample->defaultPriority > 256 ? 256 : sample->defaultPriority);
  if (result != SK_OK) return result;
  result = sound->set3DMinMaxDistance(sample->minDistance, sample->maxDistance);
  // Distance errors saying the sound is not 3D or the values are refused are ignored, so a 2D
  // sound still gets its defaults and sync points.
  if (result != SK_OK && result != SK_ERR_NEEDS3D && result != SK_ERR_INVALID_PARAM) return result;
  return AddSyncPoints(subsound, sound);
}

SKCodec* CreateFSB4() {
  return SKNew<SKCodecFSB4>();
}

// Declares the codec's name, version, the PCM and raw-byte time units it accepts, its sound type
// and the factory that creates it.
const SKCodecDescription kFSB4Description = {"Sound Bank Codec", 0x00010100, SK_TIMEUNIT_PCM | SK_TIMEUNIT_RAWBYTES,
                                             SK_SOUND_TYPE_BANK, &CreateFSB4};

}  // namespace

const SKCodecDescription* SKCodecFSB4Description() {
  return &kFSB4Description;
}
