#ifndef RIRASHADERBINARY_H
#define RIRASHADERBINARY_H

#include "RIRAPermutations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class USStream;

// Where one stage's deflated GLSL lies in the file.
struct RIRAShaderBinaryStage {
  uint32_t mHash = 0;
  uint32_t mOffset = 0;
  uint32_t mSize = 0;
};

struct RIRAShaderBinaryUniform {
  std::string mName;
  uint32_t mType = 0;
  // The initial value, when the file gives one: as many floats as the type has.
  std::vector<float> mValue;
};

struct RIRAShaderBinaryProgram {
  uint32_t mVertexStage = 0;
  uint32_t mFragmentStage = 0;
  std::vector<uint32_t> mState;
};

// The header of a compressed shader binary ("SHD "): attribute names,
// uniforms, the stage tables and, for a permutation shader, its features and
// programs. Everything is checked as it is read: a file that is cut short,
// mis-tagged or inconsistent is refused whole, and nothing it says can stop
// the program. A stage's code is read only when the stage is compiled.
class RIRAShaderBinary {
 public:
  static constexpr uint32_t MAX_NAME_LENGTH = 127;

  // False, with the reason, for a file that is no sound shader binary.
  bool Read(USStream& file, std::string& error);
  // The GLSL text of a stage; false when it is not there in full.
  static bool ReadStageCode(USStream& file, const RIRAShaderBinaryStage& stage, std::string& code);

  bool IsPermutation() const { return mProgramCount >= 2; }

  std::vector<std::string> mAttributes;
  std::vector<RIRAShaderBinaryUniform> mUniforms;
  // Sorted by hash; with a single program, one entry each.
  std::vector<RIRAShaderBinaryStage> mVertexStages;
  std::vector<RIRAShaderBinaryStage> mFragmentStages;
  uint32_t mProgramCount = 0;
  std::unique_ptr<RIRAPermutations> mPermutations;
  // Stage numbers count the vertex stages first, then the fragment stages.
  std::vector<RIRAShaderBinaryProgram> mPrograms;

 private:
  bool ReadHeaderBlock(USStream& block, uint32_t codeStart, uint32_t fileLength, std::string& error);
  bool ReadPrograms(USStream& block, std::string& error);
};

#endif
