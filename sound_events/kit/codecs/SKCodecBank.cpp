/*
 * Reads the subsounds of a bank file as raw PCM, IMA ADPCM decoded one block at a time, or MPEG
 * through a decoder, widening each subsound to the bank's channel count, or passes the stored
 * bytes through when they are kept compressed. Banks opened with the same key share one parsed
 * header block, and often the sample table, through a global list of reference-counted
 * SKBankShared records guarded by the global critical section. The first opener gets created=true,
 * parses, and must reach Finish through FinishOpen and PublishShared; later openers wait in
 * Acquire until filling clears. SetPosition picks the subsound and offset that Read then consumes,
 * and Close drops the bank's reference.
 */
#include "SKCodecBank.h"

#include "SKFile.h"
#include "SKMemory.h"
#include "SKMpegDecoder.h"
#include "SKSound.h"

#include <cstring>

namespace {

// Head of a singly linked list of shared records; each access shown here holds the global critical
// section.
SKBankShared* sSharedList = nullptr;

// Walks pointers to links, so removing the head needs no special case; a record already unlinked
// (by a failed Finish) is left untouched. The caller holds the lock.
void Unlink(SKBankShared* record) {
  for (SKBankShared** link = &sSharedList; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      return;
    }
  }
}

void Free(SKBankShared* record) {
  SKFree(record->block);
  SKFree(record->samples);
  SKDelete(record);
}

// Little-endian 32-bit read; the top byte is widened to uint32_t before shifting so it cannot
// reach the sign bit of an int.
uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

SKResult SKBankShared::Acquire(const unsigned char* key, uint32_t keyLength, SKBankShared** record, bool* created) {
  *record = nullptr;
  *created = false;
  // A key longer than the record's key buffer is refused before any lookup.
  if (keyLength > sizeof(SKBankShared::key)) return SK_ERR_INVALID_PARAM;
  SKBankShared* found = nullptr;
  {
    std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
    for (SKBankShared* r = sSharedList; r; r = r->next) {
      if (r->keyLength == keyLength && std::memcmp(r->key, key, keyLength) == 0) {
        found = r;
        ++found->references;
        break;
      }
    }
    // No match: a new record is linked at the head, and the caller, as filler, must parse the bank
    // and call Finish.
    if (!found) {
      SKBankShared* fresh = SKNew<SKBankShared>();
      if (!fresh) return SK_ERR_MEMORY;
      std::memcpy(fresh->key, key, keyLength);
      fresh->keyLength = keyLength;
      fresh->next = sSharedList;
      sSharedList = fresh;
      *record = fresh;
      *created = true;
      return SK_OK;
    }
  }
  while (found->filling.load()) SKSleep(5);
  bool valid;
  {
    std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
    valid = found->valid;
  }
  // The filler failed: this reference is dropped and the call still succeeds, with a null record
  // and created false, so the caller parses on its own without sharing.
  if (!valid) {
    Release(found);
    return SK_OK;
  }
  *record = found;
  return SK_OK;
}

// A failed record is unlinked so later opens with the same key make a fresh record instead of
// joining it. filling is cleared last, under the lock, so waiters read the final valid flag.
void SKBankShared::Finish(SKBankShared* record, bool success) {
  std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
  record->valid = success;
  if (!success) Unlink(record);
  record->filling.store(false);
}

void SKBankShared::Release(SKBankShared* record) {
  if (!record) return;
  std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
  // Only the last reference unlinks and frees; after a failed Finish the Unlink finds nothing.
  if (--record->references > 0) return;
  Unlink(record);
  Free(record);
}

int SKBankShared::CountForTests() {
  std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
  int count = 0;
  for (SKBankShared* r = sSharedList; r; r = r->next) ++count;
  return count;
}

SKCodecBank::~SKCodecBank() {
  Close();
}

// A shared block belongs to the record and is only released; an unshared one is freed here.
// Samples are freed only while this bank owns them, since PublishShared may hand them to the
// record. Pointers are reset so the destructor's second call does not free them again.
SKResult SKCodecBank::Close() {
  if (mShared) {
    SKBankShared::Release(mShared);
    mShared = nullptr;
  } else {
    SKFree(mBlock);
  }
  mBlock = nullptr;
  if (mOwnsSamples) SKFree(mSamples);
  mSamples = nullptr;
  SKFree(mReadBuffer);
  SKFree(mPCM);
  mReadBuffer = nullptr;
  mPCM = nullptr;
  SKDelete(mAdpcmDecoder);
  mAdpcmDecoder = nullptr;
  SKDelete(mMpegDecoder);
  mMpegDecoder = nullptr;
  return SK_OK;
}

const SKBankSample* SKCodecBank::Sample(int subsound) const {
  // Out-of-range subsounds, negative ones included, give null.
  return subsound >= 0 && subsound < mNumSubsounds ? &mSamples[subsound] : nullptr;
}

// MPEG stays compressed only for compressed-sample opens that are not streams; ADPCM only when
// mKeepCompressed is set; every other format is read as stored.
bool SKCodecBank::KeepsCompressed(const SKBankSample& sample) const {
  if (sample.format == SK_FORMAT_MPEG) return (mMode & SK_CREATECOMPRESSEDSAMPLE) && !(mMode & SK_CREATESTREAM);
  return mKeepCompressed && sample.format == SK_FORMAT_IMAADPCM;
}

SKResult SKCodecBank::CreateMpegDecoder(uint32_t flags) {
  // Header-only opens read no audio, so they need no decoder.
  if (mHeadersOnly) return SK_OK;
  // Blocks are sized for at least two channels, so a mono bank gets a stereo-sized read block.
  const int channels = mChannels > 2 ? mChannels : 2;
  mReadBlockBytes = static_cast<uint32_t>(channels) * SKMpegDecoder::kBlockBytesPerChannel;
  mBlockFrames = SKMpegDecoder::kBlockFrames;
  mPCMBlockBytes = mReadBlockBytes;
  mMpegDecoder = SKMpegDecoder::Create(mChannels, flags);
  return mMpegDecoder ? SK_OK : SK_ERR_MEMORY;
}

// Expands interleaved frames in place from channels to widest. Frames and channels run backwards,
// so each target, never before its source, is written only after that source is read. Mono copies
// its sample into every channel; other counts zero the extra ones. Example: stereo into 4 channels
// moves frame 1's samples from slots 2,3 to 4,5 and zeroes 6,7. The buffer must hold frames x
// widest x size bytes.
void SKCodecBank::Widen(unsigned char* out, uint32_t frames, uint32_t size, int channels, int widest) {
  if (channels >= widest) return;
  for (uint32_t f = frames; f-- > 0;) {
    for (int c = widest - 1; c >= 0; --c) {
      unsigned char* target = out + (static_cast<size_t>(f) * widest + c) * size;
      if (channels == 1)
        std::memmove(target, out + static_cast<size_t>(f) * size, size);
      else if (c < channels)
        std::memmove(target, out + (static_cast<size_t>(f) * channels + c) * size, size);
      else
        std::memset(target, 0, size);
    }
  }
}

void SKCodecBank::FillWaveFormat(const SKBankSample& sample, SKWaveFormat* format) const {
  *format = SKWaveFormat();
  if (sample.name) {
    uint32_t length = 0;
    while (length < sample.nameLength && length < sizeof(format->name) - 1 && sample.name[length]) ++length;
    std::memcpy(format->name, sample.name, length);
  }
  const bool compressed = KeepsCompressed(sample);
  format->mode = SK_SOFTWARE | sample.loopMode | (compressed ? uint32_t(SK_CREATECOMPRESSEDSAMPLE) : 0u);
  switch (sample.format) {
    case SK_FORMAT_IMAADPCM:
      // Decoded ADPCM is reported as PCM16.
      format->format = compressed ? SK_FORMAT_IMAADPCM : SK_FORMAT_PCM16;
      break;
    case SK_FORMAT_MPEG:
      if ((mMode & SK_CREATECOMPRESSEDSAMPLE) && !(mMode & SK_CREATESTREAM)) {
        format->format = SK_FORMAT_MPEG;
        format->mode |= SK_CREATECOMPRESSEDSAMPLE;
      } else {
        format->format = SK_FORMAT_PCM16;
      }
      break;
    default:
      format->format = sample.format;
      break;
  }
  format->channels = sample.channels;
  format->frequency = sample.frequency;
  format->lengthBytes = sample.lengthBytes;
  format->lengthPCM = FramesStored(sample);
  format->loopStart = sample.loopStart;
  format->loopEnd = sample.loopEnd;
  // Loop points with start not before end become the whole sound: 1000 frames give 0..999.
  if (format->loopStart >= format->loopEnd) {
    format->loopStart = 0;
    format->loopEnd = format->lengthPCM ? format->lengthPCM - 1 : 0;
  }
  format->blockAlign = SKFormatDefaultBlockAlign(format->format, sample.channels);
  format->channelMask = sample.channelMask;
  format->adpcmLayout = sample.adpcmLayout;
}

uint32_t SKCodecBank::FramesStored(const SKBankSample& sample) {
  // A header may claim more frames than its data holds; nothing past the
  // data is read, so the sound is no longer than its data.
  const uint64_t channels = static_cast<uint64_t>(sample.channels > 0 ? sample.channels : 1);
  uint64_t frames;
  // ADPCM counts whole blocks only; other formats divide by their frame size, for example 4000
  // bytes of stereo PCM16 hold 1000 frames, so a header claiming 1200 gives 1000. Formats without
  // a frame size keep the header's count.
  if (sample.format == SK_FORMAT_IMAADPCM)
    frames = sample.lengthBytes / (channels * SKImaAdpcm::kBankBlockBytes) * SKImaAdpcm::kBankBlockFrames;
  else if (const uint32_t bytes = SKFormatFrameBytes(sample.format, 1))
    frames = sample.lengthBytes / (channels * bytes);
  else
    return sample.lengthPCM;
  return sample.lengthPCM < frames ? sample.lengthPCM : static_cast<uint32_t>(frames);
}

int SKCodecBank::NumSyncPoints(int subsound) const {
  const SKBankSample* sample = Sample(subsound);
  return sample && sample->sync ? static_cast<int>(sample->syncCount) : 0;
}

SKResult SKCodecBank::GetSyncPoint(int subsound, int index, uint32_t* offset, char* name, int nameLength) {
  const SKBankSample* sample = Sample(subsound);
  if (!sample || !sample->sync || index < 0 || static_cast<uint32_t>(index) >= sample->syncCount)
    return SK_ERR_INVALID_PARAM;
  // Entries are a 4-byte little-endian offset, followed by a 256-byte name when the bank names its
  // points, so the stride is 4 or 260.
  const unsigned char* point = sample->sync + static_cast<size_t>(index) * (sample->syncNamed ? 260 : 4);
  if (offset) *offset = U32(point);
  if (name && nameLength > 0) {
    // Unnamed points answer an empty name; named ones are cut at 256 characters or the buffer size
    // less one, then terminated.
    name[0] = '\0';
    if (sample->syncNamed) {
      int length = 0;
      while (length < 256 && length < nameLength - 1 && point[4 + length]) ++length;
      std::memcpy(name, point + 4, static_cast<size_t>(length));
      name[length] = '\0';
    }
  }
  return SK_OK;
}

SKResult SKCodecBank::AddSyncPoints(int subsound, SKSound* sound) {
  const SKBankSample* sample = Sample(subsound);
  const int count = NumSyncPoints(subsound);
  // Each point is added in PCM frames; the first failure stops the loop, and the points are sorted
  // only once all are added.
  for (int i = 0; i < count; ++i) {
    uint32_t offset = 0;
    char name[257];
    GetSyncPoint(subsound, i, &offset, name, sizeof(name));
    SKResult result = sound->addSyncPoint(offset, SK_TIMEUNIT_PCM, sample->syncNamed ? name : nullptr, nullptr,
                                          subsound);
    if (result != SK_OK) return result;
  }
  return count ? sound->sortSyncPoints() : SK_OK;
}

SKResult SKCodecBank::FinishOpen(SKResult result, bool filler, bool listed, uint32_t blockSize,
                                 SKCreateSoundInfo* info) {
  // The filler publishes before anything else, even on failure, so openers waiting in Acquire are
  // released.
  if (filler) PublishShared(result == SK_OK, listed, blockSize);
  if (result != SK_OK) return result;
  if (!mKeepCompressed) {
    result = PrepareReads();
    if (result != SK_OK) return result;
  }
  if (listed) {
    info->inclusionList = nullptr;
    info->inclusionListNum = 0;
  }
  const bool compressed = mKeepCompressed || (mMpegDecoder && (mMode & SK_CREATECOMPRESSEDSAMPLE));
  // Compressed data of more than two channels is refused after parsing.
  if (compressed && mChannels > 2) return SK_ERR_TOOMANYCHANNELS;
  return SK_OK;
}

void SKCodecBank::PublishShared(bool parsed, bool listed, uint32_t blockSize) {
  // On success the record takes the header block, and the sample table only when no inclusion list
  // shaped it; the bank then stops owning that table.
  if (parsed) {
    mShared->block = mBlock;
    mShared->blockSize = blockSize;
    if (!listed) {
      mShared->samples = mSamples;
      mShared->sampleCount = mNumSubsounds;
      mOwnsSamples = false;
    }
  }
  SKBankShared::Finish(mShared, parsed);
  // After a failed Finish the record is unlinked; this bank drops its reference and no longer
  // points to it.
  if (!parsed) {
    SKBankShared::Release(mShared);
    mShared = nullptr;
  }
}

SKResult SKCodecBank::PrepareReads() {
  // Scratch space is one ADPCM block and one decoded block of 16-bit samples per channel, for at
  // least two channels.
  const int widest = mChannels > 2 ? mChannels : 2;
  mReadBuffer = static_cast<unsigned char*>(SKAlloc(static_cast<size_t>(widest) * SKImaAdpcm::kBankBlockBytes));
  mPCM = static_cast<int16_t*>(SKAlloc(sizeof(int16_t) * SKImaAdpcm::kBankBlockFrames * widest));
  return mReadBuffer && mPCM ? SK_OK : SK_ERR_MEMORY;
}

// Byte offset of a frame in the stored format; block formats round up to whole blocks, e.g. 100
// frames of stereo IMA ADPCM are 2 blocks of 36 bytes per channel, 144 bytes. Unknown formats
// answer UINT32_MAX as a marker, so real results are clamped to one below it.
uint32_t SKCodecBank::SeekBytes(int format, uint32_t frames, int channels) {
  const uint64_t c = static_cast<uint64_t>(channels);
  uint64_t bytes;
  switch (format) {
    case SK_FORMAT_PCM8:
    case SK_FORMAT_PCM16:
    case SK_FORMAT_PCM24:
    case SK_FORMAT_PCM32:
    case SK_FORMAT_PCMFLOAT:
      bytes = static_cast<uint64_t>(SKFormatFrameBytes(format, 1)) * frames * c;
      break;
    case 6:
      bytes = (static_cast<uint64_t>(frames) + 13) / 14 * 8 * c;
      break;
    case SK_FORMAT_IMAADPCM:
      bytes = (static_cast<uint64_t>(frames) + 63) / 64 * 36 * c;
      break;
    case 8:
    case 9:
      bytes = (static_cast<uint64_t>(frames) + 27) / 28 * 16 * c;
      break;
    case 10:
    case 11:
    case 12:
    case 15:
      bytes = frames;
      break;
    case SK_FORMAT_NONE:
      bytes = 0;
      break;
    default:
      return UINT32_MAX;
  }
  return bytes > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(bytes);
}

SKResult SKCodecBank::SetPosition(int subsound, uint32_t position, uint32_t unit) {
  // Selecting a subsound drops buffered PCM and the decoder's state.
  if (subsound < 0 || subsound >= mNumSubsounds) return SK_ERR_INVALID_POSITION;
  mCurrent = subsound;
  mPCMFill = mPCMOffset = 0;
  const SKBankSample& sample = mSamples[subsound];
  if (mMpegDecoder) mMpegDecoder->Reset();
  // Raw bytes are counted from the start of the subsound's data.
  if (unit == SK_TIMEUNIT_RAWBYTES) return mFile->Seek(sample.dataOffset + position);
  uint32_t frames = position;
  // Milliseconds become frames through the sample rate: 1500 ms at 44100 Hz is 66150 frames.
  if (unit == SK_TIMEUNIT_MS) frames = static_cast<uint32_t>(uint64_t(position) * sample.frequency / 1000);
  if (unit == SK_TIMEUNIT_PCMBYTES) {
    // PCM bytes use the decoded width, 2 bytes except for PCM8 and float, times the bank's
    // channels: 4000 bytes of stereo 16-bit give 1000 frames.
    int bytes = sample.format == SK_FORMAT_PCM8 || sample.format == SK_FORMAT_PCMFLOAT
                    ? static_cast<int>(SKFormatFrameBytes(sample.format, 1))
                    : 2;
    frames = position / static_cast<uint32_t>(bytes * (mChannels > 0 ? mChannels : 1));
  }
  if (sample.format == SK_FORMAT_MPEG && !KeepsCompressed(sample)) {
    if (!mMpegDecoder) return SK_ERR_FORMAT;
    return mMpegDecoder->Seek(mFile, sample.dataOffset, sample.lengthBytes, sample.channels, sample.frequency, frames);
  }
  // Decoded ADPCM seeks to the start of the block holding the frame, decodes that block and skips
  // into its widened PCM; a short final block counts as the end, not as an error.
  if (sample.format == SK_FORMAT_IMAADPCM && !mKeepCompressed) {
    uint32_t block = frames / SKImaAdpcm::kBankBlockFrames;
    SKResult result = mFile->Seek(sample.dataOffset + block * static_cast<uint32_t>(sample.channels) *
                                                          SKImaAdpcm::kBankBlockBytes);
    if (result != SK_OK) return result;
    if (frames % SKImaAdpcm::kBankBlockFrames == 0) return SK_OK;
    result = DecodeNextBlock();
    if (result != SK_OK) return result == SK_ERR_FILE_EOF ? SK_OK : result;
    mPCMOffset = (frames % SKImaAdpcm::kBankBlockFrames) * 2u * mChannels;
    return SK_OK;
  }
  const int reported = KeepsCompressed(sample) ? SK_FORMAT_IMAADPCM : sample.format;
  const uint32_t bytes = SeekBytes(reported, frames, sample.channels);
  // A format SeekBytes does not know answers SK_ERR_FORMAT.
  if (bytes == UINT32_MAX) return SK_ERR_FORMAT;
  return mFile->Seek(sample.dataOffset + bytes);
}

SKResult SKCodecBank::Read(void* buffer, uint32_t bytes, uint32_t* bytesRead) {
  *bytesRead = 0;
  // With no samples or the current subsound past the last, reading answers end of file.
  if (!mSamples || mCurrent >= mNumSubsounds) return SK_ERR_FILE_EOF;
  const SKBankSample& sample = mSamples[mCurrent];
  auto* out = static_cast<unsigned char*>(buffer);
  if (KeepsCompressed(sample)) {
    // Kept-compressed data is passed through as stored; a short read with some bytes counts as
    // success.
    SKResult result = mFile->Read(out, bytes, bytesRead);
    return result == SK_ERR_FILE_EOF && *bytesRead ? SK_OK : result;
  }
  if (sample.format == SK_FORMAT_MPEG) return ReadMpeg(out, bytes, bytesRead);
  if (sample.format == SK_FORMAT_IMAADPCM) return ReadAdpcm(out, bytes, bytesRead);
  return ReadPCM(out, bytes, bytesRead);
}

// Asks the decoder for as many frames as still fit once widened, then widens in place. Example: a
// 4096-byte buffer for mono in a 2-channel bank is 1024 frames, so 2048 bytes are decoded. End of
// file is reported only when no frame came back.
SKResult SKCodecBank::ReadMpeg(unsigned char* out, uint32_t bytes, uint32_t* bytesRead) {
  if (!mMpegDecoder) return SK_ERR_FORMAT;
  const SKBankSample& sample = mSamples[mCurrent];
  const int channels = sample.channels;
  const int widest = mChannels > channels ? mChannels : channels;
  const uint32_t frames = bytes / (2u * widest);
  uint32_t got = 0;
  SKResult result = mMpegDecoder->Read(out, frames * 2u * channels, &got);
  if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
  const uint32_t gotFrames = got / (2u * channels);
  Widen(out, gotFrames, 2, channels, widest);
  *bytesRead = gotFrames * 2u * widest;
  return gotFrames ? SK_OK : SK_ERR_FILE_EOF;
}

// Reads the sample's own channels, makes 8-bit data signed by subtracting 128, byte-swaps each
// sample of big-endian banks, then widens.
SKResult SKCodecBank::ReadPCM(unsigned char* out, uint32_t bytes, uint32_t* bytesRead) {
  const SKBankSample& sample = mSamples[mCurrent];
  const uint32_t size = SKFormatFrameBytes(sample.format, 1);
  const int channels = sample.channels;
  const int widest = mChannels > channels ? mChannels : channels;
  const uint32_t frames = bytes / (size * widest);
  uint32_t got = 0;
  SKResult result = mFile->Read(out, frames * size * channels, &got);
  if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
  const uint32_t gotFrames = got / (size * channels);
  const uint32_t samples = gotFrames * channels;
  if (sample.format == SK_FORMAT_PCM8) {
    for (uint32_t i = 0; i < samples; ++i) out[i] = static_cast<unsigned char>(out[i] - 128);
  } else if (mBigEndian && size > 1) {
    for (uint32_t i = 0; i < samples; ++i) {
      unsigned char* s = out + i * size;
      for (uint32_t a = 0, b = size - 1; a < b; ++a, --b) {
        unsigned char t = s[a];
        s[a] = s[b];
        s[b] = t;
      }
    }
  }
  Widen(out, gotFrames, size, channels, widest);
  *bytesRead = gotFrames * size * widest;
  return !gotFrames && result == SK_ERR_FILE_EOF ? SK_ERR_FILE_EOF : SK_OK;
}

// Reads one block per channel and decodes it into mPCM at the wider stride; mPCMFill is in bytes
// of that widened PCM.
SKResult SKCodecBank::DecodeNextBlock() {
  const SKBankSample& sample = mSamples[mCurrent];
  const int channels = sample.channels;
  const int widest = mChannels > channels ? mChannels : channels;
  // The stack buffer below holds at most 8 channels.
  if (channels > 8) return SK_ERR_FORMAT;
  const uint32_t blockBytes = static_cast<uint32_t>(channels) * SKImaAdpcm::kBankBlockBytes;
  uint32_t got = 0;
  SKResult result = mFile->Read(mReadBuffer, blockBytes, &got);
  if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
  // A block shorter than a full one is treated as the end of the data.
  if (got < blockBytes) return SK_ERR_FILE_EOF;
  int16_t decoded[SKImaAdpcm::kBankBlockFrames * 8];
  SKImaAdpcm::DecodeBankBlock(mReadBuffer, channels, sample.adpcmLayout, decoded);
  for (int f = 0; f < SKImaAdpcm::kBankBlockFrames; ++f) {
    for (int c = 0; c < widest; ++c) {
      int16_t value = channels == 1 ? decoded[f] : (c < channels ? decoded[f * channels + c] : 0);
      mPCM[f * widest + c] = value;
    }
  }
  mPCMFill = static_cast<uint32_t>(SKImaAdpcm::kBankBlockFrames) * 2u * widest;
  mPCMOffset = 0;
  return SK_OK;
}

// Adds to *bytesRead, which Read has already zeroed. A decode failure after some bytes returns
// success with the partial count, so the error appears on the next call.
SKResult SKCodecBank::ReadAdpcm(unsigned char* out, uint32_t bytes, uint32_t* bytesRead) {
  while (*bytesRead < bytes) {
    if (mPCMOffset >= mPCMFill) {
      SKResult result = DecodeNextBlock();
      if (result != SK_OK) return *bytesRead ? SK_OK : result;
    }
    uint32_t take = mPCMFill - mPCMOffset;
    if (take > bytes - *bytesRead) take = bytes - *bytesRead;
    std::memcpy(out + *bytesRead, reinterpret_cast<unsigned char*>(mPCM) + mPCMOffset, take);
    mPCMOffset += take;
    *bytesRead += take;
  }
  return SK_OK;
}

// Drops buffered PCM and decoder state; the file position is unchanged.
SKResult SKCodecBank::Reset() {
  mPCMFill = mPCMOffset = 0;
  if (mMpegDecoder) mMpegDecoder->Reset();
  return SK_OK;
}

SKResult SKCodecBank::CanPoint() {
  // Data that passes through a decoder cannot be played from the caller's memory.
  return mAdpcmDecoder || mMpegDecoder ? SK_ERR_MEMORY_CANTPOINT : SK_OK;
}

SKResult SKCodecBank::GetHash(uint64_t* hash) {
  if (!hash) return SK_ERR_INVALID_PARAM;
  *hash = mDescription.hash;
  return SK_OK;
}

// An estimate: sample table, header and name sizes, 164 bytes of scratch per channel for at least
// two channels, the decoders, and 88 bytes for a shared record. A null tracker succeeds without
// counting.
SKResult SKCodecBank::GetMemoryUsed(SKMemoryTracker* tracker) {
  if (!tracker) return SK_OK;
  size_t bytes = sizeof(SKBankSample) * static_cast<size_t>(mNumSubsounds) + mDescription.sampleHeaderSize +
                 mDescription.nameTableSize;
  if (mReadBuffer) bytes += static_cast<size_t>(mChannels > 2 ? mChannels : 2) * (36 + 128);
  if (mAdpcmDecoder) bytes += sizeof(SKAdpcmDecoder);
  if (mMpegDecoder) bytes += mMpegDecoder->MemoryUsed();
  if (mShared) bytes += 88;
  tracker->Add(SK_MEMBITS_CODEC, bytes);
  return SK_OK;
}
