// A libFuzzer target for the shader binary reader: any bytes are read as a
// binary's header, and every stage it lists has its code read.

#include "RIRAShaderBinary.h"
#include "USByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> copy(bytes, bytes + size);
  USByteStream file;
  file.SetBuffer(copy.data(), static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size()));
  RIRAShaderBinary binary;
  std::string error;
  if (!binary.Read(file, error)) return 0;
  std::string code;
  for (const RIRAShaderBinaryStage& stage : binary.mVertexStages) RIRAShaderBinary::ReadStageCode(file, stage, code);
  for (const RIRAShaderBinaryStage& stage : binary.mFragmentStages) RIRAShaderBinary::ReadStageCode(file, stage, code);
  return 0;
}
