/*
 * Draws a ribbon along a cubic Bezier curve between two control points, each placed by a transform
 * and given a direction, a tangent length and a stiffness. UpdateControlPoints reads both
 * transforms and measures where the distance between the ends lies between the minimum and maximum
 * lengths. It then bends each end direction toward the line between the ends by that stretch and
 * builds the four-point control polygon, the end vertices and the bounds. BuildStrip samples the
 * interior of the curve, takes tangents from neighbours and offsets each sample to both sides into
 * a triangle strip whose width change and sine-wave displacement peak mid-curve. DrawIndex runs
 * both steps in that order on every draw and submits the strip, while the Lua functions only set
 * the parameters those steps read.
 */
#include "KXBezierCurveDeck.h"

#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaState.h"
#include "RIRARenderState.h"
#include "RIRAShaderMgr.h"
#include "RIRASim.h"
#include "RIRATransform.h"
#include "RIRAVertexFormatMgr.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts the degrees passed to setControlPointAngle.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kWhite = 0xffffffff;

// Position, texture coordinate and a colour: the mesh deck shader reads all
// three, and a vertex without its colour would draw black.
RIRAVertexFormat* StripFormat() {
  const uint8_t descriptor[] = {RIRAVertexFormat::ATTR_USE_COORD, 2, RIRAVertexFormat::ATTR_USE_UV, 2,
                                RIRAVertexFormat::ATTR_USE_COLOR, 1};
  return RIRAVertexFormatMgr::Get()->AffirmFormat(3, descriptor);
}

USVec2D Vec(float x, float y) {
  return USVec2D{x, y};
}

USVec2D Minus(const USVec2D& a, const USVec2D& b) {
  return Vec(a.mX - b.mX, a.mY - b.mY);
}

// a + t (b - a)
USVec2D Toward(const USVec2D& a, const USVec2D& b, float t) {
  return Vec(a.mX + t * (b.mX - a.mX), a.mY + t * (b.mY - a.mY));
}

// A zero vector stays zero rather than turning into NaNs.
USVec2D Normalised(USVec2D v) {
  v.NormSafe();
  return v;
}

// The stretch in [-1, 1] and its positive part; anything below -1, NaN
// included, counts as fully relaxed.
void Stretch(float ratio, float& signedStretch, float& stretch) {
  // Written as a negated comparison so that NaN, which fails every comparison, takes this branch.
  // Examples: ratio -0.5 gives -0.5 and 0, ratio 0.5 gives 0.5 and 0.5, and ratio 2 gives 1 and 1.
  if (!(ratio >= -1.0f)) {
    signedStretch = -1.0f;
    stretch = 0.0f;
  } else if (ratio <= 1.0f) {
    signedStretch = ratio;
    stretch = std::max(ratio, 0.0f);
  } else {
    signedStretch = 1.0f;
    stretch = 1.0f;
  }
}

USVec2D Bezier(const USVec2D* p, float t) {
  float s = 1.0f - t;
  // Bernstein weights, which sum to 1: t = 0 gives p[0], t = 1 gives p[3], and the curve stays
  // inside the hull of the four points.
  float a = s * s * s, b = 3.0f * t * s * s, c = 3.0f * t * t * s, d = t * t * t;
  return Vec(a * p[0].mX + b * p[1].mX + c * p[2].mX + d * p[3].mX,
             a * p[0].mY + b * p[1].mY + c * p[2].mY + d * p[3].mY);
}

}  // namespace

KXBezierCurveDeck::KXBezierCurveDeck() {
  RTTI_BEGIN(KXBezierCurveDeck)
    RTTI_EXTEND(RIRADeck)
  RTTI_END
  mContentMask = 1;
  mDefaultShaderID = RIRAShaderMgr::MESH_DECK_SHADER;
  mRefreshBounds = true;
}

KXBezierCurveDeck::~KXBezierCurveDeck() {
  // Clears both transform links through the deck, so the deck stops holding them when it is
  // destroyed.
  mA.mTransform.Set(*this, nullptr);
  mB.mTransform.Set(*this, nullptr);
}

USBox KXBezierCurveDeck::ComputeMaxBounds() {
  // The deck has one item, so that item's bounds are the maximum.
  return GetItemBounds(0);
}

USBox KXBezierCurveDeck::GetItemBounds(uint32_t) {
  UpdateControlPoints();
  return mBounds;
}

void KXBezierCurveDeck::SetTesselation(uint32_t segments) {
  // Emptying both arrays makes UpdateControlPoints and BuildStrip size them again for the new
  // count: n + 1 curve vertices and 2n + 2 strip vertices.
  mCurveVertices.clear();
  mStripVertices.clear();
  // Example: 0 becomes 1 segment, so the step of 1/n never divides by zero.
  mSegments = std::clamp<uint32_t>(segments, 1, MAX_SEGMENTS);
}

void KXBezierCurveDeck::GetControlPointFrame(ControlPoint& point, USVec2D& position, USVec2D& direction) {
  // The caller must have checked that the transform is set; the position is taken from its world
  // matrix.
  const USAffine3D& m = point.mTransform.Get()->GetLocalToWorldMtx();
  position = Vec(m.m[9], m.m[10]);
  // A relative direction is normalised once, after it is set, and then kept.
  if (point.mDirectionPending && !point.mAbsolute) {
    point.mDirection = Normalised(point.mDirection);
    point.mDirectionPending = false;
  }
  direction = point.mDirection;
  if (!point.mAbsolute) {
    // A relative direction is turned by the upper 2x2 part of the matrix; normalising afterwards
    // removes any scale that part carried.
    direction = Vec(m.m[0] * direction.mX + m.m[3] * direction.mY, m.m[1] * direction.mX + m.m[4] * direction.mY);
  }
  direction = Normalised(direction);
}

// Without both transforms the curve keeps its last shape.
void KXBezierCurveDeck::UpdateControlPoints() {
  // Sized before the early return so BuildStrip always finds n + 1 vertices, even before both
  // transforms exist.
  if (mCurveVertices.empty()) mCurveVertices.assign(mSegments + 1, CurveVertex{});
  if (!mA.mTransform.Get() || !mB.mTransform.Get()) return;
  USVec2D a, dA, b, dB;
  GetControlPointFrame(mA, a, dA);
  GetControlPointFrame(mB, b, dB);
  USVec2D span = Minus(b, a);
  float length = span.Length();
  float signedStretch, stretch;
  // Example: min 0, max 100 and ends 50 apart give 0.5. With min equal to max, any length above it
  // gives infinity, which is fully stretched, and exactly that length gives NaN, which is fully
  // relaxed.
  Stretch((length - mMinLength) / (mMaxLength - mMinLength), signedStretch, stretch);
  // Stretch 0 gives the relaxed thickness and 1 the stretched one. With the setThickness defaults
  // of 10 and 20, stretch 0.25 gives 17.5.
  mCurrentThickness = (1.0f - stretch) * mRelaxedThickness + stretch * mStretchedThickness;
  // Ends at one place have no line between them to bend toward.
  USVec2D along = length > 0.0f ? Vec(span.mX / length, span.mY / length) : Vec(0.0f, 0.0f);
  // Each end direction leans toward the line joining the ends by the signed stretch, and away from
  // it when the stretch is negative. Stiffness 1 then keeps the end direction, and 0 takes the
  // leaned one.
  USVec2D wA = Normalised(Toward(dA, along, signedStretch));
  USVec2D tA = Normalised(Toward(dA, wA, 1.0f - mA.mStiffness));
  USVec2D wB = Normalised(Toward(dB, Vec(-along.mX, -along.mY), signedStretch));
  USVec2D tB = Normalised(Toward(dB, wB, 1.0f - mB.mStiffness));
  mControlPolygon[0] = a;
  // The inner control points lie one tangent length from each end: behind a against tA, and ahead
  // of b along tB.
  mControlPolygon[1] = Vec(a.mX - mA.mTangentLength * tA.mX, a.mY - mA.mTangentLength * tA.mY);
  mControlPolygon[2] = Vec(b.mX + mB.mTangentLength * tB.mX, b.mY + mB.mTangentLength * tB.mY);
  mControlPolygon[3] = b;
  // The ends take the computed tangents directly, rather than tangents from neighbours as the
  // inner vertices do.
  mCurveVertices.front() = CurveVertex{a, tA};
  mCurveVertices.back() = CurveVertex{b, tB};
  USVec3D corner;
  corner.Init(a.mX, a.mY, 0.0f);
  // The bounds cover the control polygon, which by the hull property contains the curve itself;
  // the ribbon width and the waves are not added.
  mBounds.InitToPoint(corner);
  for (const USVec2D& p : mControlPolygon) {
    corner.Init(p.mX, p.mY, 0.0f);
    mBounds.GrowByPoint(corner);
  }
}

// Half widths run from the relaxed thickness at the ends to the current one
// in the middle, where the waves displace the ribbon most.
void KXBezierCurveDeck::BuildStrip() {
  uint32_t n = mSegments;
  float step = 1.0f / static_cast<float>(n);
  float t = step;
  // The ends were set by UpdateControlPoints, so only the interior is sampled here, and the
  // tangents below use the neighbours on each side.
  for (uint32_t i = 1; i < n; ++i, t += step) mCurveVertices[i].mPosition = Bezier(mControlPolygon, t);
  for (uint32_t i = 1; i < n; ++i) {
    mCurveVertices[i].mTangent = Normalised(Minus(mCurveVertices[i + 1].mPosition, mCurveVertices[i - 1].mPosition));
  }
  if (mStripVertices.empty()) mStripVertices.resize(2 * n + 2);
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // With no simulation the time is 0 and the waves stand still.
  float time = sim ? static_cast<float>(sim->GetGameplayTime()) : 0.0f;
  t = 0.0f;
  for (uint32_t j = 0; j <= n; ++j, t += step) {
    const CurveVertex& vertex = mCurveVertices[j];
    // The tangent turned a quarter turn clockwise.
    USVec2D normal = Vec(vertex.mTangent.mY, -vertex.mTangent.mX);
    // The tent is 0 at both ends and 1 at the middle. With n = 4, t = 0.25 gives 0.5, so the half
    // width lies halfway between the relaxed and the current thickness.
    float tent = 1.0f - 2.0f * std::fabs(t - 0.5f);
    float halfWidth = tent * mCurrentThickness + (1.0f - tent) * mRelaxedThickness;
    float waves = 0.0f;
    for (const SineWave& wave : mWaves) waves += std::sin(wave.mPhase + wave.mAlong * t + wave.mOnTime * time) * wave.mAmplitude;
    float displacement = tent * waves;
    float outer = displacement + halfWidth;
    float inner = displacement - halfWidth;
    const USVec2D& p = vertex.mPosition;
    // Each sample gives two vertices, the outer one with v at mVRepeat and the inner one at 0,
    // while u runs from 0 to mURepeat along the curve.
    mStripVertices[2 * j] =
      StripVertex{p.mX + normal.mX * outer, p.mY + normal.mY * outer, mURepeat * t, mVRepeat, kWhite};
    mStripVertices[2 * j + 1] =
      StripVertex{p.mX + normal.mX * inner, p.mY + normal.mY * inner, mURepeat * t, 0.0f, kWhite};
  }
}

void KXBezierCurveDeck::DrawIndex(uint32_t, float, float, float, float, float, float) {
  // Rebuilt on every draw because the transforms may have moved since the last one.
  UpdateControlPoints();
  BuildStrip();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  if (device && device->CanDraw() && StripFormat()) {
    device->BeginDrawCall("KXBezierCurveDeck::DrawIndex");
    device->SetVertexFormatBuffer(*StripFormat(), mStripVertices.data(), false);
    RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 0);
    RIRARenderState::ApplyState();
    RIRAGL().DrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(mStripVertices.size()));
    device->EndDrawCall();
    // The strip lives in this deck's memory: no later draw may read it.
    device->UnbindVertexFormat();
  }
  // Marked dirty whether or not anything was drawn, so the next bounds query recomputes the
  // control points.
  SetBoundsDirty();
}

// Over the curve as it stands: ties keep the earlier vertex.
bool KXBezierCurveDeck::FindClosestVertex(const USVec2D& point, USVec2D& closest, float& distance) const {
  // Empty until the first bounds query or draw.
  if (mCurveVertices.empty()) return false;
  // Squared distances are compared so that only the winner needs a square root. Only vertices are
  // tested, so the answer is only as fine as the tesselation.
  float best = INFINITY;
  for (const CurveVertex& vertex : mCurveVertices) {
    USVec2D offset = Minus(vertex.mPosition, point);
    float squared = offset.Dot(offset);
    if (squared < best) {
      best = squared;
      closest = vertex.mPosition;
    }
  }
  distance = std::sqrt(best);
  return true;
}

void KXBezierCurveDeck::RegisterLuaFuncs(RIRALuaState& state) {
  // The base functions are registered first, and these are then added to the same table.
  RIRADeck::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setControlPointTransform", _setControlPointTransform},
    {"setControlPointAngle", _setControlPointAngle},
    {"setControlPointTangentLength", _setControlPointTangentLength},
    {"setControlPointStiffness", _setControlPointStiffness},
    {"setLength", _setLength},
    {"setThickness", _setThickness},
    {"setElasticity", _setElasticity},
    {"setSineWaveDisplacement", _setSineWaveDisplacement},
    {"setTesselation", _setTesselation},
    {"setUvTesselation", _setUvTesselation},
    {"getClosestPoint", _getClosestPoint},
    {"getDistanceToPoint", _getDistanceToPoint},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

KXBezierCurveDeck* Self(RIRALuaState& state, const char* signature) {
  // Returns null when the arguments do not match the signature, and the binding then returns
  // nothing.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<KXBezierCurveDeck>(1, true);
}

// The curve vertex nearest the point given after the deck.
bool ClosestToArguments(RIRALuaState& state, USVec2D& closest, float& distance) {
  KXBezierCurveDeck* self = Self(state, "UNN");
  // Missing coordinates count as 0.
  return self && self->FindClosestVertex(Vec(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f)), closest,
                                         distance);
}

}  // namespace

int KXBezierCurveDeck::_setControlPointTransform(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "UU")) {
    // Argument 3, true when absent, picks the end through Point. An end without a transform leaves
    // the curve at its last shape.
    self->Point(state.GetValue<bool>(3, true)).mTransform.Set(*self, state.GetLuaObject<RIRATransform>(2, false));
  }
  return 0;
}

int KXBezierCurveDeck::_setControlPointAngle(lua_State* L) {
  RIRALuaState state(L);
  KXBezierCurveDeck* self = Self(state, "UNB");
  if (!self) return 0;
  ControlPoint& point = self->Point(state.GetValue<bool>(4, true));
  // Degrees come in and are stored as a unit vector; argument 3 says whether the angle is absolute
  // rather than relative to the transform.
  float radians = state.GetValue<float>(2, 0.0f) * kDegreesToRadians;
  point.mDirection = Vec(std::cos(radians), std::sin(radians));
  point.mAbsolute = state.GetValue<bool>(3, false);
  // Only a relative direction waits to be normalised in GetControlPointFrame.
  point.mDirectionPending = !point.mAbsolute;
  return 0;
}

int KXBezierCurveDeck::_setControlPointTangentLength(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "UN")) {
    self->Point(state.GetValue<bool>(3, true)).mTangentLength = state.GetValue<float>(2, 100.0f);
  }
  return 0;
}

int KXBezierCurveDeck::_setControlPointStiffness(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "UN")) {
    self->Point(state.GetValue<bool>(3, true)).mStiffness = state.GetValue<float>(2, 1.0f);
  }
  return 0;
}

int KXBezierCurveDeck::_setLength(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "U")) {
    self->mMinLength = state.GetValue<float>(2, 0.0f);
    // The defaults of 0 and 10000 set the lengths at which stretch starts and at which it becomes
    // full.
    self->mMaxLength = state.GetValue<float>(3, 10000.0f);
  }
  return 0;
}

int KXBezierCurveDeck::_setThickness(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "U")) {
    // The stretched thickness comes first and the relaxed thickness second.
    self->mStretchedThickness = state.GetValue<float>(2, 10.0f);
    self->mRelaxedThickness = state.GetValue<float>(3, 20.0f);
  }
  return 0;
}

int KXBezierCurveDeck::_setElasticity(lua_State* L) {
  RIRALuaState state(L);
  if (KXBezierCurveDeck* self = Self(state, "U")) self->mElasticity = state.GetValue<float>(2, 1.0f);
  return 0;
}

// Wave 2 sets the second wave; any other number the first.
int KXBezierCurveDeck::_setSineWaveDisplacement(lua_State* L) {
  RIRALuaState state(L);
  KXBezierCurveDeck* self = Self(state, "U");
  if (!self) return 0;
  SineWave& wave = self->mWaves[state.GetValue<uint32_t>(2, 1) == 2 ? 1 : 0];
  // The phase is added as it is, argument 4 is multiplied by t in 0 to 1 along the curve, and
  // argument 5 is multiplied by gameplay time, all inside a sine scaled by the amplitude.
  wave.mPhase = state.GetValue<float>(3, 0.0f);
  wave.mAlong = state.GetValue<float>(4, 0.0f);
  wave.mOnTime = state.GetValue<float>(5, 0.0f);
  wave.mAmplitude = state.GetValue<float>(6, 0.0f);
  return 0;
}

int KXBezierCurveDeck::_setTesselation(lua_State* L) {
  RIRALuaState state(L);
  // 10 segments by default.
  if (KXBezierCurveDeck* self = Self(state, "U")) self->SetTesselation(state.GetValue<uint32_t>(2, 10));
  return 0;
}

int KXBezierCurveDeck::_setUvTesselation(lua_State* L) {
  RIRALuaState state(L);
  // The signature requires both repeats.
  if (KXBezierCurveDeck* self = Self(state, "UNN")) {
    self->mURepeat = state.GetValue<float>(2, 1.0f);
    self->mVRepeat = state.GetValue<float>(3, 1.0f);
  }
  return 0;
}

int KXBezierCurveDeck::_getClosestPoint(lua_State* L) {
  RIRALuaState state(L);
  USVec2D closest;
  float distance;
  // Returns no results when the deck has no vertices yet or the arguments do not match.
  if (!ClosestToArguments(state, closest, distance)) return 0;
  state.Push(closest.mX);
  state.Push(closest.mY);
  return 2;
}

int KXBezierCurveDeck::_getDistanceToPoint(lua_State* L) {
  RIRALuaState state(L);
  USVec2D closest;
  float distance;
  if (!ClosestToArguments(state, closest, distance)) return 0;
  state.Push(distance);
  return 1;
}
