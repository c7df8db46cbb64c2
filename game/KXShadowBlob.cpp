/*
 * Draws a character's ground shadow as one triangle fan and feeds its shader the positions of the
 * character and its two foot joints. AffirmGeometry builds the fan's vertex buffer when it is
 * first needed, and SetSize or SetTesselation discard it so that the next draw or bounds query
 * builds a new one. Each Draw reads the linked dynamic mesh's light state for colour, scale,
 * stretch and a local cast direction, and scales the world matrix by them. When both the mesh and
 * a shader exist, Draw sets the blob uniforms from ComputeLocalPositions and ComputeUniforms
 * before drawing. The Lua functions at the end only set fields or call these setters.
 */
#include "KXShadowBlob.h"

#include "KXDynamicMesh.h"
#include "KXLightProbe.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaState.h"
#include "RIRAMaterial.h"
#include "RIRARenderState.h"
#include "RIRAShader.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormatMgr.h"

#include <algorithm>
#include <cmath>

namespace {

// 2 pi as a float, the full angle the rim's vertices cover.
constexpr float kTwoPi = 6.2831855f;

// Keeps the foot lifts and the centre blob's dimming factors within 0 and 1.
float Clamp01(float value) {
  return std::min(std::max(value, 0.0f), 1.0f);
}

// How far a foot is lifted above its blob's base, over the fade distance.
// A fade distance of 0 lifts it fully at once rather than dividing by zero.
float FootLift(float rise, float fadeDistance) {
  if (fadeDistance == 0.0f) return rise > 0.0f ? 1.0f : 0.0f;
  // For example, a rise of 40 over a fade distance of 80 gives 0.5, and a negative rise clamps to
  // 0.
  return Clamp01(rise / fadeDistance);
}

// The matrix's translation is read from elements 9 to 11; this is how the foot joints' positions
// are taken from their matrices.
USVec3D Translation(const USAffine3D& matrix) {
  USVec3D point;
  point.Init(matrix.m[9], matrix.m[10], matrix.m[11]);
  return point;
}

}  // namespace

KXShadowBlob::KXShadowBlob() {
  RTTI_BEGIN(KXShadowBlob)
    RTTI_EXTEND(RIRAProp)
  RTTI_END
  // What layers gather; a deck would have given it.
  SetQueryMask(1);
}

// Frees the fan and drops the link to the mesh.
KXShadowBlob::~KXShadowBlob() {
  DiscardGeometry();
  mMesh.Clear();
}

// Destroys, then releases, the buffer taken in AffirmGeometry and nulls the pointer, so the next
// AffirmGeometry builds a fresh one; with no buffer it does nothing.
void KXShadowBlob::DiscardGeometry() {
  if (!mVertexBuffer) return;
  mVertexBuffer->Destroy();
  mVertexBuffer->Release();
  mVertexBuffer = nullptr;
}

void KXShadowBlob::SetTesselation(double count) {
  // The old fan goes first, since its vertex count stops matching mTesselation once the count
  // changes.
  DiscardGeometry();
  // Also catches NaN, before it narrows.
  if (!(count >= kMinTesselation)) count = kMinTesselation;
  // The upper clamp happens in double so the narrowing cast always fits; the fraction is then
  // truncated, so 10.9 gives 10, while 2.5 has already become 3 above.
  mTesselation = static_cast<int32_t>(std::min<double>(count, kMaxTesselation));
}

void KXShadowBlob::SetSize(float size) {
  // The radius is baked into the rim vertices, so a new size needs a new fan.
  DiscardGeometry();
  mSize = size;
}

// The centre, then the rim from angle 0 round to 2 pi, whose last vertex repeats the first.
RIRAVertexBuffer* KXShadowBlob::AffirmGeometry() {
  // A built buffer is returned as it is until DiscardGeometry drops it.
  if (mVertexBuffer) return mVertexBuffer;
  const uint8_t descriptor[] = {RIRAVertexFormat::ATTR_USE_COORD, 2};
  // One attribute of two floats per vertex; if no such format can be had, no buffer is made and
  // callers skip drawing.
  RIRAVertexFormat* format = RIRAVertexFormatMgr::Get()->AffirmFormat(1, descriptor);
  if (!format) return nullptr;
  mVertexBuffer = new RIRAVertexBuffer();
  // The blob holds its own reference, which DiscardGeometry gives up.
  mVertexBuffer->Retain();
  mVertexBuffer->SetFormat(format);
  // Space for one centre vertex plus mTesselation rim vertices; the vertex count in Draw's
  // DrawArrays call must match this.
  mVertexBuffer->Reserve(static_cast<uint32_t>(mTesselation + 1) * format->GetVertexSize());
  const float center[2] = {0.0f, 0.0f};
  mVertexBuffer->WriteBytes(center, sizeof(center));
  // Dividing by mTesselation - 1 makes the last rim angle exactly 2 pi. With the default of 10 the
  // step is 2 pi / 9 over 9 rim segments; the minimum of 3 keeps the divisor at 2 or more.
  float step = kTwoPi / static_cast<float>(mTesselation - 1);
  for (int32_t i = 0; i < mTesselation; ++i) {
    float angle = static_cast<float>(i) * step;
    const float rim[2] = {mSize * std::cos(angle), mSize * std::sin(angle)};
    mVertexBuffer->WriteBytes(rim, sizeof(rim));
  }
  mVertexBuffer->Bless();
  mVertexBuffer->Load();
  return mVertexBuffer;
}

// The fan's box to the world and back: a turned blob gets the box that holds it either way.
uint32_t KXShadowBlob::GetPropBounds(USBox& bounds) {
  RIRAVertexBuffer* buffer = AffirmGeometry();
  // A fan that cannot be built or has no vertices gives empty bounds.
  if (!buffer || buffer->GetVertexCount() == 0) return BOUNDS_EMPTY;
  bounds = buffer->GetBounds();
  bounds.Transform(GetLocalToWorldMtx());
  bounds.Transform(GetWorldToLocalMtx());
  return BOUNDS_OK;
}

void KXShadowBlob::Draw(int32_t) {
  // A hidden blob draws nothing and does not build its fan.
  if (!mVisible) return;
  RIRAVertexBuffer* buffer = AffirmGeometry();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->ResetUVTransform();
  LoadGfxState();
  if (!buffer || !buffer->Bind()) return;

  // Without a linked mesh, scale and stretch stay 1, the direction stays (0, 1) and the length
  // stays 0, and no uniforms are set.
  KXDynamicMesh* mesh = mMesh.Get();
  float scale = 1.0f;
  float stretch = 1.0f;
  float direction[2] = {0.0f, 1.0f};
  float length = 0.0f;
  ReadLight(mesh, scale, stretch, direction, length);

  USAffine3D world = GetLocalToWorldMtx();
  // The first axis (elements 0 to 2) takes the light's scale and the second (elements 3 to 5)
  // takes scale times stretch, so stretch lengthens the blob along its local y only.
  for (uint32_t i = 0; i < 3; ++i) {
    world.m[i] *= scale;
    world.m[3 + i] *= scale * stretch;
  }
  // The world length of the local y axis after that stretch: for an unrotated, unscaled prop with
  // scale 2 and stretch 1.5 it is 3. ComputeUniforms scales the blob offsets by it.
  float yScale = std::sqrt(world.m[3] * world.m[3] + world.m[4] * world.m[4] + world.m[5] * world.m[5]);
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);

  RIRAShader* shader = FindShader();
  // Uniforms need both the mesh's joints and a shader to receive them.
  if (mesh && shader) SetUniforms(*mesh, *shader, scale, yScale, direction, length);
  device->UpdateShaderGlobals(true);
  // The draw is skipped when the device reports that it cannot draw, but the UV transform is still
  // reset afterwards.
  if (device->CanDraw()) {
    device->BeginDrawCall("KXShadowBlob::Draw", mName.c_str());
    RIRARenderState::ApplyState();
    // The centre plus mTesselation rim vertices, as AffirmGeometry wrote them.
    RIRAGL().DrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(mTesselation + 1));
    device->EndDrawCall();
  }
  device->ResetUVTransform();
}

// The colour goes straight into the prop's own colour: the drawn colour follows at its next node update.
void KXShadowBlob::ReadLight(KXDynamicMesh* mesh, float& scale, float& stretch, float direction[2], float& length) {
  // With no mesh, the caller's defaults are left as they are.
  if (!mesh) return;
  const KXLightAttributeSet& light = mesh->GetLightState();
  const float* colour = light.mValues[KXLightProbe::VAT_SHADOW_COLOR];
  USColorVec::Set(colour[0], colour[1], colour[2], colour[3]);
  scale = light.mValues[KXLightProbe::VAT_SHADOW_BLOBSIZE_YSCALE][0];
  stretch = light.mValues[KXLightProbe::VAT_SHADOW_BLOBSIZE_YSCALE][1];
  const float* cast = light.mValues[KXLightProbe::VAT_SHADOW_DIRECTION_LENGTH];
  const USAffine3D& toLocal = GetWorldToLocalMtx();
  // Only the 2x2 part of the world-to-local matrix turns the cast vector, with its x negated, so
  // translation plays no part. With an identity matrix and a cast of (3, 4), the direction becomes
  // (-0.6, 0.8).
  float x = toLocal.m[0] * -cast[0] + toLocal.m[3] * cast[1];
  float y = toLocal.m[1] * -cast[0] + toLocal.m[4] * cast[1];
  float norm = std::sqrt(x * x + y * y);
  // A light without a direction keeps the default one rather than a zero vector.
  if (norm > 0.0f) {
    direction[0] = x / norm;
    direction[1] = y / norm;
  }
  // The cast's third value is passed on as the shadow length, unnormalised.
  length = cast[2];
}

// The material's shader comes first and the prop's own shader is the fallback; the result is null
// when neither exists.
RIRAShader* KXShadowBlob::FindShader() const {
  RIRAMaterial* material = GetMaterial();
  RIRAShader* shader = material ? material->GetShader() : nullptr;
  return shader ? shader : GetShader();
}

void KXShadowBlob::ComputeLocalPositions(KXDynamicMesh& mesh, USVec3D& center, USVec3D feet[2]) const {
  const USAffine3D& toLocal = GetWorldToLocalMtx();
  const float* pivot = mesh.GetEntityPivot();
  center.Init(pivot[0], pivot[1], pivot[2]);
  toLocal.Transform(center);
  for (uint32_t k = 0; k < 2; ++k) {
    USAffine3D joint;
    // A negative joint index, which a script's joint 0 gives, or a joint the mesh cannot supply,
    // puts that foot on the already local centre.
    if (mFootJoints[k] < 0 || !mesh.GetJointMatrix(static_cast<uint32_t>(mFootJoints[k]), joint)) {
      feet[k] = center;
      continue;
    }
    // The joint's translation is taken in world space and brought into the blob's local space in
    // the same way as the pivot.
    feet[k] = Translation(joint);
    toLocal.Transform(feet[k]);
  }
}

void KXShadowBlob::SetUniforms(KXDynamicMesh& mesh, RIRAShader& shader, float scale, float yScale,
                               const float direction[2], float length) const {
  USVec3D center;
  USVec3D feet[2];
  ComputeLocalPositions(mesh, center, feet);
  Uniforms uniforms = ComputeUniforms(center, feet, yScale);
  float size[4];
  // The four shadow sizes follow the light's scale, as the fan does in Draw.
  for (uint32_t i = 0; i < 4; ++i) size[i] = mShadowSize[i] * scale;
  const float dirLength[3] = {direction[0], direction[1], length};
  shader.SetUniformVec2("g_vCenter", uniforms.mCenter, true);
  shader.SetUniformVec3("g_vFoot1", uniforms.mFoot[0], true);
  shader.SetUniformVec3("g_vFoot2", uniforms.mFoot[1], true);
  shader.SetUniformVec2("g_vShadowIntensity", uniforms.mIntensity, true);
  shader.SetUniformVec4("g_vCenterFootSize", size, true);
  shader.SetUniformVec3("g_vShadowDirLength", dirLength, true);
}

// The centre blob dims as the feet lift, and as the centre leaves the span
// between the feet; feet at one x span nothing and leave it undimmed by that.
KXShadowBlob::Uniforms KXShadowBlob::ComputeUniforms(const USVec3D& center, const USVec3D feet[2], float yScale) const {
  Uniforms out;
  out.mCenter[0] = center.mX;
  // Offsets are in unstretched units, and yScale makes them follow the stretched y axis: with the
  // default centre offset of -10 and a yScale of 3, the centre blob's y is 30 less than the
  // pivot's.
  out.mCenter[1] = center.mY + mCenterOffset * yScale;
  for (uint32_t k = 0; k < 2; ++k) {
    float base = center.mY + mFootOffsets[k] * yScale;
    out.mFoot[k][0] = feet[k].mX;
    out.mFoot[k][1] = base;
    // With the pivot at y 0, a yScale of 1 and the first foot's default offset of -40, a foot at y
    // -80 rises 40, which over the default fade distance of 80 gives a lift of 0.5.
    out.mFoot[k][2] = FootLift(base - feet[k].mY, mFootFadeDistance);
  }
  out.mIntensity[0] = mIntensities[0];
  out.mIntensity[1] = mIntensities[1];
  if (mModulateCenterIntensity) {
    const float* foot0 = out.mFoot[0];
    const float* foot1 = out.mFoot[1];
    // This factor is 1 while at least one foot is fully down and reaches 0 only when both are
    // fully lifted: lifts of 0.5 and 0.5 give 1, and lifts of 0.75 and 1 give 0.25.
    float grounded = Clamp01((1.0f - foot1[2]) + (1.0f - foot0[2]));
    float span = std::fabs(foot0[0] - foot1[0]);
    float outside = 0.0f;
    if (span > 0.0f) {
      // The summed distances to the feet exceed the span only when the centre lies outside it.
      // Feet at x -10 and 10 with the centre at 0 give 20 - 20 = 0, so no dimming; with the centre
      // at 20 they give (10 + 30 - 20) / 20 = 1, so full dimming.
      outside = Clamp01((std::fabs(foot1[0] - center.mX) + std::fabs(foot0[0] - center.mX) - span) / span);
    }
    // Only the centre blob's intensity is dimmed; the feet's intensity stays as set.
    out.mIntensity[1] = (1.0f - outside) * grounded * mIntensities[1];
  }
  return out;
}

void KXShadowBlob::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setName", _setName},
    {"setDynMesh", _setDynMesh},
    {"setFootBlobParameters", _setFootBlobParameters},
    {"setFootBlobFadeDistance", _setFootBlobFadeDistance},
    {"setCenterBlobOffset", _setCenterBlobOffset},
    {"setShadowIntensity", _setShadowIntensity},
    {"modulateCenterIntensity", _modulateCenterIntensity},
    {"setShadowSize", _setShadowSize},
    {"setTesselation", _setTesselation},
    {"setSize", _setSize},
    {"setVisible", _setVisible},
    {nullptr, nullptr},
  };
  // The list ends with the null pair that luaL_register needs to find its end.
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// Checks that argument 1 is userdata and returns the blob it holds, or null so that the caller
// does nothing.
KXShadowBlob* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXShadowBlob>(1, true);
}

}  // namespace

int KXShadowBlob::_setName(lua_State* L) {
  RIRALuaState state(L);
  // The name only labels the blob's draw call.
  if (KXShadowBlob* self = Self(state, "U")) self->mName = state.GetValue<const char*>(2, "");
  return 0;
}

int KXShadowBlob::_setDynMesh(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "UU")) self->mMesh.Set(state.GetLuaObject<KXDynamicMesh>(2, false));
  return 0;
}

// Joints are numbered from 1 in scripts.
int KXShadowBlob::_setFootBlobParameters(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "UBNN")) {
    // A true or missing second argument picks the first foot slot and false picks the second.
    // Joint 1, the default, becomes index 0, and joint 0 becomes -1, which ComputeLocalPositions
    // treats as no joint.
    uint32_t slot = state.GetValue<bool>(2, true) ? 0 : 1;
    self->mFootJoints[slot] = state.GetValue<int>(3, 1) - 1;
    self->mFootOffsets[slot] = state.GetValue<float>(4, 0.0f);
  }
  return 0;
}

int KXShadowBlob::_setFootBlobFadeDistance(lua_State* L) {
  RIRALuaState state(L);
  // A fade distance of 0 makes any positive rise lift a foot fully, as FootLift shows.
  if (KXShadowBlob* self = Self(state, "U")) self->mFootFadeDistance = state.GetValue<float>(2, 100.0f);
  return 0;
}

int KXShadowBlob::_setCenterBlobOffset(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) self->mCenterOffset = state.GetValue<float>(2, 0.0f);
  return 0;
}

int KXShadowBlob::_setShadowIntensity(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) {
    self->mIntensities[0] = state.GetValue<float>(2, 1.0f);
    self->mIntensities[1] = state.GetValue<float>(3, 1.0f);
  }
  return 0;
}

int KXShadowBlob::_modulateCenterIntensity(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) self->mModulateCenterIntensity = state.GetValue<bool>(2, true);
  return 0;
}

int KXShadowBlob::_setShadowSize(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) {
    // Missing arguments restore, one by one, the same sizes the fields start with.
    const float defaults[4] = {120.0f, 10.0f, 80.0f, 120.0f};
    for (int i = 0; i < 4; ++i) self->mShadowSize[i] = state.GetValue<float>(2 + i, defaults[i]);
  }
  return 0;
}

int KXShadowBlob::_setTesselation(lua_State* L) {
  RIRALuaState state(L);
  // Read as a double so that SetTesselation clamps the value before it narrows.
  if (KXShadowBlob* self = Self(state, "U")) self->SetTesselation(state.GetValue<double>(2, 10.0));
  return 0;
}

int KXShadowBlob::_setSize(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) self->SetSize(state.GetValue<float>(2, 100.0f));
  return 0;
}

int KXShadowBlob::_setVisible(lua_State* L) {
  RIRALuaState state(L);
  if (KXShadowBlob* self = Self(state, "U")) self->mVisible = state.GetValue<bool>(2, true);
  return 0;
}
