// The reader of the newer bank layout ("FSB5"): a 60-byte header (64 bytes in
// some version-0 banks), bit-packed sample headers followed by parameter
// chunks, and a table of names. Every size, count and offset taken from the
// file is checked against the block or file it lies in before it is used.

#include "SKCodecBank.h"
#include "SKFile.h"
#include "SKMemory.h"
#include "SKSound.h"

#include <cstring>

namespace {

// Turns a bank file into a table of per-sample records, which the other methods serve as
// subsounds. Open calls ReadHeader to load and check the fixed header. It then either reuses a
// block and sample table shared under a key built from that header, or reads the sample headers
// (and name table) itself and has Walk decode one record per kept sample, with ReadChunks
// consuming each sample's parameter chunks. FinishFormats then checks channel limits and sets up
// IMA ADPCM block sizes or an MPEG decoder. mHeader, mBlock and mSamples stay as the state that
// later per-subsound calls read.
constexpr uint32_t kHeaderBytes = 60;
constexpr uint32_t kLongHeaderBytes = 64;
// Bits of the flag word at offset 32. The first sets mBigEndian. The second turns on the mode
// check in Open and the accept-format check in FinishFormats.
constexpr uint32_t kFlagBigEndian = 0x1;
constexpr uint32_t kFlagAcceptCheck = 0x2;
// Indexed by a sample word's 4-bit frequency code, so only codes 0 to 10 are valid. Code 8, for
// example, gives 44100 unless a frequency chunk overrides it.
const int kFrequencies[] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// Indexed by a sample word's 2-bit channel code. A channel chunk can set any other count.
const int kChannelCounts[] = {1, 2, 6, 8};

// A chunk's type is the top 7 bits of its word. When a chunk is checked, ReadChunks refuses types
// 6, 7 and any type not listed here.
enum ChunkType : uint32_t {
  CHUNK_LENGTH = 0,
  CHUNK_CHANNELS = 1,
  CHUNK_FREQUENCY = 2,
  CHUNK_LOOP = 3,
  CHUNK_SYNC_NAMED = 4,
  CHUNK_SYNC = 5,
  CHUNK_ORDER = 8,
};

// Reads little-endian at any alignment. The top byte is widened first so that shifting it by 24
// cannot overflow a signed int.
uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t U64(const unsigned char* p) {
  return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
}

class SKCodecFSB5 : public SKCodecBank {
 public:
  SKResult Open(uint32_t mode, SKCreateSoundInfo* info) override;
  SKResult GetWaveFormat(int subsound, SKWaveFormat* format) override;
  SKResult SoundCreate(int subsound, SKSound* sound) override;
  SKResult GetSetupChunk(int subsound, void** data, uint32_t* size) override;

 private:
  SKResult ReadHeader();
  SKResult Walk(const int* list, int listCount, int subsetCount);
  SKResult ReadChunks(uint32_t* at, bool checked, SKBankSample* sample, bool* frequencySet);
  SKResult FinishFormats();

  unsigned char mHeader[kHeaderBytes] = {};
  uint32_t mHeaderSize = kHeaderBytes;
  uint32_t mBankFormat = 0;
  uint32_t mBankFlags = 0;
  uint32_t mDataStart = 0;
  bool mNames = false;
};

// Reads the 4-byte magic on its own, so a file of another format reports SK_ERR_FORMAT, and only
// then reads the remaining 56 bytes.
SKResult SKCodecFSB5::ReadHeader() {
  uint32_t got = 0;
  SKResult result = mFile->Read(mHeader, 4, &got);
  // A short read of the magic counts as a format mismatch, while any other read error is passed
  // through unchanged.
  if (got < 4 || std::memcmp(mHeader, "FSB5", 4) != 0) return result == SK_OK || result == SK_ERR_FILE_EOF ? SK_ERR_FORMAT : result;
  result = mFile->Read(mHeader + 4, kHeaderBytes - 4, &got);
  // Once the magic has matched, a truncated header means a damaged file rather than another
  // format.
  if (result == SK_ERR_FILE_EOF) return SK_ERR_FILE_BAD;
  if (result != SK_OK) return result;
  if (U32(mHeader + 4) > 1) return SK_ERR_FORMAT;
  // The three block sizes at offsets 12, 16 and 20 are summed in 64 bits so that large values
  // cannot wrap below the file size.
  const uint64_t sizes = uint64_t(U32(mHeader + 12)) + U32(mHeader + 16) + U32(mHeader + 20);
  const uint64_t fileSize = mFile->GetSize();
  if (sizes > fileSize) return SK_ERR_FILE_BAD;
  // Version 0 records no header size, so it is whatever the file holds beyond the three blocks.
  // For example, a 1000-byte file whose blocks sum to 936 has a 64-byte header.
  if (U32(mHeader + 4) == 0) {
    mHeaderSize = static_cast<uint32_t>(fileSize - sizes);
    if (mHeaderSize == kLongHeaderBytes) {
      // The long variant carries one more word at 36.
      unsigned char tail[4];
      result = mFile->Read(tail, sizeof(tail), &got);
      if (result != SK_OK) return result == SK_ERR_FILE_EOF ? SK_ERR_FILE_BAD : result;
      // Sliding bytes 40 to 59 down over the extra word and appending the four bytes just read
      // puts every later field at its offset in the 60-byte layout. The rest of the reader
      // therefore handles one layout.
      std::memmove(mHeader + 36, mHeader + 40, kHeaderBytes - 40);
      std::memcpy(mHeader + kHeaderBytes - 4, tail, 4);
    }
  } else {
    mHeaderSize = kHeaderBytes;
  }
  // Refuses a derived header shorter than 60 bytes. It also refuses, for version 1, a file too
  // short to hold the header plus all three blocks.
  if (mHeaderSize < kHeaderBytes || uint64_t(mHeaderSize) + sizes > fileSize) return SK_ERR_FILE_BAD;
  return SK_OK;
}

SKResult SKCodecFSB5::Open(uint32_t mode, SKCreateSoundInfo* info) {
  mSoundType = SK_SOUND_TYPE_BANK;
  mNumSubsounds = 0;
  SKResult result = mFile->Seek(0);
  if (result == SK_OK) result = ReadHeader();
  if (result != SK_OK) return result;
  mFlags |= 0x82;

  // The count is read as signed, so a value with its top bit set turns negative and is refused
  // below, along with zero.
  const int sampleCount = static_cast<int32_t>(U32(mHeader + 8));
  const uint32_t headerBlock = U32(mHeader + 12);
  const uint32_t nameTable = U32(mHeader + 16);
  const uint32_t dataSize = U32(mHeader + 20);
  mBankFormat = U32(mHeader + 24);
  mBankFlags = U32(mHeader + 32);
  mBigEndian = (mBankFlags & kFlagBigEndian) != 0;
  std::memcpy(mDescription.magic, mHeader, 4);
  mDescription.version = U32(mHeader + 4);
  mDescription.sampleCount = sampleCount;
  mDescription.headerSize = mHeaderSize;
  mDescription.sampleHeaderSize = headerBlock;
  mDescription.nameTableSize = nameTable;
  mDescription.dataSize = dataSize;
  mDescription.flags = mBankFlags;
  mDescription.format = static_cast<int>(mBankFormat);
  std::memcpy(&mDescription.hash, mHeader + 36, 8);
  std::memcpy(mDescription.identifier, mHeader + 44, 16);
  // Sample offsets are relative to the data block, which follows the header, the sample headers
  // and the name table.
  mDataStart = mHeaderSize + headerBlock + nameTable;

  if (sampleCount < 1) return SK_ERR_FILE_BAD;
  // Every sample header takes at least its 8-byte word.
  if (static_cast<uint32_t>(sampleCount) > headerBlock / 8) return SK_ERR_INTERNAL;
  // An inclusion list is used only when it is non-null, non-empty and its length equals
  // numSubsounds. Otherwise every sample is kept.
  const bool listed = info && info->inclusionListNum > 0 && info->inclusionListNum == info->numSubsounds &&
                      info->inclusionList;
  const int subsetCount = listed ? info->inclusionListNum : sampleCount;
  // A bank with the accept-check flag cannot be opened as a stream or with software mixing
  // requested.
  if ((mBankFlags & kFlagAcceptCheck) && (mode & (SK_CREATESTREAM | SK_SOFTWARE))) return SK_ERR_FORMAT;
  // Pointing straight at caller memory is refused for big-endian banks whose format lies between
  // PCM16 and PCMFLOAT.
  if ((mode & SK_OPENMEMORY_POINT) && mBigEndian && mBankFormat >= SK_FORMAT_PCM16 &&
      mBankFormat <= SK_FORMAT_PCMFLOAT)
    return SK_ERR_MEMORY_CANTPOINT;
  // Only these five bank formats are accepted, and this is checked before any block is read.
  if (mBankFormat != SK_FORMAT_PCM8 && mBankFormat != SK_FORMAT_PCM16 && mBankFormat != SK_FORMAT_PCMFLOAT &&
      mBankFormat != SK_FORMAT_IMAADPCM && mBankFormat != SK_FORMAT_MPEG)
    return SK_ERR_FORMAT;

  // Names are loaded only when low-memory mode is off and the bank has a name table.
  mNames = !(mode & SK_LOWMEM) && nameTable > 0;
  // The sharing key is the whole header with the sample count at offset 8 replaced by the
  // kept-subset count, plus one byte saying whether names are loaded. Opening the same bank with
  // another subset or name setting therefore gives a different key.
  unsigned char key[kHeaderBytes + 1];
  std::memcpy(key, mHeader, kHeaderBytes);
  const uint32_t subset = static_cast<uint32_t>(subsetCount);
  std::memcpy(key + 8, &subset, 4);
  key[kHeaderBytes] = mNames ? 1 : 0;
  static const unsigned char kZero[16] = {};
  bool filler = false;
  // Sharing is sought only when the 16-byte identifier at offset 44 is not all zero. Otherwise the
  // bank reads its own block.
  if (std::memcmp(mHeader + 44, kZero, 16) != 0) {
    result = SKBankShared::Acquire(key, sizeof(key), &mShared, &filler);
    if (result != SK_OK) return result;
  }
  // The name table directly follows the sample headers in the file, so one read fills both into
  // one block. Without names, only the headers are read.
  const uint32_t blockSize = headerBlock + (mNames ? nameTable : 0);
  // When Acquire reports this open as the filler, it takes the same path as an unshared bank and
  // reads the block from the file.
  if (mShared && !filler) {
    mBlock = mShared->block;
    mDescription.shared = true;
    // Skips the headers the shared block already holds, leaving the file where reading the sample
    // headers alone would leave it.
    result = mFile->Seek(mHeaderSize + headerBlock);
  } else {
    mBlock = static_cast<unsigned char*>(SKAlloc(blockSize ? blockSize : 1));
    uint32_t got = 0;
    result = mBlock ? mFile->Seek(mHeaderSize) : SK_ERR_MEMORY;
    if (result == SK_OK) result = mFile->Read(mBlock, blockSize, &got);
    // A block cut short by end of file means the header's sizes were wrong, so it is reported as a
    // damaged file.
    if (result == SK_ERR_FILE_EOF) result = SK_ERR_FILE_BAD;
  }
  // Of the hardware and software bits, only those this codec supports survive. Every other mode
  // bit is kept.
  mMode = mode & (mSupportedModes | ~static_cast<uint32_t>(SK_HARDWARE | SK_SOFTWARE));
  if (result == SK_OK) {
    // A shared sample table is reused only without an inclusion list, since a list needs its own
    // subset of records. The table is marked as not owned, and mChannels becomes the widest
    // sample's count.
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
  if (result == SK_OK) result = FinishFormats();
  // FinishOpen is given the result, whether it failed or not, together with the filler, list and
  // block-size state.
  return FinishOpen(result, filler, listed, blockSize, info);
}

// Consumes a chain of chunks starting at *at and leaves *at just past the last one, which Walk
// needs to find the next sample word. Each chunk word holds a more-follows flag in bit 0, a 24-bit
// size in bits 1 to 24, and the type above that. For example, 0x04000009 is a 4-byte frequency
// chunk with more to follow. When checked is false the chunks are only skipped, so unknown types
// in samples that are not kept pass.
SKResult SKCodecFSB5::ReadChunks(uint32_t* at, bool checked, SKBankSample* sample, bool* frequencySet) {
  const uint32_t headerBlock = U32(mHeader + 12);
  for (bool more = true; more;) {
    // *at cannot pass headerBlock here, because each advance is bounds-checked first, so the
    // unsigned difference is the bytes left.
    if (headerBlock - *at < 4) return SK_ERR_INTERNAL;
    const uint32_t word = U32(mBlock + *at);
    *at += 4;
    more = (word & 1) != 0;
    const uint32_t size = (word >> 1) & 0xFFFFFF;
    const uint32_t type = word >> 25;
    if (headerBlock - *at < size) return SK_ERR_INTERNAL;
    const unsigned char* data = mBlock + *at;
    *at += size;
    if (!checked) continue;
    switch (type) {
      case CHUNK_LENGTH:
        // The length chunk is only validated; its value is not stored.
        if (size != 4) return SK_ERR_INTERNAL;
        break;
      case CHUNK_CHANNELS:
        if (size != 1 || !data[0]) return SK_ERR_INTERNAL;
        sample->channels = data[0];
        break;
      case CHUNK_FREQUENCY:
        // A frequency must be non-zero and must fit in a signed int before the cast.
        if (size != 4 || !U32(data) || U32(data) > 0x7FFFFFFF) return SK_ERR_INTERNAL;
        sample->frequency = static_cast<int>(U32(data));
        *frequencySet = true;
        break;
      case CHUNK_LOOP:
        if (size != 8) return SK_ERR_INTERNAL;
        sample->loopStart = U32(data);
        sample->loopEnd = U32(data + 4);
        break;
      case CHUNK_SYNC_NAMED:
      case CHUNK_SYNC: {
        const uint32_t point = type == CHUNK_SYNC_NAMED ? 260u : 4u;
        // Named sync points take 260 bytes each and plain ones 4, so a 520-byte named chunk gives
        // 2 points. The record keeps a pointer into mBlock rather than a copy.
        if (size % point) return SK_ERR_INTERNAL;
        sample->sync = size ? data : nullptr;
        sample->syncCount = size / point;
        sample->syncNamed = type == CHUNK_SYNC_NAMED;
        break;
      }
      case CHUNK_ORDER:
        if (size != 1) return SK_ERR_INTERNAL;
        // Order codes 0, 1 and 2 each set one mask bit. Any other code leaves the mask zero, so
        // Walk applies its default.
        sample->channelMask = data[0] == 0 ? 0x10000000u : data[0] == 1 ? 0x20000000u : data[0] == 2 ? 0x40000000u : 0u;
        break;
      default:
        // Codec set-up chunks (6, 7) and every unknown type.
        return SK_ERR_FORMAT;
    }
  }
  return SK_OK;
}

// Decodes one 64-bit word per sample in file order, keeps the samples named by list (or all of
// them when list is null) in mSamples, and sets mNumSubsounds. In each word, bit 0 says chunks
// follow, bits 1 to 4 are the frequency code, bits 5 and 6 the channel code, bits 7 to 33 the data
// offset in 32-byte units, and bits 34 up the length in PCM frames.
SKResult SKCodecFSB5::Walk(const int* list, int listCount, int subsetCount) {
  const int sampleCount = static_cast<int32_t>(U32(mHeader + 8));
  const uint32_t headerBlock = U32(mHeader + 12);
  const uint32_t nameTable = U32(mHeader + 16);
  const uint32_t dataSize = U32(mHeader + 20);
  for (int i = 0; i < listCount; ++i) {
    // Every list entry must name an existing sample before anything is allocated.
    if (list[i] < 0 || list[i] >= sampleCount) return SK_ERR_INVALID_PARAM;
  }
  // With names, the name table begins with one 4-byte offset per sample, so it needs at least four
  // bytes per sample.
  if (mNames && nameTable / 4 < static_cast<uint32_t>(sampleCount)) return SK_ERR_INTERNAL;
  mSamples = static_cast<SKBankSample*>(SKAlloc(sizeof(SKBankSample) * static_cast<size_t>(subsetCount)));
  if (!mSamples) return SK_ERR_MEMORY;
  // Records are constructed in place because SKAlloc hands back raw memory.
  for (int i = 0; i < subsetCount; ++i) new (&mSamples[i]) SKBankSample();
  mOwnsSamples = true;

  uint32_t at = 0;
  int included = 0;
  uint32_t previousOffset = 0;
  for (int index = 0; index < sampleCount; ++index) {
    bool take = !list;
    // Membership is a linear search, so a list that repeats an index still takes that sample once.
    for (int n = 0; n < listCount && !take; ++n) take = list[n] == index;
    if (headerBlock - at < 8 || at > headerBlock) return SK_ERR_INTERNAL;
    const uint64_t word = U64(mBlock + at);
    at += 8;
    // An offset field of 3, for example, means byte 96 of the data block.
    const uint32_t offset = static_cast<uint32_t>((word >> 7) & 0x7FFFFFF) * 32u;
    // Offsets must stay inside the data block and must not decrease, so the gap between neighbours
    // is a valid length.
    if (offset > dataSize || (index > 0 && offset < previousOffset)) return SK_ERR_INTERNAL;
    // The record kept for the sample just before this one is trimmed to the gap between the two
    // offsets. The final sample keeps the span to the end of the data block.
    if (index > 0 && included > 0 && mSamples[included - 1].index == index - 1)
      mSamples[included - 1].lengthBytes = offset - previousOffset;
    previousOffset = offset;

    SKBankSample sample;
    sample.index = index;
    sample.dataOffset = mDataStart + offset;
    sample.lengthBytes = dataSize - offset;
    sample.lengthPCM = static_cast<uint32_t>(word >> 34);
    sample.format = static_cast<int>(mBankFormat);
    sample.channels = kChannelCounts[(word >> 5) & 3];
    const uint32_t frequencyCode = (word >> 1) & 0xF;
    bool frequencySet = false;
    if (word & 1) {
      // Chunks are walked even for samples that are not taken, since only that walk finds where
      // the next sample word starts.
      SKResult result = ReadChunks(&at, take, &sample, &frequencySet);
      if (result != SK_OK) return result;
    }
    if (!take) continue;
    if (!frequencySet) {
      // A frequency chunk takes precedence. Otherwise the code must index kFrequencies.
      if (frequencyCode > 10) return SK_ERR_INTERNAL;
      sample.frequency = kFrequencies[frequencyCode];
    }
    // When no order chunk set a mask, 4- and 6-channel samples get a fixed default and other
    // counts get none.
    if (!sample.channelMask) sample.channelMask = sample.channels == 4 ? 0x33u : (sample.channels == 6 ? 0x3Fu : 0u);
    sample.adpcmLayout = sample.channels == 2 ? SKImaAdpcm::LAYOUT_STEREO_BLOCK : SKImaAdpcm::LAYOUT_INTERLEAVED;
    // MPEG samples with more than two channels can only be opened as a stream.
    if (sample.format == SK_FORMAT_MPEG && sample.channels > 2 && !(mMode & SK_CREATESTREAM))
      return SK_ERR_TOOMANYCHANNELS;
    if (mNames) {
      // Name offsets are relative to the start of the name table. The size check before the loop
      // keeps this read inside the block.
      const uint32_t nameOffset = U32(mBlock + headerBlock + 4u * static_cast<uint32_t>(index));
      if (nameOffset >= nameTable) return SK_ERR_INTERNAL;
      sample.name = reinterpret_cast<const char*>(mBlock + headerBlock + nameOffset);
      // A name is limited to 256 bytes or to the bytes left in the table, whichever is less. An
      // offset 10 bytes from the end, for example, gives a length of 10.
      sample.nameLength = nameTable - nameOffset < 256 ? nameTable - nameOffset : 256;
    }
    // Stops before writing past the subsetCount records allocated.
    if (included == subsetCount) return SK_ERR_INVALID_PARAM;
    mSamples[included++] = sample;
    if (sample.channels > mChannels) mChannels = sample.channels;
  }
  mNumSubsounds = included;
  // A list that repeats an index keeps fewer samples than its length, so it is refused here.
  return included == subsetCount ? SK_OK : SK_ERR_INVALID_PARAM;
}

// Runs once the sample table exists and settles bank-wide decoding state from mChannels and the
// first sample.
SKResult SKCodecFSB5::FinishFormats() {
  if (!mNumSubsounds) return SK_ERR_FILE_BAD;
  // Every sound of this kit is mixed in software, whatever the hardware bit.
  if (mChannels > mMaxInputChannels) return SK_ERR_TOOMANYCHANNELS;
  const SKBankSample& first = mSamples[0];
  // The accept-format callback is consulted only for flagged banks, and a return above 1 refuses
  // the bank.
  if ((mBankFlags & kFlagAcceptCheck) && mAcceptFormat && mAcceptFormat(mMode, first.format) > 1)
    return SK_ERR_FORMAT;
  if (mBankFormat == SK_FORMAT_IMAADPCM) {
    // Block sizes scale with at least two channels. A 6-channel bank, for example, gets 768
    // decoded bytes per block.
    const uint32_t channels = static_cast<uint32_t>(mChannels > 2 ? mChannels : 2);
    mReadBlockBytes = channels * SKImaAdpcm::kBankBlockBytes;
    mBlockFrames = SKImaAdpcm::kBankBlockFrames;
    mPCMBlockBytes = channels * 128;
    // Keeping samples compressed needs a decoder, and its wave format is taken from the first
    // sample.
    if (mMode & SK_CREATECOMPRESSEDSAMPLE) {
      mKeepCompressed = true;
      mAdpcmDecoder = SKNew<SKAdpcmDecoder>();
      if (!mAdpcmDecoder) return SK_ERR_MEMORY;
      FillWaveFormat(first, &mAdpcmDecoder->waveFormat);
    }
  }
  if (mBankFormat == SK_FORMAT_MPEG) return CreateMpegDecoder(0x82);
  return SK_OK;
}

SKResult SKCodecFSB5::GetWaveFormat(int subsound, SKWaveFormat* format) {
  const SKBankSample* sample = Sample(subsound);
  if (!sample || !format) return SK_ERR_INVALID_PARAM;
  FillWaveFormat(*sample, format);
  // For compressed looping MPEG samples, the loop start is rounded down to a multiple of 576, so
  // 1000 becomes 576.
  if (sample->format == SK_FORMAT_MPEG && (mMode & SK_CREATECOMPRESSEDSAMPLE) && sample->loopStart < sample->loopEnd)
    format->loopStart = sample->loopStart - sample->loopStart % 576;
  return SK_OK;
}

SKResult SKCodecFSB5::SoundCreate(int subsound, SKSound* sound) {
  const SKBankSample* sample = Sample(subsound);
  if (!sample) return SK_ERR_INVALID_PARAM;
  // Outside streaming, mChannels is narrowed to this subsound's count before its sync points are
  // added.
  if (!(mMode & SK_CREATESTREAM)) mChannels = sample->channels;
  return AddSyncPoints(subsound, sound);
}

SKResult SKCodecFSB5::GetSetupChunk(int subsound, void** data, uint32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  // No sample carries a set-up chunk. A valid subsound therefore gets SK_ERR_FORMAT with both
  // outputs cleared, and an invalid one gets SK_ERR_INVALID_PARAM.
  return Sample(subsound) ? SK_ERR_FORMAT : SK_ERR_INVALID_PARAM;
}

SKCodec* CreateFSB5() {
  return SKNew<SKCodecFSB5>();
}

// Registers the codec's name, version word, supported time units and sound type, with CreateFSB5
// as its factory.
const SKCodecDescription kFSB5Description = {"Sound Bank 5 Codec", 0x00010100,
                                             SK_TIMEUNIT_PCM | SK_TIMEUNIT_RAWBYTES, SK_SOUND_TYPE_BANK,
                                             &CreateFSB5};

}  // namespace

const SKCodecDescription* SKCodecFSB5Description() {
  return &kFSB5Description;
}
