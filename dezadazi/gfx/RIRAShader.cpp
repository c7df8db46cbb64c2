/*
 * Compiles GLSL vertex and fragment stages and links them into GL programs. In single mode the
 * shader builds one program from its own two stages. In permutation mode it keeps a table of
 * shared stages and many programs, and a feature state key picks one program at each bind.
 * Sources, permutation tables, attributes and uniforms are set up before AssemblePrograms marks
 * the shader created; after that, permutation programs and mappings are refused. Linking happens
 * right away or, with deferred assembly, when GetCurrentProgram first meets a program without a GL
 * name. OnDestroy and OnInvalidate clear GL names but keep the sources, so the shader can be built
 * again.
 */
#include "RIRAShader.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRARenderState.h"
#include "RIRAShaderMgr.h"
#include "USAffine3D.h"
#include "USColorVec.h"
#include "USFileStream.h"
#include "USMatrix4x4.h"

#include <algorithm>

namespace {

// Reads a shader's or a program's info log. The length GL reports counts the terminating null, so
// a length of 0 or 1 means no text and an empty string comes back.
std::string InfoLog(GLuint name, bool program) {
  GLint length = 0;
  const RIRAGLCalls& gl = RIRAGL();
  if (program) {
    gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
  } else {
    gl.GetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 1) return std::string();
  std::string log(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  if (program) {
    gl.GetProgramInfoLog(name, length, &written, log.data());
  } else {
    gl.GetShaderInfoLog(name, length, &written, log.data());
  }
  // The written count excludes the null. For example, a length of 12 with 11 written leaves an
  // 11-character string. The clamp keeps a bad count inside the buffer.
  log.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
  return log;
}

void ReportLog(const std::string& log) {
  // A log of one character or less produces no message.
  if (log.size() > 1) RIRALogMessageById(nullptr, RIRAShader_ShaderInfoLog_S, log.c_str());
}

// Deletions wait for the end of the frame while the device is there to run them.
void DeleteGLShader(uint32_t name) {
  // Without a device, the name is deleted at once.
  if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) {
    device->PushDeleter(RIRAGfxDevice::DELETE_SHADER, name);
  } else {
    RIRAGL().DeleteShader(name);
  }
}

void DeleteGLProgram(uint32_t name) {
  // This works like DeleteGLShader, but the immediate path goes through the render state's
  // DeleteProgram rather than straight to GL.
  if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) {
    device->PushDeleter(RIRAGfxDevice::DELETE_PROGRAM, name);
  } else {
    RIRARenderState::DeleteProgram(name);
  }
}

const char* Preamble() {
  RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>();
  // This text goes before every stage source. On OpenGL ES, LOWP and MEDP expand to the lowp and
  // mediump precision qualifiers; elsewhere they expand to nothing, so one source can name
  // precisions on both.
  return device && device->IsOpenGLES() ? "#define LOWP lowp\n #define MEDP mediump\n"
                                        : "#define LOWP\n #define MEDP\n";
}

}  // namespace

RIRAShader::RIRAShader() : mManagerLink(this) {
  RTTI_BEGIN(RIRAShader)
    RTTI_EXTEND(RIRAGfxResource)
    RTTI_EXTEND(RIRANode)
  RTTI_END
  mVertexStage.mShaderType = RIRAShaderStage::SHDTYPE_VERTEX;
  // The own stages have fixed types, so a single-mode program never has to infer them the way
  // PreparePermutationProgram does.
  mFragmentStage.mShaderType = RIRAShaderStage::SHDTYPE_FRAGMENT;
  // Registration happens only when a shader manager exists. The manager link was bound to this
  // object in the initializer, before this call.
  if (RIRAShaderMgr* manager = RIRAGlobals::GetPtr<RIRAShaderMgr>()) manager->AddShader(*this);
}

RIRAShader::~RIRAShader() {
  // The shader leaves the manager and the device is told to forget it before Clear is called.
  if (RIRAShaderMgr* manager = RIRAGlobals::GetPtr<RIRAShaderMgr>()) manager->RemoveShader(*this);
  if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) device->ForgetShader(this);
  Clear();
}

bool RIRAShader::SetSingleSources(const char* vertex, const char* fragment, uint8_t sourceType) {
  // The first source or permutation call fixes the mode. PERMTYPE_NONE becomes PERMTYPE_SINGLE
  // here, and a shader already in PERMTYPE_MULTIPLE is refused.
  if (mPermutationType == PERMTYPE_NONE) mPermutationType = PERMTYPE_SINGLE;
  if (mPermutationType != PERMTYPE_SINGLE) {
    RIRALogPrintf("RIRAShader: single sources refused on a permutation shader\n");
    return false;
  }
  // If either source is null, the stored texts and source types are kept, and Load still runs.
  if (vertex && fragment) {
    mVertexStage.mText = vertex;
    mFragmentStage.mText = fragment;
    mVertexStage.mSourceType = mFragmentStage.mSourceType = sourceType;
  }
  Load();
  return true;
}

bool RIRAShader::SetSource(const char* vertex, const char* fragment) {
  return SetSingleSources(vertex, fragment, RIRAShaderStage::SRCTYPE_TEXT);
}

bool RIRAShader::SetSourceFiles(const char* vertexFile, const char* fragmentFile) {
  return SetSingleSources(vertexFile, fragmentFile, RIRAShaderStage::SRCTYPE_FILE);
}

void RIRAShader::SetVertexAttribute(uint32_t location, const char* name) {
  // Null names are ignored, and a repeated location replaces its name. Locations are bound into a
  // program only when it links, so a program that already linked sees a change only after it links
  // again.
  if (name) mAttributeMap[location] = name;
}

// Stage counts keep a stage's GL shader until the last program that uses it
// has linked; without deferred assembly everything links now.
void RIRAShader::AssemblePrograms() {
  // Assembly runs once per creation. Only OnDestroy, OnInvalidate and OnClear clear mCreated
  // again.
  if (mCreated) return;
  if (IsPermutation()) {
    // Each valid program adds this much to both of its stages. With deferred assembly it adds 1,
    // so a stage used by three programs starts at 3 and its GL shader is deleted as the third
    // program links. Eagerly it adds 2, so the same stage starts at 6. The three links bring it
    // down to 3, never to 0, so the shader survives until the DeleteStage loop below.
    uint16_t references = mDeferredAssembly ? 1 : 2;
    for (RIRAShaderProgram& program : mPermutationPrograms) {
      if (!PreparePermutationProgram(program)) continue;
      mShaders[program.mVertexIndex].mRefCount += references;
      mShaders[program.mFragmentIndex].mRefCount += references;
    }
    // Clearing the pointer makes the next bind count as a program change, so every uniform is
    // uploaded.
    mLastBoundProgram = nullptr;
  } else {
    // The single program points at the own stages through OWN_STAGE and adds no references. Its
    // stages stay at 0, so ReleaseStage deletes their GL shaders right after the link.
    mUniqueProgram.mOwner = this;
    mUniqueProgram.mVertexIndex = mUniqueProgram.mFragmentIndex = RIRAShaderProgram::OWN_STAGE;
  }
  mCreated = true;
  if (mDeferredAssembly) return;
  if (!IsPermutation()) {
    LinkProgram(mUniqueProgram);
    return;
  }
  for (RIRAShaderProgram& program : mPermutationPrograms) {
    // Only programs that PreparePermutationProgram left with an owner are linked here; the others
    // keep no GL name.
    if (program.mOwner) LinkProgram(program);
  }
  // After eager linking, every stage shader is deleted immediately, because the linked programs no
  // longer need them.
  for (RIRAShaderStage& stage : mShaders) DeleteStage(stage);
}

// A program whose stages are missing, or that would use one stage as both a
// vertex and a fragment stage, is left without an owner and never links.
bool RIRAShader::PreparePermutationProgram(RIRAShaderProgram& program) {
  uint32_t count = static_cast<uint32_t>(mShaders.size());
  // A program without an owner, one already linked, or one whose stage indices are out of range is
  // rejected. Its owner is cleared, so LinkProgram will refuse it later.
  if (!program.mOwner || program.mHandle || program.mVertexIndex >= count || program.mFragmentIndex >= count) {
    program.mOwner = nullptr;
    return false;
  }
  RIRAShaderStage& vertex = mShaders[program.mVertexIndex];
  RIRAShaderStage& fragment = mShaders[program.mFragmentIndex];
  // A stage takes its type from the first program that uses it. A stage first taken as a vertex
  // stage and later named as a fragment stage fails the check below, and only that later program
  // is dropped.
  if (vertex.mShaderType == RIRAShaderStage::SHDTYPE_UNKNOWN) vertex.mShaderType = RIRAShaderStage::SHDTYPE_VERTEX;
  if (fragment.mShaderType == RIRAShaderStage::SHDTYPE_UNKNOWN) {
    fragment.mShaderType = RIRAShaderStage::SHDTYPE_FRAGMENT;
  }
  if (vertex.mShaderType != RIRAShaderStage::SHDTYPE_VERTEX ||
      fragment.mShaderType != RIRAShaderStage::SHDTYPE_FRAGMENT) {
    RIRALogPrintf("RIRAShader: a stage is used as both a vertex and a fragment stage\n");
    program.mOwner = nullptr;
    return false;
  }
  return true;
}

RIRAShaderStage* RIRAShader::StageOf(const RIRAShaderProgram& program, bool vertex) {
  uint16_t index = vertex ? program.mVertexIndex : program.mFragmentIndex;
  if (index == RIRAShaderProgram::OWN_STAGE) return vertex ? &mVertexStage : &mFragmentStage;
  // An index outside mShaders gives null, and LinkProgram then refuses the program.
  return index < mShaders.size() ? &mShaders[index] : nullptr;
}

bool RIRAShader::ReadSource(const RIRAShaderStage& stage, std::string& source) {
  switch (stage.mSourceType) {
    case RIRAShaderStage::SRCTYPE_TEXT:
      source = stage.mText;
      return true;
    case RIRAShaderStage::SRCTYPE_FILE: {
      // The root folder and the name are joined as plain strings, so the folder needs its own
      // trailing separator.
      std::string path = mRootFolder + stage.mText;
      USFileStream file;
      if (!file.OpenRead(path.c_str())) {
        RIRALogPrintf("Unable to open shader file: %s\n", path.c_str());
        return false;
      }
      source.assign(file.GetLength(), '\0');
      // The string is sized to the file length and then shrunk to the bytes actually read; a short
      // read still returns true.
      source.resize(file.ReadBytes(source.data(), static_cast<uint32_t>(source.size())));
      return true;
    }
    case RIRAShaderStage::SRCTYPE_BINARY: return ReadBinaryCode(stage, source);
    default:
      return false;
  }
}

// The stage's source stays, so that it can be compiled again later.
bool RIRAShader::CompileStage(RIRAShaderStage& stage) {
  // A handle already present means another program sharing the stage compiled it, so that handle
  // is reused.
  if (stage.mHandle) return true;
  std::string source;
  if (stage.mShaderType == RIRAShaderStage::SHDTYPE_UNKNOWN || !ReadSource(stage, source)) return false;
  const RIRAGLCalls& gl = RIRAGL();
  bool vertex = stage.mShaderType == RIRAShaderStage::SHDTYPE_VERTEX;
  stage.mHandle = gl.CreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (!stage.mHandle) return false;
  // The preamble goes first, so its macros are defined before the source uses them. The null
  // lengths tell GL that both strings end in a null.
  const GLchar* texts[2] = {Preamble(), source.c_str()};
  gl.ShaderSource(stage.mHandle, 2, texts, nullptr);
  gl.CompileShader(stage.mHandle);
  GLint compiled = GL_FALSE;
  gl.GetShaderiv(stage.mHandle, GL_COMPILE_STATUS, &compiled);
  if (compiled) return true;
  RIRALogPrintf("Shader compilation error!\n");
  ReportLog(InfoLog(stage.mHandle, false));
  RIRALogPrintf(stage.mSourceType == RIRAShaderStage::SRCTYPE_TEXT ? "Shader source:\n%s\n"
                                                                    : "Shader filename:\n%s\n",
                stage.mText.c_str());
  // A failed stage is deleted at once and its count reset. ReleaseStage then finds nothing to
  // delete, and a later link compiles it again from the kept source.
  gl.DeleteShader(stage.mHandle);
  stage.mHandle = 0;
  stage.mRefCount = 0;
  return false;
}

bool RIRAShader::LinkProgram(RIRAShaderProgram& program) {
  if (program.mHandle) return true;
  // A program links only for the shader that owns it, and only after AssemblePrograms has set
  // mCreated.
  if (program.mOwner != this || !mCreated) return false;
  RIRAShaderStage* vertex = StageOf(program, true);
  RIRAShaderStage* fragment = StageOf(program, false);
  if (!vertex || !fragment) return false;
  // Both stages are compiled even when the first one fails. Both are released at the end whatever
  // the outcome, so each link attempt uses up one reference per stage.
  bool vertexCompiled = CompileStage(*vertex);
  bool fragmentCompiled = CompileStage(*fragment);
  const RIRAGLCalls& gl = RIRAGL();
  if (vertexCompiled && fragmentCompiled) {
    program.mHandle = gl.CreateProgram();
    if (program.mHandle) {
      gl.AttachShader(program.mHandle, vertex->mHandle);
      gl.AttachShader(program.mHandle, fragment->mHandle);
      // Attribute locations take effect when the program links, so they are bound before
      // gl.LinkProgram.
      for (const auto& attribute : mAttributeMap) {
        gl.BindAttribLocation(program.mHandle, attribute.first, attribute.second.c_str());
      }
      gl.LinkProgram(program.mHandle);
      GLint linked = GL_FALSE;
      gl.GetProgramiv(program.mHandle, GL_LINK_STATUS, &linked);
      if (linked) {
        // There is one address per uniform slot. A slot of type UNIFORM_NONE keeps -1, and GL also
        // returns -1 for names the linker does not know, so -1 covers both cases.
        program.mUniformAddresses.assign(mUniforms.size(), -1);
        for (uint32_t i = 0; i < mUniforms.size(); ++i) {
          if (mUniforms[i].mType != RIRAShaderUniform::UNIFORM_NONE) {
            program.mUniformAddresses[i] = gl.GetUniformLocation(program.mHandle, mUniforms[i].mName.c_str());
          }
        }
      } else {
        RIRALogPrintf("Program linking error!\n");
        ReportLog(InfoLog(program.mHandle, true));
        // A failed program is deleted at once through the render state, not through the device
        // queue.
        RIRARenderState::DeleteProgram(program.mHandle);
        program.mHandle = 0;
      }
    }
  }
  ReleaseStage(*vertex);
  ReleaseStage(*fragment);
  return program.mHandle != 0;
}

void RIRAShader::ReleaseStage(RIRAShaderStage& stage) {
  // This drops one program's hold on the stage. A count already at 0 stays 0, and the GL shader is
  // deleted immediately once no holds remain.
  if (stage.mRefCount > 0) --stage.mRefCount;
  if (stage.mRefCount == 0 && stage.mHandle) {
    RIRAGL().DeleteShader(stage.mHandle);
    stage.mHandle = 0;
  }
}

void RIRAShader::DeleteStage(RIRAShaderStage& stage) {
  // The deletion is immediate and the count is reset. DropStage, in contrast, queues the deletion
  // on the device when one exists.
  if (stage.mHandle) RIRAGL().DeleteShader(stage.mHandle);
  stage.mHandle = 0;
  stage.mRefCount = 0;
}

void RIRAShader::DropStage(RIRAShaderStage& stage) {
  if (stage.mHandle) DeleteGLShader(stage.mHandle);
  stage.mHandle = 0;
  stage.mRefCount = 0;
}

void RIRAShader::DropProgram(RIRAShaderProgram& program) {
  if (program.mHandle) DeleteGLProgram(program.mHandle);
  program.mHandle = 0;
  // Clearing the addresses leaves them for the next LinkProgram to fill.
  program.mUniformAddresses.clear();
}

RIRAShaderProgram* RIRAShader::GetCurrentProgram() {
  // Before assembly there is no current program. A program whose link fails is still returned,
  // with handle 0, which IsValid reports as invalid.
  if (!mCreated) return nullptr;
  RIRAShaderProgram* program = &mUniqueProgram;
  if (IsPermutation()) {
    if (mPermutationPrograms.empty()) return nullptr;
    // The state key is fetched on first use and cached. 0 means "not cached", so a state whose key
    // is 0 is fetched again on every call.
    if (mCachedStateKey == 0) mCachedStateKey = mPermutations->GetStateKey();
    // An unmapped state draws with the first program.
    uint32_t index = mProgramMap.emplace(mCachedStateKey, 0).first->second;
    // A mapped index beyond the program table yields no program.
    if (index >= mPermutationPrograms.size()) return nullptr;
    program = &mPermutationPrograms[index];
  }
  if (!program->mHandle) LinkProgram(*program);
  return program;
}

bool RIRAShader::AffirmProgram() {
  // Assembly runs here if it has not already. With deferred assembly, IsValid then links the
  // current program through GetCurrentProgram.
  AssemblePrograms();
  return IsValid();
}

bool RIRAShader::IsValid() {
  RIRAShaderProgram* program = GetCurrentProgram();
  return program && program->mHandle;
}

bool RIRAShader::NeedsRebind() {
  if (!mCreated) return true;
  // Once created, a single-program shader keeps its one program. A permutation shader needs a
  // rebind when the state now picks a program other than the last bound one. GetCurrentProgram may
  // link that program as a side effect.
  if (!IsPermutation()) return false;
  return GetCurrentProgram() != mLastBoundProgram;
}

bool RIRAShader::ValidateProgram() {
  RIRAShaderProgram* program = GetCurrentProgram();
  if (!program || !program->mHandle) return false;
  const RIRAGLCalls& gl = RIRAGL();
  gl.ValidateProgram(program->mHandle);
  // The validation log is reported whatever the result.
  ReportLog(InfoLog(program->mHandle, true));
  GLint valid = GL_FALSE;
  gl.GetProgramiv(program->mHandle, GL_VALIDATE_STATUS, &valid);
  return valid != GL_FALSE;
}

void RIRAShader::GetUsageStats(bool& permutation, uint32_t& programs, uint32_t& linked) const {
  permutation = mPermutationType == PERMTYPE_MULTIPLE;
  if (!permutation) {
    // A single-mode or unset shader reports one program, linked or not.
    programs = 1;
    linked = mUniqueProgram.mHandle ? 1 : 0;
    return;
  }
  programs = static_cast<uint32_t>(mPermutationPrograms.size());
  linked = static_cast<uint32_t>(std::count_if(mPermutationPrograms.begin(), mPermutationPrograms.end(),
                                               [](const RIRAShaderProgram& program) { return program.mHandle; }));
}

void RIRAShader::OnCreate() {
  AssemblePrograms();
}

void RIRAShader::OnBind() {
  // Nothing happens while the shared uniform update mask is zero.
  if (RIRAShaderUniform::sUniformUpdateMask == 0) return;
  if (IsPermutation()) {
    // The override hooks are installed on each bind, before GetCurrentProgram reads the state key.
    mPermutations->SetFlagOverrideHook(RIRAShaderMgr::FlagOverride);
    mPermutations->SetSwitchOverrideHook(RIRAShaderMgr::SwitchOverride);
  }
  RIRAShaderProgram* program = GetCurrentProgram();
  if (!program) return;
  if (program->mHandle) {
    RIRARenderState::UseProgram(program->mHandle);
    // Every uniform is uploaded when the program differs from the last bound one; otherwise only
    // what BindUniforms chooses.
    BindUniforms(*program, program != mLastBoundProgram);
  }
  // The program is recorded even when it has no GL name, so HasLinkedProgram then reports false.
  mLastBoundProgram = program;
}

void RIRAShader::OnDestroy() {
  // Every GL name goes through the device-aware deletion helpers. All uniforms are marked dirty,
  // so the programs built at the next creation receive every value. Sources, tables and mappings
  // stay.
  DropStage(mVertexStage);
  DropStage(mFragmentStage);
  DropProgram(mUniqueProgram);
  for (RIRAShaderStage& stage : mShaders) DropStage(stage);
  for (RIRAShaderProgram& program : mPermutationPrograms) DropProgram(program);
  mLastBoundProgram = nullptr;
  for (RIRAShaderUniform& uniform : mUniforms) uniform.mDirty = true;
  mCreated = false;
}

// The names belong to a context that is gone: forgotten, never deleted.
void RIRAShader::OnInvalidate() {
  auto forgetStage = [](RIRAShaderStage& stage) {
    stage.mHandle = 0;
    stage.mRefCount = 0;
  };
  auto forgetProgram = [](RIRAShaderProgram& program) {
    program.mHandle = 0;
    program.mUniformAddresses.clear();
  };
  forgetStage(mVertexStage);
  forgetStage(mFragmentStage);
  forgetProgram(mUniqueProgram);
  for (RIRAShaderStage& stage : mShaders) forgetStage(stage);
  for (RIRAShaderProgram& program : mPermutationPrograms) forgetProgram(program);
  mLastBoundProgram = nullptr;
  for (RIRAShaderUniform& uniform : mUniforms) uniform.mDirty = true;
  mCreated = false;
}

void RIRAShader::OnClear() {
  // This returns the shader to its constructed state. Sources, binary data, attributes, uniforms
  // and permutations are dropped, the mode goes back to PERMTYPE_NONE so either mode may be chosen
  // again, and deferred assembly is switched back on.
  mRootFolder.clear();
  mBinaryFile.reset();
  mBinaryPath.clear();
  mBinaryVertexStages.clear();
  mBinaryFragmentStages.clear();
  mAttributeMap.clear();
  mUniforms.clear();
  mUniformNames.clear();
  DropStage(mVertexStage);
  DropStage(mFragmentStage);
  DropProgram(mUniqueProgram);
  ClearPermutations();
  mPermutationType = PERMTYPE_NONE;
  mDeferredAssembly = true;
  mCreated = false;
}

void RIRAShader::ClearPermutations() {
  // GL names are dropped before the vectors are cleared, because clearing would lose them.
  for (RIRAShaderStage& stage : mShaders) DropStage(stage);
  for (RIRAShaderProgram& program : mPermutationPrograms) DropProgram(program);
  mShaders.clear();
  mPermutationPrograms.clear();
  mPermutations.reset();
  mProgramMap.clear();
  mCachedStateKey = 0;
  mLastBoundProgram = nullptr;
}

bool RIRAShader::InitPermutations(uint32_t stageCount, uint32_t programCount) {
  if (mPermutationType == PERMTYPE_NONE) mPermutationType = PERMTYPE_MULTIPLE;
  // At least 2 stages are needed, and the count must stay below OWN_STAGE, because stage indices
  // are stored as uint16_t with that value reserved. For example, 65535 stages are refused and
  // 65534 are accepted.
  if (mPermutationType != PERMTYPE_MULTIPLE || stageCount < 2 || stageCount >= RIRAShaderProgram::OWN_STAGE) {
    RIRALogPrintf("RIRAShader: permutations refused\n");
    return false;
  }
  // Earlier permutations and their GL names go, and the new stage and program tables start empty
  // and unconfigured.
  ClearPermutations();
  mShaders.resize(stageCount);
  mPermutationPrograms.resize(programCount);
  mPermutations = std::make_unique<RIRAPermutations>();
  Load();
  return true;
}

bool RIRAShader::SetPermutationShaderSource(uint32_t stageIndex, const char* source, bool fromFile) {
  // A stage is refused once it has a GL name, because a compiled stage would keep its old code.
  if (!IsPermutation() || stageIndex >= mShaders.size() || mShaders[stageIndex].mHandle || !source) return false;
  RIRAShaderStage& stage = mShaders[stageIndex];
  stage.mText = source;
  stage.mSourceType = fromFile ? RIRAShaderStage::SRCTYPE_FILE : RIRAShaderStage::SRCTYPE_TEXT;
  return true;
}

bool RIRAShader::SetPermutationProgram(uint32_t programIndex, uint32_t vertexIndex, uint32_t fragmentIndex) {
  uint32_t stages = static_cast<uint32_t>(mShaders.size());
  // The call is refused after creation, when the stage pairs are already assembled.
  if (mCreated || !IsPermutation() || vertexIndex >= stages || fragmentIndex >= stages ||
      programIndex >= mPermutationPrograms.size()) {
    return false;
  }
  RIRAShaderProgram& program = mPermutationPrograms[programIndex];
  // A linked program keeps its pair, and the call still reports success.
  if (program.mHandle) return true;
  program.mOwner = this;
  program.mVertexIndex = static_cast<uint16_t>(vertexIndex);
  program.mFragmentIndex = static_cast<uint16_t>(fragmentIndex);
  return true;
}

// A state mapped twice keeps its first program.
bool RIRAShader::MapPermutationProgram(uint32_t programIndex) {
  if (mCreated || !IsPermutation() || programIndex >= mPermutationPrograms.size()) return false;
  // The current state key of the permutation set is read directly, not the cache, so callers set
  // the state first. The result is false when that key is already mapped.
  return mProgramMap.emplace(mPermutations->GetStateKey(), programIndex).second;
}

bool RIRAShader::OnPermutationChanged(bool changed) {
  // Any real change clears the cached key, so the next GetCurrentProgram looks up the program
  // again.
  if (changed) mCachedStateKey = 0;
  return changed;
}

bool RIRAShader::AddPermutationFlag(const char* name, bool on) {
  return IsPermutation() && OnPermutationChanged(mPermutations->DeclareFlag(name, on));
}

bool RIRAShader::AddPermutationSwitch(const char* name, const std::vector<std::string>& options,
                                      uint32_t defaultOption) {
  return IsPermutation() && OnPermutationChanged(mPermutations->DeclareSwitch(name, options, defaultOption));
}

void RIRAShader::ResetPermutationState() {
  if (IsPermutation()) mPermutations->ResetState();
  // The cache is cleared even outside permutation mode.
  mCachedStateKey = 0;
}

bool RIRAShader::SetPermutationFlag(const char* name, bool on) {
  // Flags and switches are addressed by the hash of their name.
  return IsPermutation() && OnPermutationChanged(mPermutations->SetFlag(USHashedString(name).GetHash(), on));
}

bool RIRAShader::SetPermutationSwitch(const char* name, uint32_t option) {
  return IsPermutation() &&
         OnPermutationChanged(mPermutations->SetSwitch(USHashedString(name).GetHash(), option));
}

bool RIRAShader::SetPermutationSwitch(const char* name, const char* option) {
  return IsPermutation() &&
         OnPermutationChanged(mPermutations->SetSwitch(USHashedString(name).GetHash(), option));
}

bool RIRAShader::SetPermutationState(uint32_t position, uint32_t value) {
  return IsPermutation() && OnPermutationChanged(mPermutations->SetState(position, value));
}

bool RIRAShader::LoadGfxState() {
  RIRAGfxDevice::Get()->SetShader(this, true);
  return true;
}

bool RIRAShader::ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) {
  uint32_t index = RIRAAttrOp::GetIndex(attrID);
  // Attribute indices 1 to N address uniforms 0 to N-1, and any other index goes to RIRANode. For
  // example, with 3 uniforms, index 3 reaches mUniforms[2] and index 4 goes to RIRANode.
  if (index < 1 || index > mUniforms.size()) return RIRANode::ApplyAttrOp(attrID, op, opCode);
  if (opCode == RIRAAttrOp::CHECK) {
    // A CHECK answers 0 with write access for every uniform, whatever its type.
    op.Apply(0.0f, opCode, RIRAAttrOp::ATTR_WRITE);
    return true;
  }
  return mUniforms[index - 1].ApplyAttrOp(op, opCode);
}

void RIRAShader::RegisterLuaClass(RIRALuaState& state) {
  RIRANode::RegisterLuaClass(state);
  // These uniform type constants let scripts pass a type to declareUniform.
  state.SetConstants({
    {"UNIFORM_COLOR", RIRAShaderUniform::UNIFORM_COLOR},
    {"UNIFORM_FLOAT", RIRAShaderUniform::UNIFORM_FLOAT},
    {"UNIFORM_VEC2", RIRAShaderUniform::UNIFORM_VEC2},
    {"UNIFORM_VEC3", RIRAShaderUniform::UNIFORM_VEC3},
    {"UNIFORM_VEC4", RIRAShaderUniform::UNIFORM_VEC4},
    {"UNIFORM_INT", RIRAShaderUniform::UNIFORM_INT},
    {"UNIFORM_PEN_COLOR", RIRAShaderUniform::UNIFORM_PEN_COLOR},
    {"UNIFORM_SAMPLER", RIRAShaderUniform::UNIFORM_SAMPLER},
    {"UNIFORM_TRANSFORM", RIRAShaderUniform::UNIFORM_TRANSFORM},
    {"UNIFORM_MATRIX", RIRAShaderUniform::UNIFORM_MATRIX},
    {"UNIFORM_VIEW_PROJ", RIRAShaderUniform::UNIFORM_VIEW_PROJ},
    {"UNIFORM_WORLD", RIRAShaderUniform::UNIFORM_WORLD},
    {"UNIFORM_WORLD_VIEW_PROJ", RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ},
    {"UNIFORM_UV", RIRAShaderUniform::UNIFORM_UV},
    {"UNIFORM_BONES", RIRAShaderUniform::UNIFORM_BONES},
  });
}

void RIRAShader::RegisterLuaFuncs(RIRALuaState& state) {
  RIRANode::RegisterLuaFuncs(state);
  RIRAGfxResource::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"addPermutationFeature", _addPermutationFeature},
    {"bindPermutationShaders", _bindPermutationShaders},
    {"clearUniform", _clearUniform},
    {"declareUniform", _declareUniform},
    {"declareUniformFloat", _declareUniformFloat},
    {"declareUniformInt", _declareUniformInt},
    {"declareUniformSampler", _declareUniformSampler},
    {"getUsageStats", _getUsageStats},
    {"initPermutations", _initPermutations},
    {"load", _load},
    {"reserveUniforms", _reserveUniforms},
    {"resetPermutationState", _resetPermutationState},
    {"resetShader", _resetShader},
    {"setDebugName", _setDebugName},
    {"setDeferredAssembly", _setDeferredAssembly},
    {"setPermutationFlag", _setPermutationFlag},
    {"setPermutationShaderSource", _setPermutationShaderSource},
    {"setPermutationState", _setPermutationState},
    {"setPermutationSwitch", _setPermutationSwitch},
    {"setRootFolder", _setRootFolder},
    {"setShaderBinary", _setShaderBinary},
    {"setUniformValue", _setUniformValue},
    {"setVertexAttribute", _setVertexAttribute},
    {nullptr, nullptr},
  };
  // A null library name registers these functions into the table on top of the stack. The array
  // ends with the null pair that luaL_register needs.
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// The shader of argument 1 once the arguments match the signature; null otherwise.
RIRAShader* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAShader>(1, true);
}

// A 1-based Lua index as a 0-based one; indices below 1 become out of range.
uint32_t ZeroBased(RIRALuaState& state, int index, uint32_t fallback) {
  // For example, Lua index 1 gives 0, and with a fallback of 1 a missing argument also gives 0.
  // With a fallback of 0 the subtraction wraps to 0xffffffff.
  return state.GetValue<uint32_t>(index, fallback) - 1;
}

}  // namespace

int RIRAShader::_clearUniform(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "UN")) self->ClearUniform(ZeroBased(state, 2, 1));
  return 0;
}

int RIRAShader::_declareUniform(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNS");
  if (!self) return 0;
  // The fourth argument is a UNIFORM_ constant; when missing, it is 0.
  self->DeclareUniform(ZeroBased(state, 2, 1), state.GetValue<const char*>(3, ""), state.GetValue<uint32_t>(4, 0));
  return 0;
}

int RIRAShader::_declareUniformFloat(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNSN");
  if (!self) return 0;
  self->DeclareUniformFloat(ZeroBased(state, 2, 1), state.GetValue<const char*>(3, ""),
                            state.GetValue<float>(4, 0.0f));
  return 0;
}

int RIRAShader::_declareUniformInt(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNSN");
  if (!self) return 0;
  self->DeclareUniformInt(ZeroBased(state, 2, 1), state.GetValue<const char*>(3, ""), state.GetValue<int>(4, 0));
  return 0;
}

int RIRAShader::_declareUniformSampler(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNSN");
  if (!self) return 0;
  uint32_t index = ZeroBased(state, 2, 1);
  self->DeclareUniform(index, state.GetValue<const char*>(3, ""), RIRAShaderUniform::UNIFORM_SAMPLER);
  // The uniform is declared as a sampler and then takes the fourth argument, default 1, as its
  // integer value.
  if (RIRAShaderUniform* uniform = self->GetUniform(index)) uniform->SetInt(state.GetValue<int>(4, 1));
  return 0;
}

int RIRAShader::_reserveUniforms(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "U")) self->ReserveUniforms(state.GetValue<uint32_t>(2, 0));
  return 0;
}

// Types without a value form here (integers, samplers, pipeline values,
// bones) are left as they are.
int RIRAShader::_setUniformValue(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UN");
  if (!self) return 0;
  RIRAShaderUniform* uniform = self->GetUniform(ZeroBased(state, 2, 1));
  if (!uniform) return 0;
  float values[16];
  // All 16 arguments after the index are read, missing ones as 0, and the type decides how many
  // are used. For example, a VEC2 takes arguments 3 and 4, and a MATRIX copies all sixteen in
  // order into matrix.m.
  for (int i = 0; i < 16; ++i) values[i] = state.GetValue<float>(3 + i, 0.0f);
  switch (uniform->GetType()) {
    case RIRAShaderUniform::UNIFORM_COLOR:
    case RIRAShaderUniform::UNIFORM_PEN_COLOR:
    case RIRAShaderUniform::UNIFORM_VEC4:
      uniform->SetValue(values, 4);
      break;
    case RIRAShaderUniform::UNIFORM_FLOAT:
      uniform->SetFloat(values[0]);
      break;
    case RIRAShaderUniform::UNIFORM_VEC2:
      uniform->SetValue(values, 2);
      break;
    case RIRAShaderUniform::UNIFORM_VEC3:
      uniform->SetValue(values, 3);
      break;
    case RIRAShaderUniform::UNIFORM_MATRIX: {
      USMatrix4x4 matrix;
      std::copy(values, values + 16, matrix.m);
      uniform->SetValue(matrix);
      break;
    }
    default:
      RIRALogPrintf("RIRAShader: setUniformValue has no value form for uniform type %u\n", uniform->GetType());
      break;
  }
  return 0;
}

int RIRAShader::_setVertexAttribute(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNS");
  if (!self) return 0;
  // Attribute locations are given 1-based from Lua, like uniform indices.
  self->SetVertexAttribute(ZeroBased(state, 2, 1), state.GetValue<const char*>(3, ""));
  return 0;
}

int RIRAShader::_setRootFolder(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "US")) self->SetRootFolder(state.GetValue<const char*>(2, ""));
  return 0;
}

int RIRAShader::_setShaderBinary(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "US")) self->LoadShaderBinary(state.GetValue<const char*>(2, ""));
  return 0;
}

int RIRAShader::_load(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "USS");
  if (!self) return 0;
  const char* vertex = state.GetValue<const char*>(2, nullptr);
  const char* fragment = state.GetValue<const char*>(3, nullptr);
  // The fourth argument chooses file names over source text. A missing source arrives as null, so
  // SetSingleSources keeps the stored texts.
  if (state.GetValue<bool>(4, false)) {
    self->SetSourceFiles(vertex, fragment);
  } else {
    self->SetSource(vertex, fragment);
  }
  return 0;
}

int RIRAShader::_setDeferredAssembly(lua_State* L) {
  RIRALuaState state(L);
  // Called without a value, deferred assembly is switched on.
  if (RIRAShader* self = Self(state, "U")) self->SetDeferredAssembly(state.GetValue<bool>(2, true));
  return 0;
}

int RIRAShader::_resetShader(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "U")) self->Clear();
  return 0;
}

int RIRAShader::_setDebugName(lua_State* L) {
  RIRALuaState state(L);
  Self(state, "US");
  return 0;
}

int RIRAShader::_getUsageStats(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "U");
  if (!self) return 0;
  bool permutation = false;
  uint32_t programs = 0;
  uint32_t linked = 0;
  self->GetUsageStats(permutation, programs, linked);
  state.Push(permutation);
  state.Push(programs);
  state.Push(linked);
  // The three values are permutation mode, program count and linked count, in that order.
  return 3;
}

int RIRAShader::_initPermutations(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNN");
  if (!self) return 0;
  // Missing counts default to 0, which InitPermutations refuses.
  self->InitPermutations(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  return 0;
}

int RIRAShader::_setPermutationShaderSource(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNS");
  if (!self) return 0;
  // The fallback of 0 makes a missing stage index wrap out of range, so the call is refused.
  self->SetPermutationShaderSource(ZeroBased(state, 2, 0), state.GetValue<const char*>(3, nullptr),
                                   state.GetValue<bool>(4, false));
  return 0;
}

// {name} adds a flag that starts off; {name, {option, ...}} a switch on its first option.
int RIRAShader::_addPermutationFeature(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "U");
  int top = state.GetTop();
  // The feature table is taken from the last argument.
  if (!self || top < 2 || !lua_istable(state, top)) return 0;
  lua_rawgeti(state, top, 1);
  const char* name = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
  lua_rawgeti(state, top, 2);
  bool added = false;
  // A one-element table is a flag. Otherwise element 2 must be a table whose entries are all
  // strings. For example, {"fog"} makes a flag, {"quality", {"low", "high"}} makes a switch
  // starting at "low", and {"quality", {"low", 3}} is refused.
  if (name && lua_objlen(state, top) == 1) {
    added = self->AddPermutationFlag(name, false);
  } else if (name && lua_istable(state, -1)) {
    std::vector<std::string> options;
    size_t count = lua_objlen(state, -1);
    for (size_t i = 1; i <= count; ++i) {
      lua_rawgeti(state, -1, static_cast<int>(i));
      if (lua_type(state, -1) == LUA_TSTRING) options.emplace_back(lua_tostring(state, -1));
      state.Pop(1);
    }
    added = options.size() == count && self->AddPermutationSwitch(name, options, 0);
  }
  if (!added) RIRALogPrintf("RIRAShader: permutation feature refused\n");
  // This pops the two values pushed for elements 1 and 2.
  state.Pop(2);
  return 0;
}

namespace {

// Numbers of the table at the index, in order; false when an entry is no number.
bool ReadNumbers(RIRALuaState& state, int index, std::vector<uint32_t>& numbers) {
  numbers.clear();
  if (!lua_istable(state, index)) return false;
  // The index is made absolute because each lua_rawgeti push would shift a negative index.
  index = state.AbsIndex(index);
  size_t count = lua_objlen(state, index);
  for (size_t i = 1; i <= count; ++i) {
    lua_rawgeti(state, index, static_cast<int>(i));
    bool number = lua_type(state, -1) == LUA_TNUMBER;
    if (number) numbers.push_back(state.GetValue<uint32_t>(-1, 0));
    state.Pop(1);
    if (!number) return false;
  }
  return true;
}

}  // namespace

// Each entry {{vertex stage, fragment stage}, {state, ...}}: the program and
// the feature states that select it. Entries of another shape are skipped.
int RIRAShader::_bindPermutationShaders(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "U");
  int top = state.GetTop();
  if (!self || top < 2 || !lua_istable(state, top) || !self->IsPermutation()) return 0;
  // Entry k configures program k-1.
  size_t count = lua_objlen(state, top);
  std::vector<uint32_t> numbers;
  for (size_t k = 1; k <= count; ++k) {
    RIRAScopedLuaState entry(state);
    lua_rawgeti(state, top, static_cast<int>(k));
    if (!lua_istable(state, -1) || lua_objlen(state, -1) != 2) continue;
    int item = state.AbsIndex(-1);
    lua_rawgeti(state, item, 1);
    if (!ReadNumbers(state, -1, numbers) || numbers.size() != 2 ||
        !self->SetPermutationProgram(static_cast<uint32_t>(k - 1), numbers[0] - 1, numbers[1] - 1)) {
      RIRALogPrintf("RIRAShader: permutation program %u refused\n", static_cast<uint32_t>(k));
      continue;
    }
    lua_rawgeti(state, item, 2);
    // An entry without a state table still sets its program, but maps no state to it.
    if (!lua_istable(state, -1)) continue;
    int states = state.AbsIndex(-1);
    size_t stateCount = lua_objlen(state, states);
    for (size_t s = 1; s <= stateCount; ++s) {
      lua_rawgeti(state, states, static_cast<int>(s));
      bool read = ReadNumbers(state, -1, numbers);
      state.Pop(1);
      if (!read) continue;
      // Each state list writes positions 0, 1, 2 and so on over a reset state, and unlisted
      // positions keep their defaults. For example, {1, 0} sets position 0 to 1 and position 1 to
      // 0, then maps that key to program k-1.
      self->mPermutations->ResetState();
      for (uint32_t j = 0; j < numbers.size(); ++j) self->mPermutations->SetState(j, numbers[j]);
      if (!self->MapPermutationProgram(static_cast<uint32_t>(k - 1))) {
        RIRALogPrintf("RIRAShader: a permutation state is mapped twice\n");
      }
    }
  }
  // The mapping pass changed the state, so it is put back to its defaults and the cached key is
  // cleared.
  self->ResetPermutationState();
  return 0;
}

int RIRAShader::_resetPermutationState(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAShader* self = Self(state, "U")) self->ResetPermutationState();
  return 0;
}

int RIRAShader::_setPermutationFlag(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "US");
  if (!self) return 0;
  // Without a third argument, the flag is set on.
  self->SetPermutationFlag(state.GetValue<const char*>(2, ""), state.GetValue<bool>(3, true));
  return 0;
}

// The option is a 0-based index or an option name.
int RIRAShader::_setPermutationSwitch(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "US");
  if (!self) return 0;
  const char* name = state.GetValue<const char*>(2, "");
  // A number picks the option by index and a string picks it by name; other types do nothing.
  if (state.IsType(3, LUA_TNUMBER)) {
    self->SetPermutationSwitch(name, state.GetValue<uint32_t>(3, 0));
  } else if (state.IsType(3, LUA_TSTRING)) {
    self->SetPermutationSwitch(name, state.GetValue<const char*>(3, ""));
  }
  return 0;
}

int RIRAShader::_setPermutationState(lua_State* L) {
  RIRALuaState state(L);
  RIRAShader* self = Self(state, "UNN");
  if (!self) return 0;
  // The position and the value both default to 0.
  self->SetPermutationState(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  return 0;
}
