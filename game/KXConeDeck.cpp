/*
 * Draws a tube of vertex rings stretched from the first transform's offset point to the second's,
 * or along the first transform's z axis for the set length when there is no second. BuildConeMesh
 * builds a unit mesh once per tesselation, lazily on the next draw, with every ring a unit circle
 * at a depth from 0 to 1. ComputeConeTransform scales that mesh by the radius and the length and
 * places it at the apex, and it runs again for every draw and every bounds query. SetTesselation
 * drops both buffers so that the next draw rebuilds them. The Lua setters only change fields that
 * these two methods read.
 */
#include "KXConeDeck.h"

#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRAIndexBuffer.h"
#include "RIRALuaState.h"
#include "RIRARenderState.h"
#include "RIRAShaderMgr.h"
#include "RIRATransform.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormatMgr.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

USVec3D Vec3(float x, float y, float z) {
  USVec3D v;
  v.Init(x, y, z);
  return v;
}

// The affine matrix keeps each axis as three consecutive floats, column i at m[3i] to m[3i+2], and
// keeps the translation at m[9] to m[11].
USVec3D Column(const USAffine3D& m, uint32_t column) {
  return Vec3(m.m[3 * column], m.m[3 * column + 1], m.m[3 * column + 2]);
}

void SetColumn(USAffine3D& m, uint32_t column, const USVec3D& v) {
  m.m[3 * column] = v.mX;
  m.m[3 * column + 1] = v.mY;
  m.m[3 * column + 2] = v.mZ;
}

// A zero-length vector comes back unchanged instead of being divided by zero.
USVec3D Normalised(USVec3D v) {
  float length = v.Length();
  if (length > 0.0f) v.Scale(1.0f / length);
  return v;
}

USVec3D CrossOf(const USVec3D& a, const USVec3D& b) {
  USVec3D c;
  c.Cross(a, b);
  return c;
}

// The step between samples from 0 to 1 over count of them; one sample stays at 0.
float SampleStep(uint32_t count) {
  // For example, a count of 3 gives 0.5, so the samples fall at 0, 0.5 and 1.
  return count > 1 ? 1.0f / static_cast<float>(count - 1) : 0.0f;
}

}  // namespace

KXConeDeck::KXConeDeck() {
  RTTI_BEGIN(KXConeDeck)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
  mDefaultShaderID = RIRAShaderMgr::MESH_DECK_SHADER;
  mRefreshBounds = true;
}

KXConeDeck::~KXConeDeck() {
  // Clearing the shared pointers, with this deck as owner, lets go of both transforms before the
  // buffers are destroyed.
  mFirst.mTransform.Set(*this, nullptr);
  mSecond.mTransform.Set(*this, nullptr);
  DestroyBuffers();
}

void KXConeDeck::DestroyBuffers() {
  // Each buffer is destroyed and then its retained reference is released; a null buffer is
  // skipped.
  for (RIRAGfxResource* buffer : {static_cast<RIRAGfxResource*>(mVertexBuffer), static_cast<RIRAGfxResource*>(mIndexBuffer)}) {
    if (!buffer) continue;
    buffer->Destroy();
    buffer->Release();
  }
  mVertexBuffer = nullptr;
  mIndexBuffer = nullptr;
}

void KXConeDeck::SetTesselation(uint32_t sides, uint32_t rings) {
  DestroyBuffers();
  // Both counts are at least 1. With one ring or one side the index buffer stays empty, and
  // DrawIndex then skips drawing.
  mSides = std::max<uint32_t>(sides, 1);
  mRings = std::max<uint32_t>(rings, 1);
}

// Without a first transform the frame stays the identity.
USAffine3D KXConeDeck::ComputeConeTransform() const {
  USAffine3D frame;
  frame.Ident();
  USVec3D apex = Vec3(0.0f, 0.0f, 0.0f);
  if (RIRATransform* first = mFirst.mTransform.Get()) {
    const USAffine3D& m = first->GetLocalToWorldMtx();
    // The apex is the first end's offset carried into world space. The frame takes that
    // transform's axes with their scale divided out.
    apex = mFirst.mOffset;
    m.Transform(apex);
    for (uint32_t i = 0; i < 3; ++i) SetColumn(frame, i, Normalised(Column(m, i)));
  }
  USVec3D scale = Vec3(mRadius, mRadius, mLength);
  // A second end replaces the length with the distance from apex to base and turns the z axis
  // toward the base. The x axis comes from world up crossed with z, and y from z crossed with x.
  if (RIRATransform* second = mSecond.mTransform.Get()) {
    USVec3D base = mSecond.mOffset;
    second->GetLocalToWorldMtx().Transform(base);
    base.Sub(apex);
    scale.mZ = base.Length();
    USVec3D along = Normalised(base);
    USVec3D side = Normalised(CrossOf(Vec3(0.0f, 1.0f, 0.0f), along));
    SetColumn(frame, 0, side);
    SetColumn(frame, 1, Normalised(CrossOf(along, side)));
    SetColumn(frame, 2, along);
  }
  const float scales[3] = {scale.mX, scale.mY, scale.mZ};
  // Column i is scaled by scales[i / 3], so m[6] to m[8], the z axis, grows by the length and the
  // mesh of unit depth reaches the base.
  for (uint32_t i = 0; i < 9; ++i) frame.m[i] *= scales[i / 3];
  frame.m[9] = apex.mX;
  frame.m[10] = apex.mY;
  frame.m[11] = apex.mZ;
  return frame;
}

// The first and last vertex of a ring coincide so that the texture wraps once.
// A tesselation of more vertices than 16-bit indices reach draws nothing.
void KXConeDeck::BuildConeMesh() {
  // The mesh is built only once per tesselation; SetTesselation clears both buffers to force a
  // rebuild.
  if (mVertexBuffer || mIndexBuffer) return;
  // Indices are 16 bits wide.
  if (static_cast<uint64_t>(mRings) * mSides > 0x10000) return;
  // The mesh deck shader reads a colour too; a vertex without one would draw black.
  const uint8_t descriptor[] = {RIRAVertexFormat::ATTR_USE_COORD, 3, RIRAVertexFormat::ATTR_USE_UV, 2,
                                RIRAVertexFormat::ATTR_USE_COLOR, 1};
  RIRAVertexFormat* format = RIRAVertexFormatMgr::Get()->AffirmFormat(3, descriptor);
  if (!format) return;
  mVertexBuffer = new RIRAVertexBuffer();
  mVertexBuffer->Retain();
  mVertexBuffer->SetFormat(format);
  mVertexBuffer->Reserve(mRings * mSides * format->GetVertexSize());
  float ringStep = SampleStep(mRings);
  float sideStep = SampleStep(mSides);
  float z = 0.0f;
  for (uint32_t r = 0; r < mRings; ++r, z += ringStep) {
    float f = 0.0f;
    for (uint32_t k = 0; k < mSides; ++k, f += sideStep) {
      // Each vertex is a position on the unit circle at depth z, with u running once around the
      // ring and v along the depth, followed by a packed white colour.
      const float vertex[5] = {std::cos(kTwoPi * f), std::sin(kTwoPi * f), z, f, z};
      const uint32_t white = 0xffffffff;
      mVertexBuffer->WriteBytes(vertex, sizeof(vertex));
      mVertexBuffer->WriteBytes(&white, sizeof(white));
    }
  }
  mVertexBuffer->Bless();
  mIndexBuffer = new RIRAIndexBuffer();
  mIndexBuffer->Retain();
  // Each quad between neighbouring rings and sides takes two triangles. The default 10 sides and 3
  // rings give 2 × 9 × 6 = 108 indices.
  mIndexBuffer->ReserveIndices((mRings - 1) * (mSides - 1) * 6);
  uint32_t position = 0;
  for (uint32_t r = 0; r + 1 < mRings; ++r) {
    for (uint32_t k = 0; k + 1 < mSides; ++k) {
      // a is side k on ring r and b is the same side on the next ring; the quad a, b, b+1, a+1 is
      // split along the diagonal from a to b+1.
      uint32_t a = r * mSides + k;
      uint32_t b = (r + 1) * mSides + k;
      for (uint32_t index : {a, b, b + 1, b + 1, a + 1, a}) mIndexBuffer->SetIndex(position++, static_cast<uint16_t>(index));
    }
  }
}

// The item index and the offsets are ignored; the whole cone draws from its own matrix.
void KXConeDeck::DrawIndex(uint32_t, float, float, float, float, float, float) {
  BuildConeMesh();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  if (mVertexBuffer && mIndexBuffer && mIndexBuffer->GetIndexCount() > 0 && mVertexBuffer->Bind() &&
      mIndexBuffer->Bind() && device->CanDraw()) {
    USMatrix4x4 world;
    world.InitAffine(ComputeConeTransform());
    device->SetVertexMtxSpan(0, 0);
    device->SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
    device->BeginDrawCall("KXConeDeck::DrawIndex");
    RIRARenderState::ApplyState();
    RIRAGL().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(mIndexBuffer->GetIndexCount()), GL_UNSIGNED_SHORT, nullptr);
    device->EndDrawCall();
  }
  // The bounds are marked dirty after every draw because the end transforms can move between
  // frames.
  SetBoundsDirty();
}

USBox KXConeDeck::ComputeMaxBounds() {
  return GetItemBounds(0);
}

USBox KXConeDeck::GetItemBounds(uint32_t) {
  USBox box;
  if (mVertexBuffer) {
    box = mVertexBuffer->GetBounds();
  } else {
    // Before the mesh exists, a fixed box goes through the same cone matrix, so the bounds follow
    // the ends either way.
    box.Init(-1.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    box.Bless();
  }
  box.Transform(ComputeConeTransform());
  return box;
}

void KXConeDeck::RegisterLuaFuncs(RIRALuaState& state) {
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setTransform", _setTransform}, {"setOffset", _setOffset},           {"setLength", _setLength},
    {"setRadius", _setRadius},       {"setTesselation", _setTesselation}, {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// Returns null when the first argument is not a deck matching the signature; each setter then does
// nothing.
KXConeDeck* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXConeDeck>(1, true);
}

}  // namespace

int KXConeDeck::_setTransform(lua_State* L) {
  RIRALuaState state(L);
  if (KXConeDeck* self = Self(state, "UU")) {
    // The third argument picks the end, the first by default.
    self->GetEnd(state.GetValue<bool>(3, true)).mTransform.Set(*self, state.GetLuaObject<RIRATransform>(2, false));
  }
  return 0;
}

int KXConeDeck::_setOffset(lua_State* L) {
  RIRALuaState state(L);
  if (KXConeDeck* self = Self(state, "UNNN")) {
    // The fifth argument picks the end, the first by default; missing coordinates become 0.
    self->GetEnd(state.GetValue<bool>(5, true)).mOffset =
      Vec3(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f));
  }
  return 0;
}

int KXConeDeck::_setLength(lua_State* L) {
  RIRALuaState state(L);
  if (KXConeDeck* self = Self(state, "U")) self->mLength = state.GetValue<float>(2, 10.0f);
  return 0;
}

int KXConeDeck::_setRadius(lua_State* L) {
  RIRALuaState state(L);
  if (KXConeDeck* self = Self(state, "U")) self->mRadius = state.GetValue<float>(2, 1.0f);
  return 0;
}

int KXConeDeck::_setTesselation(lua_State* L) {
  RIRALuaState state(L);
  if (KXConeDeck* self = Self(state, "U")) {
    // The defaults are 10 sides and 3 rings; the mesh is rebuilt on the next draw.
    self->SetTesselation(state.GetValue<uint32_t>(2, 10), state.GetValue<uint32_t>(3, 3));
  }
  return 0;
}
