// bank-dump: prints what a sound bank holds, as the kit's bank readers
// see it: the header, then every sample with its name, format, lengths,
// loop, data offset and sync points.
//
//   bank-dump [--key TEXT] [--no-names] BANK
//
// A bank the readers refuse prints the result code and exits with 1.

#include "SKCodecBank.h"
#include "SKFile.h"
#include "SKMemory.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Any format not named here prints as "other".
const char* FormatName(int format) {
  switch (format) {
    case SK_FORMAT_PCM8:
      return "pcm8";
    case SK_FORMAT_PCM16:
      return "pcm16";
    case SK_FORMAT_PCMFLOAT:
      return "float";
    case SK_FORMAT_IMAADPCM:
      return "ima-adpcm";
    case SK_FORMAT_MPEG:
      return "mpeg";
    default:
      return "other";
  }
}

const char* LoopName(uint32_t mode) {
  // Bidirectional is tested first, so a mode with both loop bits set prints as bidirectional.
  if (mode & SK_LOOP_BIDI) return "bidirectional";
  if (mode & SK_LOOP_NORMAL) return "normal";
  return "off";
}

std::string Hex(const unsigned char* bytes, size_t count) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    // Two lowercase hex digits per byte; pair holds both plus the terminator.
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

void PrintHeader(const SKCodecBank::Description& header) {
  std::printf("layout %s, version 0x%x, %d samples\n", header.magic, header.version, header.sampleCount);
  std::printf("header %u bytes, sample headers %u, names %u, data %u\n", header.headerSize, header.sampleHeaderSize,
              header.nameTableSize, header.dataSize);
  std::printf("flags 0x%x", header.flags);
  if (header.format) std::printf(", format %s", FormatName(header.format));
  unsigned char hash[8];
  // The hash is printed as its eight bytes in memory order.
  std::memcpy(hash, &header.hash, sizeof(hash));
  std::printf(", hash %s, identifier %s\n", Hex(hash, sizeof(hash)).c_str(),
              Hex(header.identifier, sizeof(header.identifier)).c_str());
}

void PrintSample(SKCodecBank* bank, int index) {
  SKWaveFormat wave;
  SKResult result = bank->GetWaveFormat(index, &wave);
  const SKBankSample* sample = bank->Sample(index);
  // A sample whose format cannot be read prints its result code in place of its details.
  if (result != SK_OK) {
    std::printf("sample %d: %s (%d)\n", index, SKResultString(result), result);
    return;
  }
  // Prints both the format the readers report and the format stored in the sample header.
  std::printf("sample %d \"%s\": %s (stored %s), %d channels, %d Hz, %u frames, %u bytes at %u\n", index, wave.name,
              FormatName(wave.format), FormatName(sample->format), wave.channels, wave.frequency, wave.lengthPCM,
              wave.lengthBytes, sample->dataOffset);
  std::printf("  loop points %u-%u, loop mode %s, channel mask 0x%x\n", wave.loopStart, wave.loopEnd,
              LoopName(wave.mode), wave.channelMask);
  for (int point = 0; point < bank->NumSyncPoints(index); ++point) {
    uint32_t offset = 0;
    char name[257];
    bank->GetSyncPoint(index, point, &offset, name, sizeof(name));
    std::printf("  sync %d at frame %u \"%s\"\n", point, offset, name);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: bank-dump [--key TEXT] [--no-names] BANK\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key;
  std::string path;
  uint32_t mode = SK_DEFAULT;
  for (int i = 1; i < argc; ++i) {
    // A --key with no following argument falls through to the usage error.
    if (!std::strcmp(argv[i], "--key") && i + 1 < argc) {
      key = argv[++i];
    } else if (!std::strcmp(argv[i], "--no-names")) {
      // --no-names asks the readers for SK_LOWMEM.
      mode |= SK_LOWMEM;
    } else if (path.empty() && argv[i][0] != '-') {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  SKPrepareGlobals();
  SKFile* file = nullptr;
  SKResult result = SKFile::Open(path.c_str(), nullptr, 0, &file);
  SKCreateSoundInfo info;
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  // An empty key passes nullptr rather than an empty string.
  info.encryptionKey = key.empty() ? nullptr : key.c_str();
  // The key is set on the file only when the file opened.
  if (result == SK_OK) file->SetKey(info.encryptionKey);
  SKCodec* codec = nullptr;
  // Headers only: banks whose data the kit cannot decode still dump.
  if (result == SK_OK) result = SKCodecRegistry::Get().OpenFile(file, mode, &info, 8, nullptr, &codec, true);
  // A file that opens under some other reader is still refused, as a format error.
  if (result == SK_OK && codec->mSoundType != SK_SOUND_TYPE_BANK) result = SK_ERR_FORMAT;
  if (result != SK_OK) {
    std::printf("%s: refused: %s (%d)\n", path.c_str(), SKResultString(result), result);
  } else {
    auto* bank = static_cast<SKCodecBank*>(codec);
    std::printf("%s\n", path.c_str());
    PrintHeader(bank->Describe());
    for (int i = 0; i < codec->mNumSubsounds; ++i) PrintSample(bank, i);
  }
  // Cleanup runs on both paths, since a codec may exist even when the bank was refused.
  if (codec) {
    codec->Close();
    SKDelete(codec);
  }
  if (file) SKFile::Close(file);
  // 0 when the bank was dumped, 1 when it was refused.
  return result == SK_OK ? 0 : 1;
}
