// A libFuzzer target for one reader of the kit, a bank layout's or the WAV
// codec's (BANK_MAGIC names its magic): the input, with that magic over its
// first four bytes, is opened by the kit as a sample bank or a stream (whose
// first subsound plays for a block, so that compressed samples pass the
// shared decoders), and every subsound is sought and read. The last input
// byte picks the open: bit 0 compressed samples, 1 no names, 2 stream, 3 an
// inclusion list, 4 software mixing, 5 a key.

#include "SKCodec.h"
#include "SKFile.h"
#include "SKSystem.h"

#include <cstring>
#include <vector>

namespace {

SKSystem* System() {
  static SKSystem* system = [] {
    SKSystem* created = nullptr;
    SKSystemCreate(&created);
    created->setOutput(SK_OUTPUT_NRT);
    created->init(8, SK_INIT_NORMAL, nullptr);
    return created;
  }();
  return system;
}

void ReadEverySubsound(const std::vector<uint8_t>& bank, uint32_t mode, SKCreateSoundInfo info) {
  SKFile* file = nullptr;
  if (SKFile::OpenMemory(bank.data(), static_cast<uint32_t>(bank.size()), &file) != SK_OK) return;
  file->SetKey(info.encryptionKey);
  SKCodec* codec = nullptr;
  if (SKCodecRegistry::Get().OpenFile(file, mode, &info, 8, nullptr, &codec) == SK_OK) {
    static unsigned char buffer[1 << 14];
    for (int i = 0; i < codec->mNumSubsounds && i < 64; ++i) {
      SKWaveFormat wave;
      if (codec->GetWaveFormat(i, &wave) != SK_OK) continue;
      const uint32_t position = wave.lengthPCM ? bank.back() * 7u % wave.lengthPCM : 0;
      uint32_t got = 0;
      if (codec->SetPosition(i, position, SK_TIMEUNIT_PCM) == SK_OK) codec->Read(buffer, sizeof(buffer), &got);
      if (codec->SetPosition(i, position, SK_TIMEUNIT_RAWBYTES) == SK_OK) codec->Read(buffer, 1000, &got);
    }
    uint64_t hash = 0;
    codec->GetHash(&hash);
    codec->Close();
    SKDelete(codec);
  }
  SKFile::Close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  const uint8_t choice = data[size - 1];
  std::vector<uint8_t> bank(data, data + size - 1);
  std::memcpy(bank.data(), BANK_MAGIC, 4);

  uint32_t mode = SK_OPENMEMORY;
  if (choice & 0x1) mode |= SK_CREATECOMPRESSEDSAMPLE;
  if (choice & 0x2) mode |= SK_LOWMEM;
  if (choice & 0x4) mode |= SK_CREATESTREAM;
  if (choice & 0x10) mode |= SK_SOFTWARE;
  const int list[] = {1, 0};
  SKCreateSoundInfo info;
  info.length = static_cast<unsigned int>(bank.size());
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  info.decodeBufferSize = 50;
  if (choice & 0x8) {
    info.inclusionList = list;
    info.inclusionListNum = info.numSubsounds = 2;
  }
  if (choice & 0x20) info.encryptionKey = "fuzz-key";

  SKSound* sound = nullptr;
  if (System()->createSound(reinterpret_cast<const char*>(bank.data()), mode, &info, &sound) == SK_OK) {
    SKSound* first = nullptr;
    SKChannel channel;
    if (sound->getSubSound(0, &first) == SK_OK && first) System()->playSound(SK_CHANNEL_FREE, first, false, &channel);
    System()->update();
    sound->release();
  }
  ReadEverySubsound(bank, mode & ~SK_OPENMEMORY, info);
  return 0;
}
