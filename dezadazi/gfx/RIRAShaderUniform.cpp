/*
 * Keeps a CPU copy of one shader uniform's value and sends it to GL only when it has changed.
 * Every setter writes through SetSlot, SetFloat or SetInt, and each of these sets mDirty only when
 * the stored bytes differ or the uniform is already dirty. Bind then calls Upload, which picks the
 * glUniform call by type and sends nothing for a pipeline group whose bit is clear in
 * sUniformUpdateMask. When nothing is sent, the uniform stays dirty, so a later Bind tries it
 * again.
 */
#include "RIRAShaderUniform.h"

#include "RIRAAttrOp.h"
#include "RIRAGLCalls.h"
#include "RIRARenderState.h"
#include "USAffine3D.h"
#include "USColorVec.h"
#include "USMatrix4x4.h"

#include <cstring>

// All four group bits start set, so every pipeline uniform is let through; a mask of 0 makes Bind
// skip every upload.
uint32_t RIRAShaderUniform::sUniformUpdateMask = 0xffff;

namespace {

constexpr uint32_t kMatrixFloats = 16;

// Row and column are swapped. For example, out[1] (row 0, column 1) takes matrix.m[4].
void Transposed(const USMatrix4x4& matrix, float out[kMatrixFloats]) {
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t column = 0; column < 4; ++column) out[row * 4 + column] = matrix.m[column * 4 + row];
  }
}

// A flat index i falls on the diagonal when i % 5 == 0, that is at 0, 5, 10 and 15.
void FillIdentity(float* out) {
  for (uint32_t i = 0; i < kMatrixFloats; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Returns the number of floats in mBuffer; scalar, int, sampler and texture types live in the
// union and need 0. Bones take 16 * 50 = 800 floats.
uint32_t ValueFloats(uint32_t type) {
  switch (type) {
    case RIRAShaderUniform::UNIFORM_VEC2:
      return 2;
    case RIRAShaderUniform::UNIFORM_VEC3:
      return 3;
    case RIRAShaderUniform::UNIFORM_COLOR:
    case RIRAShaderUniform::UNIFORM_VEC4:
    case RIRAShaderUniform::UNIFORM_PEN_COLOR:
      return 4;
    case RIRAShaderUniform::UNIFORM_TRANSFORM:
    case RIRAShaderUniform::UNIFORM_MATRIX:
    case RIRAShaderUniform::UNIFORM_VIEW_PROJ:
    case RIRAShaderUniform::UNIFORM_WORLD:
    case RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ:
    case RIRAShaderUniform::UNIFORM_UV:
      return kMatrixFloats;
    case RIRAShaderUniform::UNIFORM_BONES:
      return kMatrixFloats * RIRAShaderUniform::MAX_BONES;
    default:
      return 0;
  }
}

// Relies on the enum order: TRANSFORM, MATRIX, VIEW_PROJ, WORLD, WORLD_VIEW_PROJ, UV and BONES are
// contiguous.
bool IsMatrixType(uint32_t type) {
  return type >= RIRAShaderUniform::UNIFORM_TRANSFORM && type <= RIRAShaderUniform::UNIFORM_BONES;
}

}  // namespace

void RIRAShaderUniform::SetType(uint32_t type) {
  mType = type;
  mBuffer.assign(ValueFloats(type), 0.0f);
  // Colors start as opaque white (four 1.0s) rather than zeros.
  if (type == UNIFORM_COLOR || type == UNIFORM_PEN_COLOR) mBuffer.assign(4, 1.0f);
  if (IsMatrixType(type)) {
    // Each 16-float block starts as the identity, so a bones buffer holds 50 identity matrices
    // until bones are set.
    for (uint32_t i = 0; i < mBuffer.size(); i += kMatrixFloats) FillIdentity(mBuffer.data() + i);
  }
  mDirty = true;
}

void RIRAShaderUniform::SetSlot(uint32_t offset, const float* values, uint32_t count) {
  // A write that would run past the buffer is dropped without a trace. This covers any vector or
  // matrix write to a scalar type, whose buffer is empty.
  if (offset + count > mBuffer.size()) return;
  float* slot = mBuffer.data() + offset;
  size_t bytes = count * sizeof(float);
  // Skipping the write on equal bytes lets a clean uniform stay clean; once dirty, it just copies.
  if (!mDirty && std::memcmp(slot, values, bytes) == 0) return;
  std::memcpy(slot, values, bytes);
  mDirty = true;
}

void RIRAShaderUniform::SetValue(const float* values, uint32_t count) {
  SetSlot(0, values, count);
}

void RIRAShaderUniform::SetValue(const USColorVec& color) {
  const float values[4] = {color.mR, color.mG, color.mB, color.mA};
  SetSlot(0, values, 4);
}

void RIRAShaderUniform::SetValue(const USMatrix4x4& matrix) {
  float values[kMatrixFloats];
  Transposed(matrix, values);
  SetSlot(0, values, kMatrixFloats);
}

// Widened to the 4x4 it stands for and stored like one, so that a transform
// uniform moves points the way the transform does.
void RIRAShaderUniform::SetValue(const USAffine3D& affine) {
  USMatrix4x4 widened;
  widened.InitAffine(affine);
  SetValue(widened);
}

void RIRAShaderUniform::SetFloat(float value) {
  // With a NaN, the comparison is never equal, so the uniform is marked dirty every time.
  if (mFloat == value) return;
  mFloat = value;
  mDirty = true;
}

void RIRAShaderUniform::SetInt(int32_t value) {
  if (mInt == value) return;
  mInt = value;
  mDirty = true;
}

// Unlike the other matrices, stored as they are: skinning shaders multiply
// the bone on the left of the point (bones[i] * position).
void RIRAShaderUniform::SetBones(const USAffine3D* bones, uint32_t count) {
  // Bones past count keep whatever was last stored in their slots.
  if (count > MAX_BONES) count = MAX_BONES;
  for (uint32_t i = 0; i < count; ++i) {
    USMatrix4x4 widened;
    widened.InitAffine(bones[i]);
    SetSlot(i * kMatrixFloats, widened.m, kMatrixFloats);
  }
}

bool RIRAShaderUniform::ApplyAttrOp(RIRAAttrOp& op, uint32_t opCode) {
  if (opCode == RIRAAttrOp::SET) {
    switch (mType) {
      case UNIFORM_COLOR:
        // A SET whose value is of another kind is ignored but still counts as handled (true).
        if (op.Holds<USColorVec>()) SetValue(op.GetValue(USColorVec()));
        break;
      case UNIFORM_FLOAT:
        SetFloat(op.GetValue(0.0f));
        break;
      case UNIFORM_INT:
      case UNIFORM_SAMPLER:
        // Samplers take the int too, but BindUniforms overwrites it with the declaration-order
        // unit at every bind.
        SetInt(op.GetValue<int32_t>(0));
        break;
      case UNIFORM_TRANSFORM:
        if (op.Holds<USAffine3D>()) SetValue(op.GetValue(USAffine3D()));
        break;
      case UNIFORM_MATRIX:
        if (op.Holds<USMatrix4x4>()) SetValue(op.GetValue(USMatrix4x4()));
        break;
      default:
        break;
    }
    return true;
  }
  if (opCode == RIRAAttrOp::ADD) {
    if (mType == UNIFORM_FLOAT) {
      float value = op.GetValue(0.0f);
      // An ADD of zero, or on any other type, leaves the uniform clean.
      if (value != 0.0f) SetFloat(mFloat + value);
    } else if (mType == UNIFORM_INT) {
      int32_t value = op.GetValue<int32_t>(0);
      if (value != 0) SetInt(mInt + value);
    }
    return true;
  }
  return false;
}

void RIRAShaderUniform::Bind(int32_t location, bool force) {
  // Location -1 means the program has no such uniform; mDirty is kept so another program can still
  // receive the value.
  if (location == -1 || sUniformUpdateMask == 0) return;
  if (!mDirty && !force) return;
  // glUniform calls write to whichever program GL has current, so ApplyProgram runs first.
  RIRARenderState::ApplyProgram();
  mDirty = !Upload(location);
}

// False when nothing was sent: the uniform is then tried again at the next upload.
bool RIRAShaderUniform::Upload(int32_t location) const {
  const RIRAGLCalls& gl = RIRAGL();
  const float* values = mBuffer.data();
  uint32_t mask = sUniformUpdateMask;
  switch (mType) {
    case UNIFORM_COLOR:
    case UNIFORM_VEC4:
    case UNIFORM_PEN_COLOR:
      gl.Uniform4fv(location, 1, values);
      return true;
    case UNIFORM_FLOAT:
      gl.Uniform1f(location, mFloat);
      return true;
    case UNIFORM_VEC2:
      gl.Uniform2fv(location, 1, values);
      return true;
    case UNIFORM_VEC3:
      gl.Uniform3fv(location, 1, values);
      return true;
    case UNIFORM_INT:
      gl.Uniform1i(location, mInt);
      return true;
    case UNIFORM_SAMPLER:
    case UNIFORM_TEXTURE:
      // The stored int is one above the texture unit; BindUniforms stores 2 for the first sampler,
      // which is then sent as unit 1.
      gl.Uniform1i(location, mInt - 1);
      return true;
    case UNIFORM_TRANSFORM:
    case UNIFORM_MATRIX:
      gl.UniformMatrix4fv(location, 1, GL_FALSE, values);
      return true;
    case UNIFORM_VIEW_PROJ:
      if (!(mask & UPDATE_VIEW_PROJ)) return false;
      gl.UniformMatrix4fv(location, 1, GL_FALSE, values);
      return true;
    case UNIFORM_WORLD:
      if (!(mask & UPDATE_WORLD)) return false;
      gl.UniformMatrix4fv(location, 1, GL_FALSE, values);
      return true;
    case UNIFORM_WORLD_VIEW_PROJ:
      // Passes when either bit is set, because this product depends on both world and
      // view-projection.
      if (!(mask & (UPDATE_WORLD | UPDATE_VIEW_PROJ))) return false;
      gl.UniformMatrix4fv(location, 1, GL_FALSE, values);
      return true;
    case UNIFORM_UV:
      if (!(mask & UPDATE_UV)) return false;
      gl.UniformMatrix4fv(location, 1, GL_FALSE, values);
      return true;
    case UNIFORM_BONES:
      if (!(mask & UPDATE_BONES)) return false;
      // Always sends all 50 matrices, including any left at identity or from an earlier frame.
      gl.UniformMatrix4fv(location, MAX_BONES, GL_FALSE, values);
      return true;
    default:
      return false;
  }
}
