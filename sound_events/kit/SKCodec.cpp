/*
 * Supplies fallback answers for codec hooks a format does not override, frame and block sizes for
 * sample formats, and a process-wide codec registry. OpenFile tries each registered codec on the
 * same file: the suggested type first, then the rest in registration order. It keeps the first
 * codec that opens. A format mismatch moves on to the next codec, while any other error ends the
 * search.
 */
#include "SKCodec.h"

#include "SKFile.h"
#include "SKMemory.h"

SKResult SKCodec::GetPosition(uint32_t*, uint32_t) {
  return SK_ERR_INVALID_PARAM;
}

SKResult SKCodec::SoundCreate(int, SKSound*) {
  return SK_OK;
}

SKResult SKCodec::GetHash(uint64_t* hash) {
  // Zeroes the hash before reporting that the codec cannot produce one.
  if (hash) *hash = 0;
  return SK_ERR_UNSUPPORTED;
}

SKResult SKCodec::GetMemoryUsed(SKMemoryTracker*) {
  return SK_OK;
}

SKResult SKCodec::GetSetupChunk(int, void**, uint32_t*) {
  return SK_ERR_FORMAT;
}

uint32_t SKFormatFrameBytes(int format, int channels) {
  switch (format) {
    case SK_FORMAT_PCM8:
      return static_cast<uint32_t>(channels);
    case SK_FORMAT_PCM16:
      return 2u * channels;
    case SK_FORMAT_PCM24:
      return 3u * channels;
    case SK_FORMAT_PCM32:
    case SK_FORMAT_PCMFLOAT:
      return 4u * channels;
    default:
      // Formats without a fixed frame size give 0. PCM24 stereo, for example, gives 3 × 2 = 6.
      return 0;
  }
}

int SKFormatDefaultBlockAlign(int format, int channels) {
  switch (format) {
    case SK_FORMAT_MPEG:
      return 2304 * channels;
    case SK_FORMAT_PCM8:
      return channels;
    case SK_FORMAT_PCM16:
      return 2 * channels;
    case SK_FORMAT_PCM24:
      return 3 * channels;
    case SK_FORMAT_PCM32:
    case SK_FORMAT_PCMFLOAT:
      return 4 * channels;
    case 6:
      return 8 * channels;
    case SK_FORMAT_IMAADPCM:
      return 36 * channels;
    case 8:
    case 9:
      return 16 * channels;
    default:
      // Formats not listed get an alignment of 1.
      return 1;
  }
}

SKCodecRegistry& SKCodecRegistry::Get() {
  // Allocated once and never destroyed, so the registry remains usable even during static
  // destruction.
  static SKCodecRegistry* registry = new SKCodecRegistry;
  return *registry;
}

SKResult SKCodecRegistry::RegisterBuiltIns() {
  std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
  // Registers the built-in codecs only once. Only the last Register result is returned.
  if (mBuiltIns) return SK_OK;
  mBuiltIns = true;
  // WAV first: a bank reader refuses a short file with a load error rather
  // than as a foreign format, which would end the search.
  Register(SKCodecWavDescription());
  Register(SKCodecFSB4Description());
  return Register(SKCodecFSB5Description());
}

SKResult SKCodecRegistry::Register(const SKCodecDescription* description) {
  if (!description || !description->create) return SK_ERR_INVALID_PARAM;
  std::lock_guard<SKCriticalSection> lock(SKGlobalCriticalSection());
  for (int i = 0; i < mCount; ++i) {
    // Registering the same description pointer twice is a no-op that succeeds.
    if (mTable[i] == description) return SK_OK;
  }
  if (mCount == kMaxCodecs) return SK_ERR_MEMORY;
  mTable[mCount++] = description;
  return SK_OK;
}

SKResult SKCodecRegistry::OpenFile(SKFile* file, uint32_t mode, SKCreateSoundInfo* info, int maxInputChannels,
                                   SKFormatAcceptCallback accept, SKCodec** codec, bool headersOnly) {
  *codec = nullptr;
  const int suggested = info ? info->suggestedSoundType : SK_SOUND_TYPE_UNKNOWN;
  int order[kMaxCodecs];
  int count = 0;
  for (int i = 0; i < mCount; ++i) {
    // Builds a try order with each index appearing once. For a table of WAV, FSB4 and FSB5 and a
    // suggestion matching FSB5's type, the order is 2, 0, 1.
    if (suggested != SK_SOUND_TYPE_UNKNOWN && mTable[i]->soundType == suggested) order[count++] = i;
  }
  for (int i = 0; i < mCount; ++i) {
    if (suggested == SK_SOUND_TYPE_UNKNOWN || mTable[i]->soundType != suggested) order[count++] = i;
  }
  for (int n = 0; n < count; ++n) {
    const SKCodecDescription* description = mTable[order[n]];
    SKCodec* candidate = description->create();
    if (!candidate) return SK_ERR_MEMORY;
    candidate->mFile = file;
    candidate->mMaxInputChannels = maxInputChannels;
    candidate->mAcceptFormat = accept;
    candidate->mHeadersOnly = headersOnly;
    // Each candidate starts from the file's beginning with its flags cleared, so an earlier failed
    // probe leaves no state behind.
    file->SetFlags(0);
    file->Seek(0);
    SKResult result = candidate->Open(mode, info);
    if (result == SK_OK) {
      *codec = candidate;
      return SK_OK;
    }
    candidate->Close();
    SKDelete(candidate);
    if (result != SK_ERR_FORMAT) return result;
  }
  return SK_ERR_FORMAT;
}
