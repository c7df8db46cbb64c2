/*
 * Parses a shader binary: a twelve-byte prelude of tag, inflated header size and stored header
 * size, then the deflated header, then the deflated code of each stage. Read inflates the header
 * into memory, and ReadHeaderBlock walks it in order: attribute names, uniforms with optional
 * initial values, the vertex and fragment stage tables and, when there are two or more programs,
 * the permutation features and programs. Stage offsets are made absolute against the end of the
 * stored header, so ReadStageCode can later seek straight to one stage.
 * RIRAShader::LoadShaderBinary copies a fully checked result into the shader, and ReadBinaryCode
 * fetches stage text on demand through a stream that AffirmBinaryFile opens and UpdateBinaryFile
 * closes after an idle spell.
 */
#include "RIRAShaderBinary.h"

#include "RIRALogMessages.h"
#include "RIRAShader.h"
#include "RIRAShaderUniform.h"
#include "RIRATextureData.h"
#include "USByteStream.h"
#include "USFileStream.h"
#include "USMatrix4x4.h"
#include "USStream.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr uint32_t kTag = 0x20444853;  // "SHD "
// Bytes before the stored header: the tag, the inflated size and the stored size, four bytes each,
// as Read takes them.
constexpr uint32_t kPrelude = 12;
// Deflate makes at most about 1032 bytes of each byte it reads.
constexpr uint64_t kMaxInflateRatio = 1032;

// Reads exactly the bytes asked for, or fails.
class Reader {
 public:
  explicit Reader(USStream& stream) : mStream(stream) {}

  // Succeeds only when the stream hands back every byte asked for; the other readers build on
  // this, so a short field never counts as read.
  bool Bytes(void* out, uint32_t size) { return mStream.ReadBytes(out, size) == size; }
  bool U8(uint32_t& value) {
    uint8_t byte = 0;
    if (!Bytes(&byte, 1)) return false;
    value = byte;
    return true;
  }
  bool U16(uint32_t& value) {
    uint8_t bytes[2];
    if (!Bytes(bytes, 2)) return false;
    // The byte order is whatever RIRATextureSizes::ReadU16 decodes, and U32 below uses ReadU32 the
    // same way.
    value = RIRATextureSizes::ReadU16(bytes);
    return true;
  }
  bool U32(uint32_t& value) {
    uint8_t bytes[4];
    if (!Bytes(bytes, 4)) return false;
    value = RIRATextureSizes::ReadU32(bytes);
    return true;
  }
  bool Float(float& value) {
    uint32_t bits = 0;
    if (!U32(bits)) return false;
    static_assert(sizeof(float) == sizeof(uint32_t), "32-bit floats");
    // memcpy moves the raw bits into the float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof(value));
    return true;
  }
  // Names longer than the limit keep their first characters; the reader
  // stays in step with the fields after them.
  bool String(std::string& text) {
    uint32_t length = 0;
    // The length is checked against the bytes left before the resize, so a bogus length fails
    // instead of allocating a huge string.
    if (!U16(length) || length > Remaining()) return false;
    text.resize(length);
    if (length && !Bytes(&text[0], length)) return false;
    // Truncation comes after the full read, so the cursor still ends past the whole name.
    if (text.size() > RIRAShaderBinary::MAX_NAME_LENGTH) text.resize(RIRAShaderBinary::MAX_NAME_LENGTH);
    return true;
  }
  // Unsigned difference between the stream's end and its cursor; the bound String and ReadPrograms
  // check counts against.
  uint32_t Remaining() { return mStream.GetLength() - mStream.GetCursor(); }

 private:
  USStream& mStream;
};

// Floats of an initial value by uniform type; 0 for types that take none.
uint32_t ValueFloats(uint32_t type) {
  // Colour types take four floats like a vec4; any type not listed, such as a sampler, gets 0, and
  // ReadHeaderBlock refuses a value given to it.
  switch (type) {
    case RIRAShaderUniform::UNIFORM_COLOR:
    case RIRAShaderUniform::UNIFORM_PEN_COLOR:
    case RIRAShaderUniform::UNIFORM_VEC4: return 4;
    case RIRAShaderUniform::UNIFORM_FLOAT: return 1;
    case RIRAShaderUniform::UNIFORM_VEC2: return 2;
    case RIRAShaderUniform::UNIFORM_VEC3: return 3;
    case RIRAShaderUniform::UNIFORM_MATRIX: return 16;
    default: return 0;
  }
}

// Offsets count from the code area; each stage must lie inside the file
// and could inflate to its size.
bool ReadStageTable(Reader& reader, uint32_t count, uint32_t codeStart, uint32_t fileLength,
                    std::vector<RIRAShaderBinaryStage>& stages) {
  for (uint32_t i = 0; i < count; ++i) {
    RIRAShaderBinaryStage stage;
    uint32_t offset = 0;
    if (!reader.U32(stage.mHash) || !reader.U32(offset) || !reader.U32(stage.mSize)) return false;
    // Summed in 64 bits so a large offset cannot wrap round to a position inside the file.
    uint64_t absolute = static_cast<uint64_t>(codeStart) + offset;
    // With a code area starting at 112 in a 1000-byte file and offset 0, the stage may claim at
    // most 888 * 1032 + 64 inflated bytes; an offset at or past the end fails.
    if (absolute >= fileLength || stage.mSize > (fileLength - absolute) * kMaxInflateRatio + 64) return false;
    stage.mOffset = static_cast<uint32_t>(absolute);
    stages.push_back(stage);
  }
  return true;
}

// Hashes must rise strictly, so an equal pair counts as a duplicate; FindStage's binary search
// depends on this order.
bool SortedAndUnique(const std::vector<RIRAShaderBinaryStage>& stages) {
  for (size_t i = 1; i < stages.size(); ++i) {
    if (stages[i - 1].mHash >= stages[i].mHash) return false;
  }
  return true;
}

int32_t FindStage(const std::vector<RIRAShaderBinaryStage>& stages, uint32_t hash) {
  // lower_bound finds the first stage whose hash is not below the one sought; the match test then
  // rejects a nearby but different hash.
  auto found = std::lower_bound(stages.begin(), stages.end(), hash,
                                [](const RIRAShaderBinaryStage& stage, uint32_t value) { return stage.mHash < value; });
  return found != stages.end() && found->mHash == hash ? static_cast<int32_t>(found - stages.begin()) : -1;
}

// Stores the reason and returns false, so each refusal is a single return statement.
bool Refuse(std::string& error, const char* reason) {
  error = reason;
  return false;
}

}  // namespace

// Reads and checks the prelude and header only; stage code stays in the file until ReadStageCode
// is called.
bool RIRAShaderBinary::Read(USStream& file, std::string& error) {
  Reader reader(file);
  uint32_t tag = 0, inflatedSize = 0, storedSize = 0;
  if (!reader.U32(tag) || tag != kTag) return Refuse(error, "not a shader binary");
  if (!reader.U32(inflatedSize) || !reader.U32(storedSize)) return Refuse(error, "shader binary cut short");
  uint32_t fileLength = file.GetLength();
  // The stored size is checked against the bytes left before either buffer is allocated.
  if (storedSize > reader.Remaining()) return Refuse(error, "shader binary cut short");
  // A 10-byte stored header may claim at most 10 * 1032 + 64 = 10384 inflated bytes; the product
  // is formed in 64 bits.
  if (inflatedSize > storedSize * kMaxInflateRatio + 64) return Refuse(error, "shader binary header does not inflate");
  std::vector<uint8_t> stored(storedSize);
  std::vector<uint8_t> header(inflatedSize);
  // An empty stored header skips the read, and InflateExactly must still fill exactly inflatedSize
  // bytes.
  if ((storedSize && !reader.Bytes(stored.data(), storedSize)) ||
      !RIRATextureSizes::InflateExactly(stored.data(), storedSize, header.data(), inflatedSize)) {
    return Refuse(error, "shader binary header does not inflate to its size");
  }
  USByteStream block;
  // The inflated header is parsed from memory, so its fields are bounded by its own length rather
  // than the file's.
  block.SetBuffer(header.data(), inflatedSize, inflatedSize);
  // The code area begins right after the prelude and the stored header.
  return ReadHeaderBlock(block, kPrelude + storedSize, fileLength, error);
}

bool RIRAShaderBinary::ReadHeaderBlock(USStream& block, uint32_t codeStart, uint32_t fileLength, std::string& error) {
  Reader reader(block);
  uint32_t count = 0;
  // The attribute count is a single byte, so at most 255 names; the uniform count below takes two
  // bytes.
  if (!reader.U8(count)) return Refuse(error, "shader binary header cut short");
  mAttributes.resize(count);
  for (std::string& name : mAttributes) {
    if (!reader.String(name)) return Refuse(error, "shader binary header cut short");
  }
  if (!reader.U16(count)) return Refuse(error, "shader binary header cut short");
  mUniforms.resize(count);
  for (RIRAShaderBinaryUniform& uniform : mUniforms) {
    uint32_t hasValue = 0;
    if (!reader.String(uniform.mName) || !reader.U8(uniform.mType) || !reader.U8(hasValue)) {
      return Refuse(error, "shader binary header cut short");
    }
    // Without a value, mValue stays empty, which ApplyBinaryUniforms takes as no initial value.
    if (!hasValue) continue;
    uint32_t floats = ValueFloats(uniform.mType);
    if (!floats) return Refuse(error, "shader binary gives a value to a uniform that takes none");
    uniform.mValue.resize(floats);
    for (float& value : uniform.mValue) {
      if (!reader.Float(value)) return Refuse(error, "shader binary header cut short");
    }
  }
  uint32_t vertexCount = 0, fragmentCount = 0;
  // Both stage counts are read even for a single program so the reader stays in step with the
  // stage tables.
  if (!reader.U16(vertexCount) || !reader.U16(fragmentCount) || !reader.U32(mProgramCount)) {
    return Refuse(error, "shader binary header cut short");
  }
  // A single-program shader always has exactly one vertex and one fragment stage, whatever counts
  // the file gives.
  if (!IsPermutation()) vertexCount = fragmentCount = 1;
  if (!vertexCount || !fragmentCount) return Refuse(error, "shader binary without stages");
  if (!ReadStageTable(reader, vertexCount, codeStart, fileLength, mVertexStages) ||
      !ReadStageTable(reader, fragmentCount, codeStart, fileLength, mFragmentStages)) {
    return Refuse(error, "shader binary stage table cut short or outside the file");
  }
  // A single-program header ends after its stage tables: no sorting check and no program records.
  if (!IsPermutation()) return true;
  if (!SortedAndUnique(mVertexStages) || !SortedAndUnique(mFragmentStages)) {
    return Refuse(error, "shader binary stage tables are not sorted by hash");
  }
  // The same block continues from just past the stage tables, where the permutation data starts.
  return ReadPrograms(block, error);
}

// Each program's stages must be in the tables, and no two programs may be
// chosen by the same state.
bool RIRAShaderBinary::ReadPrograms(USStream& block, std::string& error) {
  Reader reader(block);
  mPermutations = std::make_unique<RIRAPermutations>();
  // The permutation data is read from the shared block, so the reader's cursor sits after it when
  // the program records begin.
  mPermutations->Read(block);
  uint32_t features = mPermutations->GetFeatureCount();
  // Each record holds two stage hashes plus one value per feature: with 3 features, 8 + 12 = 20
  // bytes.
  uint64_t recordSize = 8 + 4ull * features;
  // Dividing the bytes left, rather than multiplying the count, avoids overflow, and it ensures
  // the reads below have every byte they take, which is why their results go unchecked.
  if (mProgramCount > reader.Remaining() / recordSize) return Refuse(error, "shader binary programs cut short");
  std::set<uint32_t> states;
  mPrograms.resize(mProgramCount);
  for (RIRAShaderBinaryProgram& program : mPrograms) {
    uint32_t vertexHash = 0, fragmentHash = 0;
    reader.U32(vertexHash);
    reader.U32(fragmentHash);
    int32_t vertex = FindStage(mVertexStages, vertexHash);
    int32_t fragment = FindStage(mFragmentStages, fragmentHash);
    if (vertex < 0 || fragment < 0) return Refuse(error, "shader binary program names a missing stage");
    program.mVertexStage = static_cast<uint32_t>(vertex);
    // Fragment indices follow all vertex stages, matching the stage order ApplyBinaryPermutations
    // lays out.
    program.mFragmentStage = static_cast<uint32_t>(mVertexStages.size()) + static_cast<uint32_t>(fragment);
    program.mState.resize(features);
    // Resetting first makes the state key below reflect only this program's values.
    mPermutations->ResetState();
    for (uint32_t i = 0; i < features; ++i) {
      reader.U32(program.mState[i]);
      const RIRAPermutationFeature* feature = mPermutations->GetFeature(i);
      // A switch takes one value per option; a flag takes 0 or 1.
      uint32_t values = feature->IsSwitch() ? static_cast<uint32_t>(feature->mOptions.size()) : 2;
      if (program.mState[i] >= values) return Refuse(error, "shader binary program state out of range");
      mPermutations->SetState(i, program.mState[i]);
    }
    // The set holds every state key seen so far; a repeat means two programs would answer to one
    // state.
    if (!states.insert(mPermutations->GetStateKey()).second) {
      return Refuse(error, "shader binary maps two programs to one state");
    }
  }
  // Leaves the permutation state reset before it is handed to the shader.
  mPermutations->ResetState();
  return true;
}

// Seeks to the stage's absolute offset, reads at most the bytes its deflated form can span, and
// inflates exactly mSize bytes into the string.
bool RIRAShaderBinary::ReadStageCode(USStream& file, const RIRAShaderBinaryStage& stage, std::string& code) {
  uint32_t length = file.GetLength();
  if (stage.mOffset >= length || file.SetCursor(stage.mOffset) != 0) return false;
  // Deflate stores what it cannot shrink in blocks of up to 65535 bytes
  // with 5 bytes each: no more than this can belong to the stage.
  uint64_t most = static_cast<uint64_t>(stage.mSize) + stage.mSize / 65535 * 5 + 64;
  // The read is capped by what is left in the file: a 200000-byte stage allows 200000 + 3 * 5 + 64
  // = 200079 stored bytes.
  std::vector<uint8_t> stored(std::min<uint64_t>(length - stage.mOffset, most));
  // Shrinks to the bytes actually read; too few makes InflateExactly fail rather than read past
  // them.
  stored.resize(file.ReadBytes(stored.data(), static_cast<uint32_t>(stored.size())));
  // Sized to the inflated length up front, so the string receives the text directly.
  code.assign(stage.mSize, '\0');
  return RIRATextureSizes::InflateExactly(stored.data(), stored.size(), reinterpret_cast<uint8_t*>(&code[0]),
                                          stage.mSize);
}

// The whole file is checked before the shader changes, so a refused file
// leaves it as it was.
bool RIRAShader::LoadShaderBinary(const char* path) {
  USFileStream file;
  // A shader that is already created is refused, as is a missing path or a file that will not
  // open.
  if (mCreated || !path || !file.OpenRead(path)) return false;
  RIRAShaderBinary binary;
  std::string error;
  if (!binary.Read(file, error)) {
    RIRALogPrintf("RIRAShader: %s: %s\n", path, error.c_str());
    return false;
  }
  uint32_t wanted = binary.IsPermutation() ? PERMTYPE_MULTIPLE : PERMTYPE_SINGLE;
  // A shader that already has a permutation type must match the kind of file being loaded.
  if (mPermutationType != PERMTYPE_NONE && mPermutationType != wanted) {
    RIRALogPrintf("RIRAShader: %s: the shader is already of the other kind\n", path);
    return false;
  }
  // Attribute locations follow the order of the names in the file.
  for (uint32_t i = 0; i < binary.mAttributes.size(); ++i) SetVertexAttribute(i, binary.mAttributes[i].c_str());
  ApplyBinaryUniforms(binary);
  mBinaryPath = path;
  // Drops any stream still open on a previously loaded file, so the next read opens the new path.
  mBinaryFile.reset();
  mBinaryVertexStages.clear();
  mBinaryFragmentStages.clear();
  // Stages are keyed by hash so ReadBinaryCode can find the one a compiled stage names.
  for (const RIRAShaderBinaryStage& stage : binary.mVertexStages) mBinaryVertexStages[stage.mHash] = stage;
  for (const RIRAShaderBinaryStage& stage : binary.mFragmentStages) mBinaryFragmentStages[stage.mHash] = stage;
  if (binary.IsPermutation()) {
    ApplyBinaryPermutations(binary);
    return true;
  }
  // A single program takes the one entry of each table and is loaded straight away.
  mPermutationType = PERMTYPE_SINGLE;
  mVertexStage.mHash = binary.mVertexStages[0].mHash;
  mFragmentStage.mHash = binary.mFragmentStages[0].mHash;
  mVertexStage.mSourceType = mFragmentStage.mSourceType = RIRAShaderStage::SRCTYPE_BINARY;
  Load();
  return true;
}

// Samplers take texture units 0, 1, 2, ... in the order of the file.
void RIRAShader::ApplyBinaryUniforms(const RIRAShaderBinary& binary) {
  // Room for every uniform is reserved before each is declared by its index in the file.
  ReserveUniforms(static_cast<uint32_t>(binary.mUniforms.size()));
  int32_t samplers = 0;
  for (uint32_t k = 0; k < binary.mUniforms.size(); ++k) {
    const RIRAShaderBinaryUniform& declared = binary.mUniforms[k];
    DeclareUniform(k, declared.mName.c_str(), declared.mType);
    RIRAShaderUniform* uniform = GetUniform(k);
    if (!uniform) continue;
    if (declared.mType == RIRAShaderUniform::UNIFORM_SAMPLER) uniform->SetInt(++samplers);
    if (declared.mValue.empty()) continue;
    // A float takes the first value, a matrix copies its floats into a USMatrix4x4, and every
    // other type passes the array with its count.
    if (declared.mType == RIRAShaderUniform::UNIFORM_FLOAT) {
      uniform->SetFloat(declared.mValue[0]);
    } else if (declared.mType == RIRAShaderUniform::UNIFORM_MATRIX) {
      USMatrix4x4 matrix;
      std::memcpy(matrix.m, declared.mValue.data(), sizeof(matrix.m));
      uniform->SetValue(matrix);
    } else {
      uniform->SetValue(declared.mValue.data(), static_cast<uint32_t>(declared.mValue.size()));
    }
  }
}

// Stage j is the j-th vertex stage by hash, then the fragment stages.
void RIRAShader::ApplyBinaryPermutations(RIRAShaderBinary& binary) {
  uint32_t vertexCount = static_cast<uint32_t>(binary.mVertexStages.size());
  // The shader gets one stage slot per vertex and fragment stage and one slot per program.
  InitPermutations(vertexCount + static_cast<uint32_t>(binary.mFragmentStages.size()), binary.mProgramCount);
  for (uint32_t j = 0; j < mShaders.size(); ++j) {
    bool vertex = j < vertexCount;
    RIRAShaderStage& stage = mShaders[j];
    stage.mHash = vertex ? binary.mVertexStages[j].mHash : binary.mFragmentStages[j - vertexCount].mHash;
    stage.mSourceType = RIRAShaderStage::SRCTYPE_BINARY;
    stage.mShaderType = vertex ? RIRAShaderStage::SHDTYPE_VERTEX : RIRAShaderStage::SHDTYPE_FRAGMENT;
  }
  // Ownership of the permutation data moves into the shader, leaving the binary's pointer empty.
  mPermutations = std::move(binary.mPermutations);
  for (uint32_t q = 0; q < binary.mPrograms.size(); ++q) {
    const RIRAShaderBinaryProgram& program = binary.mPrograms[q];
    SetPermutationProgram(q, program.mVertexStage, program.mFragmentStage);
    // Each program's state is rebuilt from a reset before MapPermutationProgram ties that state to
    // program q.
    ResetPermutationState();
    for (uint32_t i = 0; i < program.mState.size(); ++i) SetPermutationState(i, program.mState[i]);
    MapPermutationProgram(q);
  }
  ResetPermutationState();
}

// The file is opened again for each stage it is asked for.
bool RIRAShader::ReadBinaryCode(const RIRAShaderStage& stage, std::string& source) {
  // The stage's type selects which hash map to search.
  const auto& stages =
      stage.mShaderType == RIRAShaderStage::SHDTYPE_VERTEX ? mBinaryVertexStages : mBinaryFragmentStages;
  auto entry = stages.find(stage.mHash);
  // The file is opened or kept open only when the hash is known, and code is read only from an
  // open file.
  if (entry == stages.end() || !AffirmBinaryFile() ||
      !RIRAShaderBinary::ReadStageCode(*mBinaryFile, entry->second, source)) {
    RIRALogPrintf("RIRAShader: stage code missing from %s\n", mBinaryPath.c_str());
    return false;
  }
  return true;
}

namespace {

// Seconds of disuse after which UpdateBinaryFile closes the stream.
constexpr float kBinaryFileIdleSeconds = 3.0f;

}  // namespace

// Opens the stream if it is closed and, on every success, restarts the idle countdown.
bool RIRAShader::AffirmBinaryFile() {
  if (!mBinaryFile) {
    auto file = std::make_unique<USFileStream>();
    if (!file->OpenRead(mBinaryPath.c_str())) return false;
    mBinaryFile = std::move(file);
  }
  mBinaryFileTimer = kBinaryFileIdleSeconds;
  return true;
}

// Counts down only while a stream is open; when the time runs out the stream is closed and the
// timer held at zero.
void RIRAShader::UpdateBinaryFile(float seconds) {
  if (!mBinaryFile) return;
  mBinaryFileTimer -= seconds;
  if (mBinaryFileTimer > 0.0f) return;
  mBinaryFileTimer = 0.0f;
  mBinaryFile.reset();
}
