#ifndef RIRASHADER_H
#define RIRASHADER_H

#include "RIRAGfxResource.h"
#include "RIRANode.h"
#include "RIRAPermutations.h"
#include "RIRAShaderBinary.h"
#include "RIRAShaderUniform.h"
#include "USFileStream.h"
#include "USLeanList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RIRAShader;
class USAffine3D;
class USColorVec;
class USMatrix4x4;

// One GLSL shader object: its source (text, a file name below the root
// folder, or a hash into a shader binary) and the GL name it compiled to.
struct RIRAShaderStage {
  enum : uint8_t { SRCTYPE_UNDEFINED, SRCTYPE_TEXT, SRCTYPE_FILE, SRCTYPE_BINARY };
  enum : uint8_t { SHDTYPE_UNKNOWN, SHDTYPE_VERTEX, SHDTYPE_FRAGMENT };

  std::string mText;
  uint32_t mHash = 0;
  uint32_t mHandle = 0;
  uint8_t mSourceType = SRCTYPE_UNDEFINED;
  uint8_t mShaderType = SHDTYPE_UNKNOWN;
  // Programs that still have to link with this stage.
  uint16_t mRefCount = 0;
};

// One GL program: which stages it links and where its uniforms live.
struct RIRAShaderProgram {
  static constexpr uint16_t OWN_STAGE = 0xffff;

  RIRAShader* mOwner = nullptr;
  uint16_t mVertexIndex = OWN_STAGE;
  uint16_t mFragmentIndex = OWN_STAGE;
  uint32_t mHandle = 0;
  std::vector<int32_t> mUniformAddresses;
  uint8_t mSamplerCounter = 0;
};

// A GLSL program resource. In its simple form one vertex and one fragment
// stage linked into one program; in its permutation form many stages and
// programs, of which the current state of its feature set picks one at each
// bind. Its uniforms keep CPU copies uploaded only on change, and are also
// its node attributes. Sources and uniform names are kept for the shader's
// life, so that it can always be built again after its GL objects go.
class RIRAShader : public virtual RIRAGfxResource, public virtual RIRANode {
  RIRA_LUA_FACTORY(RIRAShader)

 public:
  enum : uint32_t { PERMTYPE_NONE, PERMTYPE_SINGLE, PERMTYPE_MULTIPLE };

  RIRAShader();
  ~RIRAShader() override;

  // Single-program sources; refused on a permutation shader.
  bool SetSource(const char* vertex, const char* fragment);
  bool SetSourceFiles(const char* vertexFile, const char* fragmentFile);
  void SetRootFolder(const char* folder) { mRootFolder = folder ? folder : ""; }
  void SetVertexAttribute(uint32_t location, const char* name);
  void SetDeferredAssembly(bool deferred) { mDeferredAssembly = deferred; }
  // Attributes, uniforms, stages and programs from a compressed shader
  // binary, whose stage code is read when compiled. False, with nothing
  // changed, for a missing or unsound file or a shader already created.
  bool LoadShaderBinary(const char* path);
  // Counts down the idle time of the binary's open file, closing it at the end.
  void UpdateBinaryFile(float seconds);
  bool IsBinaryFileOpen() const { return mBinaryFile != nullptr; }

  bool NeedsRebind();
  // Whether the last bind left a linked program in use.
  bool HasLinkedProgram() const { return mLastBoundProgram && mLastBoundProgram->mHandle; }
  RIRAShaderProgram* GetCurrentProgram();
  bool AffirmProgram();
  bool ValidateProgram();
  uint32_t GetPermutationType() const { return mPermutationType; }
  // Permutation mode?, programs, and programs that have a GL name.
  void GetUsageStats(bool& permutation, uint32_t& programs, uint32_t& linked) const;

  // Permutations. Each call is refused (false) where the shader is not in
  // permutation mode or the indices do not fit.
  bool InitPermutations(uint32_t stageCount, uint32_t programCount);
  bool SetPermutationShaderSource(uint32_t stageIndex, const char* source, bool fromFile);
  bool SetPermutationProgram(uint32_t programIndex, uint32_t vertexIndex, uint32_t fragmentIndex);
  bool MapPermutationProgram(uint32_t programIndex);
  bool AddPermutationFlag(const char* name, bool on);
  bool AddPermutationSwitch(const char* name, const std::vector<std::string>& options, uint32_t defaultOption);
  void ResetPermutationState();
  bool SetPermutationFlag(const char* name, bool on);
  bool SetPermutationSwitch(const char* name, uint32_t option);
  bool SetPermutationSwitch(const char* name, const char* option);
  bool SetPermutationState(uint32_t position, uint32_t value);
  RIRAPermutations* GetPermutations() const { return mPermutations.get(); }

  // Uniforms; indices outside the table are ignored.
  void ReserveUniforms(uint32_t count);
  void DeclareUniform(uint32_t index, const char* name, uint32_t type);
  void DeclareUniformFloat(uint32_t index, const char* name, float value);
  void DeclareUniformInt(uint32_t index, const char* name, int32_t value);
  void ClearUniform(uint32_t index);
  RIRAShaderUniform* GetUniform(uint32_t index);
  uint32_t GetUniformCount() const { return static_cast<uint32_t>(mUniforms.size()); }
  int32_t GetUniformLocation(uint32_t index);
  bool SetSamplerTexture(const char* name, RIRAGfxResource* texture, bool upload);
  bool SetUniformFloat(const char* name, float value, bool upload);
  bool SetUniformVec2(const char* name, const float value[2], bool upload);
  bool SetUniformVec3(const char* name, const float value[3], bool upload);
  bool SetUniformVec4(const char* name, const float value[4], bool upload);

  // Pipeline values from the graphics device, uploaded at once when they change.
  void SetPenColor(const USColorVec& color, bool upload);
  void UpdatePipelineTransforms(const USMatrix4x4& world, const USMatrix4x4& view, const USMatrix4x4& projection);
  void SetBones(const USAffine3D* bones, uint32_t count);
  void SetUVTransform(const USMatrix4x4& transform);

  USLeanLink& GetManagerLink() { return mManagerLink; }
  // Forgets the cached permutation state, so that the next bind looks again.
  void ResetStateKey() { mCachedStateKey = 0; }
  // A key worked out elsewhere (a material's), taken as the current state's.
  void SetStateKey(uint32_t key) { mCachedStateKey = key; }

  bool LoadGfxState() override;
  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return true; }
  void OnBind() override;
  void OnClear() override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnInvalidate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override;

 private:
  bool SetSingleSources(const char* vertex, const char* fragment, uint8_t sourceType);
  bool ReadSource(const RIRAShaderStage& stage, std::string& source);
  bool ReadBinaryCode(const RIRAShaderStage& stage, std::string& source);
  bool AffirmBinaryFile();
  void ApplyBinaryUniforms(const RIRAShaderBinary& binary);
  void ApplyBinaryPermutations(RIRAShaderBinary& binary);
  bool IsPermutation() const { return mPermutationType == PERMTYPE_MULTIPLE && mPermutations; }
  void AssemblePrograms();
  bool PreparePermutationProgram(RIRAShaderProgram& program);
  RIRAShaderStage* StageOf(const RIRAShaderProgram& program, bool vertex);
  bool CompileStage(RIRAShaderStage& stage);
  bool LinkProgram(RIRAShaderProgram& program);
  void ReleaseStage(RIRAShaderStage& stage);
  static void DeleteStage(RIRAShaderStage& stage);
  static void DropStage(RIRAShaderStage& stage);
  static void DropProgram(RIRAShaderProgram& program);
  void ClearPermutations();
  void BindUniforms(RIRAShaderProgram& program, bool force);
  int32_t FindUniform(const char* name) const;
  RIRAShaderProgram* ProgramInUse();
  void UploadDirty(RIRAShaderProgram* program, uint32_t index);
  bool OnPermutationChanged(bool changed);
  void LocateUniform(uint32_t index);

  static int _addPermutationFeature(lua_State* L);
  static int _bindPermutationShaders(lua_State* L);
  static int _clearUniform(lua_State* L);
  static int _declareUniform(lua_State* L);
  static int _declareUniformFloat(lua_State* L);
  static int _declareUniformInt(lua_State* L);
  static int _declareUniformSampler(lua_State* L);
  static int _getUsageStats(lua_State* L);
  static int _initPermutations(lua_State* L);
  static int _load(lua_State* L);
  static int _reserveUniforms(lua_State* L);
  static int _resetPermutationState(lua_State* L);
  static int _resetShader(lua_State* L);
  static int _setDebugName(lua_State* L);
  static int _setDeferredAssembly(lua_State* L);
  static int _setPermutationFlag(lua_State* L);
  static int _setPermutationShaderSource(lua_State* L);
  static int _setPermutationState(lua_State* L);
  static int _setPermutationSwitch(lua_State* L);
  static int _setRootFolder(lua_State* L);
  static int _setShaderBinary(lua_State* L);
  static int _setUniformValue(lua_State* L);
  static int _setVertexAttribute(lua_State* L);

 private:
  std::string mRootFolder;
  USLeanLink mManagerLink;
  uint32_t mPermutationType = PERMTYPE_NONE;
  bool mDeferredAssembly = true;
  bool mCreated = false;
  RIRAShaderStage mVertexStage;
  RIRAShaderStage mFragmentStage;
  RIRAShaderProgram mUniqueProgram;
  std::vector<RIRAShaderStage> mShaders;
  std::vector<RIRAShaderProgram> mPermutationPrograms;
  std::unique_ptr<RIRAPermutations> mPermutations;
  std::map<uint32_t, uint32_t> mProgramMap;
  uint32_t mCachedStateKey = 0;
  RIRAShaderProgram* mLastBoundProgram = nullptr;
  std::map<uint32_t, std::string> mAttributeMap;
  std::vector<RIRAShaderUniform> mUniforms;
  std::map<uint32_t, uint32_t> mUniformNames;
  std::string mBinaryPath;
  // Left open between reads of stage code, and closed once idle.
  std::unique_ptr<USFileStream> mBinaryFile;
  float mBinaryFileTimer = 0.0f;
  std::map<uint32_t, RIRAShaderBinaryStage> mBinaryVertexStages;
  std::map<uint32_t, RIRAShaderBinaryStage> mBinaryFragmentStages;
};

#endif
