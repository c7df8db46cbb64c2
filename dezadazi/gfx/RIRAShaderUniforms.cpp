// A shader's uniform table: declarations, values set by name, and the
// pipeline values the graphics device hands the current shader.
#include "RIRAShader.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRARenderState.h"
#include "USColorVec.h"
#include "USMatrix4x4.h"

// Clears all declarations and name lookups. Every linked program gets count locations of -1, so
// nothing uploads until DeclareUniform looks the names up again.
void RIRAShader::ReserveUniforms(uint32_t count) {
  mUniforms.clear();
  mUniformNames.clear();
  mUniforms.resize(count);
  auto forget = [count](RIRAShaderProgram& program) {
    if (program.mHandle) program.mUniformAddresses.assign(count, -1);
  };
  forget(mUniqueProgram);
  for (RIRAShaderProgram& program : mPermutationPrograms) forget(program);
}

void RIRAShader::DeclareUniform(uint32_t index, const char* name, uint32_t type) {
  if (index >= mUniforms.size()) return;
  RIRAShaderUniform& uniform = mUniforms[index];
  // Clearing type and buffer first makes SetType start from an empty slot. The union value is
  // kept, so DeclareUniformFloat and DeclareUniformInt overwrite it afterwards.
  uniform.mType = RIRAShaderUniform::UNIFORM_NONE;
  uniform.mBuffer.clear();
  uniform.mName = name ? name : "";
  uniform.SetType(type);
  // A second declaration with the same name points the lookup at the later index, while the
  // earlier entry stays in mUniforms.
  mUniformNames[USHashedString(uniform.mName.c_str()).GetHash()] = index;
  LocateUniform(index);
}

void RIRAShader::DeclareUniformFloat(uint32_t index, const char* name, float value) {
  DeclareUniform(index, name, RIRAShaderUniform::UNIFORM_FLOAT);
  // SetType already marked the uniform dirty, so the value is sent at the next bind even if
  // SetFloat sees no change.
  if (index < mUniforms.size()) mUniforms[index].SetFloat(value);
}

void RIRAShader::DeclareUniformInt(uint32_t index, const char* name, int32_t value) {
  DeclareUniform(index, name, RIRAShaderUniform::UNIFORM_INT);
  if (index < mUniforms.size()) mUniforms[index].SetInt(value);
}

// The name stays in mUniformNames and the locations stay as they are. Upload sends nothing for
// UNIFORM_NONE.
void RIRAShader::ClearUniform(uint32_t index) {
  if (index >= mUniforms.size()) return;
  mUniforms[index].mType = RIRAShaderUniform::UNIFORM_NONE;
  mUniforms[index].mBuffer.clear();
}

// Programs linked before the declaration learn where the uniform lives.
void RIRAShader::LocateUniform(uint32_t index) {
  auto locate = [this, index](RIRAShaderProgram& program) {
    if (!program.mHandle) return;
    // Grows the table for indices declared after the program was linked, filling new slots with
    // -1.
    program.mUniformAddresses.resize(mUniforms.size(), -1);
    const RIRAShaderUniform& uniform = mUniforms[index];
    program.mUniformAddresses[index] = uniform.mType == RIRAShaderUniform::UNIFORM_NONE
                                         ? -1
                                         : RIRAGL().GetUniformLocation(program.mHandle, uniform.mName.c_str());
  };
  locate(mUniqueProgram);
  for (RIRAShaderProgram& program : mPermutationPrograms) locate(program);
}

RIRAShaderUniform* RIRAShader::GetUniform(uint32_t index) {
  return index < mUniforms.size() ? &mUniforms[index] : nullptr;
}

// Reads the location from the program GetCurrentProgram returns. It is -1 when there is no current
// program or the index was never located in it.
int32_t RIRAShader::GetUniformLocation(uint32_t index) {
  RIRAShaderProgram* program = GetCurrentProgram();
  if (!program || index >= program->mUniformAddresses.size()) return -1;
  return program->mUniformAddresses[index];
}

// Names are matched by hash only, through the table DeclareUniform fills; -1 is returned for null
// or unknown names.
int32_t RIRAShader::FindUniform(const char* name) const {
  if (!name) return -1;
  auto it = mUniformNames.find(USHashedString(name).GetHash());
  return it == mUniformNames.end() ? -1 : static_cast<int32_t>(it->second);
}

// The n-th declared sampler reads texture unit n.
void RIRAShader::BindUniforms(RIRAShaderProgram& program, bool force) {
  // Samplers are renumbered at every bind from the declaration order. Numbers are stored one above
  // the unit, so the third sampler gets mInt 4 and unit 3.
  program.mSamplerCounter = 0;
  for (uint32_t i = 0; i < mUniforms.size(); ++i) {
    RIRAShaderUniform& uniform = mUniforms[i];
    if (uniform.mType == RIRAShaderUniform::UNIFORM_SAMPLER) {
      ++program.mSamplerCounter;
      uniform.SetInt(program.mSamplerCounter + 1);
    }
    // A uniform declared after the program's table was sized gets -1 and stays dirty for a later
    // bind.
    uniform.Bind(i < program.mUniformAddresses.size() ? program.mUniformAddresses[i] : -1, force);
  }
}

// The program GL uses for this shader right now, if it is this shader's:
// uploads to any other program would land in the wrong place.
RIRAShaderProgram* RIRAShader::ProgramInUse() {
  RIRAShaderProgram* program = mLastBoundProgram;
  // Compares the wanted program in RIRARenderState, not the one GL has applied, with the handle
  // this shader last bound.
  if (!program || !program->mHandle || RIRARenderState::GetWantedProgram() != program->mHandle) return nullptr;
  return program;
}

void RIRAShader::UploadDirty(RIRAShaderProgram* program, uint32_t index) {
  // With no program in use, the new value stays dirty and is sent by the next BindUniforms.
  if (!program || !mUniforms[index].IsDirty() || index >= program->mUniformAddresses.size()) return;
  mUniforms[index].Bind(program->mUniformAddresses[index], false);
}

bool RIRAShader::SetSamplerTexture(const char* name, RIRAGfxResource* texture, bool upload) {
  int32_t index = FindUniform(name);
  RIRAShaderProgram* program = GetCurrentProgram();
  if (!program || index < 0) return false;
  RIRAShaderUniform& uniform = mUniforms[index];
  if (uniform.mType != RIRAShaderUniform::UNIFORM_SAMPLER) return false;
  // Uses the unit that the last BindUniforms gave this sampler.
  RIRAGfxDevice::Get()->SetTexture(texture, static_cast<uint32_t>(uniform.mInt - 1));
  if (upload) UploadDirty(ProgramInUse(), static_cast<uint32_t>(index));
  return true;
}

namespace {

// Only samplers are refused; any other type, UNIFORM_NONE included, accepts the write.
bool IsValueUniform(uint32_t type) {
  return type != RIRAShaderUniform::UNIFORM_SAMPLER;
}

}  // namespace

bool RIRAShader::SetUniformFloat(const char* name, float value, bool upload) {
  int32_t index = FindUniform(name);
  // Each of these setters returns false for no current program, an unknown name or a sampler. True
  // does not mean the value fit: SetSlot drops a write larger than the buffer, and a float written
  // to a vector type goes into the union, which its Upload does not read.
  if (!GetCurrentProgram() || index < 0 || !IsValueUniform(mUniforms[index].mType)) return false;
  mUniforms[index].SetFloat(value);
  if (upload) UploadDirty(ProgramInUse(), static_cast<uint32_t>(index));
  return true;
}

bool RIRAShader::SetUniformVec2(const char* name, const float value[2], bool upload) {
  int32_t index = FindUniform(name);
  if (!GetCurrentProgram() || index < 0 || !IsValueUniform(mUniforms[index].mType)) return false;
  mUniforms[index].SetValue(value, 2);
  if (upload) UploadDirty(ProgramInUse(), static_cast<uint32_t>(index));
  return true;
}

bool RIRAShader::SetUniformVec3(const char* name, const float value[3], bool upload) {
  int32_t index = FindUniform(name);
  if (!GetCurrentProgram() || index < 0 || !IsValueUniform(mUniforms[index].mType)) return false;
  mUniforms[index].SetValue(value, 3);
  if (upload) UploadDirty(ProgramInUse(), static_cast<uint32_t>(index));
  return true;
}

bool RIRAShader::SetUniformVec4(const char* name, const float value[4], bool upload) {
  int32_t index = FindUniform(name);
  if (!GetCurrentProgram() || index < 0 || !IsValueUniform(mUniforms[index].mType)) return false;
  mUniforms[index].SetValue(value, 4);
  if (upload) UploadDirty(ProgramInUse(), static_cast<uint32_t>(index));
  return true;
}

void RIRAShader::SetPenColor(const USColorVec& color, bool upload) {
  // With upload false, a null program makes UploadDirty a no-op, so the color waits for the next
  // bind.
  RIRAShaderProgram* program = upload ? ProgramInUse() : nullptr;
  for (uint32_t i = 0; i < mUniforms.size(); ++i) {
    if (mUniforms[i].mType != RIRAShaderUniform::UNIFORM_PEN_COLOR) continue;
    mUniforms[i].SetValue(color);
    UploadDirty(program, i);
  }
}

void RIRAShader::UpdatePipelineTransforms(const USMatrix4x4& world, const USMatrix4x4& view,
                                          const USMatrix4x4& projection) {
  RIRAShaderProgram* program = ProgramInUse();
  // The two products are built at most once per call, and only when the shader has a pipeline
  // matrix uniform.
  bool productsMade = false;
  USMatrix4x4 viewProj, worldViewProj;
  for (uint32_t i = 0; i < mUniforms.size(); ++i) {
    RIRAShaderUniform& uniform = mUniforms[i];
    uint32_t type = uniform.mType;
    if (type != RIRAShaderUniform::UNIFORM_VIEW_PROJ && type != RIRAShaderUniform::UNIFORM_WORLD &&
        type != RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ) {
      continue;
    }
    if (!productsMade) {
      viewProj.Multiply(view, projection);
      worldViewProj.Multiply(world, viewProj);
      productsMade = true;
    }
    // SetValue transposes each matrix, and an unchanged matrix leaves the uniform clean, so
    // nothing is uploaded.
    uniform.SetValue(type == RIRAShaderUniform::UNIFORM_WORLD       ? world
                     : type == RIRAShaderUniform::UNIFORM_VIEW_PROJ ? viewProj
                                                                    : worldViewProj);
    UploadDirty(program, i);
  }
}

void RIRAShader::SetBones(const USAffine3D* bones, uint32_t count) {
  // Clamped here with a log line; RIRAShaderUniform::SetBones would also cut the count to 50, but
  // silently.
  if (count > RIRAShaderUniform::MAX_BONES) {
    RIRALogPrintf("RIRAShader: %u bones cut to %u\n", count, RIRAShaderUniform::MAX_BONES);
    count = RIRAShaderUniform::MAX_BONES;
  }
  RIRAShaderProgram* program = ProgramInUse();
  for (uint32_t i = 0; i < mUniforms.size(); ++i) {
    if (mUniforms[i].mType != RIRAShaderUniform::UNIFORM_BONES) continue;
    mUniforms[i].SetBones(bones, count);
    UploadDirty(program, i);
  }
}

// Goes through the transposing SetValue, unlike bones.
void RIRAShader::SetUVTransform(const USMatrix4x4& transform) {
  RIRAShaderProgram* program = ProgramInUse();
  for (uint32_t i = 0; i < mUniforms.size(); ++i) {
    if (mUniforms[i].mType != RIRAShaderUniform::UNIFORM_UV) continue;
    mUniforms[i].SetValue(transform);
    UploadDirty(program, i);
  }
}
