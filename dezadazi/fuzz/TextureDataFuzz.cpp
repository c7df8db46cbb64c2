// A libFuzzer target for the texture container readers: any bytes are
// sniffed, measured and decoded, and every decoded level is read whole.

#include "RIRATextureData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  uint32_t width = 0;
  uint32_t height = 0;
  RIRATextureData::GetSize(bytes, size, width, height);
  RIRATextureData::GetStreamSize(bytes, size);
  RIRATextureData data;
  if (!data.Decode(bytes, size)) return 0;
  uint32_t sum = 0;
  for (const RIRATextureDataLevel& level : data.mLevels) {
    const uint8_t* levelBytes = data.GetLevelData(level);
    for (uint32_t i = 0; i < level.mSize; ++i) sum += levelBytes[i];
  }
  data.GetSkippedLevels(sum & 15);
  return 0;
}
