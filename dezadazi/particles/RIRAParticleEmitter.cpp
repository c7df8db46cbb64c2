/*
 * Implements the particle emitters. The base draws each particle's start from its shape and its
 * velocity from the angle and magnitude ranges, maps both through a matrix, and pushes them into
 * the linked system. Every emission is dropped while no system is linked. Surge emits through the
 * world matrix with no offset. The timed emitter surges from OnUpdate when its clock passes the
 * next drawn time. The distance emitter, from its node update, lays emissions along the path it
 * moved. The Lua functions take the emitter as the first argument and forward to the setters.
 */
#include "RIRAParticleEmitter.h"

#include "RIRAParticle.h"
#include "RIRAParticleSystem.h"
#include "USFloat.h"

#include <algorithm>
#include <cmath>

namespace {

// Angle ranges are kept in degrees and turned to radians here.
constexpr float kDegToRad = 0.017453292f;

// Angle and length are drawn independently, so points in a disc gather toward its centre rather
// than spreading evenly over its area. z is always 0.
USVec3D RandVec(float angleMin, float angleMax, float lengthMin, float lengthMax) {
  float angle = RIRAParticleRand(angleMin, angleMax) * kDegToRad;
  float length = RIRAParticleRand(lengthMin, lengthMax);
  return {USFloat::Cos(angle) * length, USFloat::Sin(angle) * length, 0.0f};
}

// The rotation that turns the local y axis onto the direction of travel.
USAffine3D PathRotation(const USVec3D& dir) {
  USAffine3D rotation;
  rotation.Ident();
  // For dir (0,1) these four entries give the identity. Only the x-y part is set; the rest stays
  // as Ident left it.
  rotation.m[0] = dir.mY;
  rotation.m[1] = -dir.mX;
  rotation.m[3] = dir.mX;
  rotation.m[4] = dir.mY;
  return rotation;
}

}  // namespace

// Links both virtual bases, so casts to either RIRATransform or RIRAAction are found.
RIRAParticleEmitter::RIRAParticleEmitter() {
  RTTI_BEGIN(RIRAParticleEmitter)
    RTTI_EXTEND(RIRATransform)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
}

RIRAParticleEmitter::~RIRAParticleEmitter() {
  // Drops the link to the system, passing this emitter as the holder.
  mSystem.Set(*this, nullptr);
}

void RIRAParticleEmitter::SetAngle(float min, float max) {
  mAngleMin = min;
  mAngleMax = max;
}

void RIRAParticleEmitter::SetEmission(uint32_t min, uint32_t max) {
  mEmissionMin = min;
  mEmissionMax = max;
}

void RIRAParticleEmitter::SetMagnitude(float min, float max) {
  mMagMin = min;
  mMagMax = max;
}

void RIRAParticleEmitter::SetRadius(float inner, float outer) {
  // Giving a radius switches the shape to CIRCLE. Inner and outer are stored as given, without
  // reordering.
  mShape = CIRCLE;
  mInnerRadius = inner;
  mOuterRadius = outer;
}

void RIRAParticleEmitter::SetRect(float x0, float y0, float x1, float y1) {
  mShape = RECT;
  // Corners may come in either order. For (5,0,1,2) the rect becomes x 1 to 5 and y 0 to 2.
  mRect.mXMin = std::min(x0, x1);
  mRect.mXMax = std::max(x0, x1);
  mRect.mYMin = std::min(y0, y1);
  mRect.mYMax = std::max(y0, y1);
}

// Truncated toward zero; the top count of a range is drawn only when the
// draw is exactly 1.
uint32_t RIRAParticleEmitter::GetRandomEmission() const {
  float count = RIRAParticleRand(static_cast<float>(mEmissionMin), static_cast<float>(mEmissionMax));
  double whole = std::trunc(static_cast<double>(count));
  // With emission 2 to 4, a draw of 0.5 gives 3.0 and so 3. Clamping in double before the cast
  // keeps an out-of-range value defined.
  return static_cast<uint32_t>(std::clamp(whole, 0.0, 4294967295.0));
}

void RIRAParticleEmitter::GetRandomParticle(USVec3D& loc, USVec3D& velocity) const {
  // An unknown shape falls back to the origin, the same as POINT.
  switch (mShape) {
    case CIRCLE: loc = RandVec(0.0f, 360.0f, mInnerRadius, mOuterRadius); break;
    case RECT: {
      float x = RIRAParticleRand(mRect.mXMin, mRect.mXMax);
      float y = RIRAParticleRand(mRect.mYMin, mRect.mYMax);
      loc = {x, y, 0.0f};
      break;
    }
    default: loc = {0.0f, 0.0f, 0.0f}; break;
  }
  // The velocity uses the angle and magnitude ranges whatever the shape.
  velocity = RandVec(mAngleMin, mAngleMax, mMagMin, mMagMax);
}

void RIRAParticleEmitter::EmitThrough(const USAffine3D& mtx, uint32_t count, const USVec3D& offset) {
  RIRAParticleSystem* system = mSystem.Get();
  if (!system) return;
  // Each particle draws its own start, so a count of 0 pushes nothing.
  for (uint32_t i = 0; i < count; ++i) {
    USVec3D loc;
    USVec3D velocity;
    GetRandomParticle(loc, velocity);
    mtx.Transform(loc);
    mtx.TransformVec(velocity);
    // The offset is added after the transform, so mtx does not rotate or scale it.
    system->PushParticle(loc.mX + offset.mX, loc.mY + offset.mY, velocity.mX, velocity.mY);
  }
}

void RIRAParticleEmitter::Surge(uint32_t count) {
  // With no offset, particles start in the emission shape as placed by the emitter's world
  // transform.
  EmitThrough(GetLocalToWorldMtx(), count, {0.0f, 0.0f, 0.0f});
}

void RIRAParticleEmitter::RegisterLuaClass(RIRALuaState& state) {
  // Both bases register, since the emitter derives from each.
  RIRATransform::RegisterLuaClass(state);
  RIRAAction::RegisterLuaClass(state);
}

void RIRAParticleEmitter::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setAngle", _setAngle},
    {"setEmission", _setEmission},
    {"setMagnitude", _setMagnitude},
    {"setRadius", _setRadius},
    {"setRect", _setRect},
    {"setSystem", _setSystem},
    {"surge", _surge},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

template <typename T>
T* Self(RIRALuaState& state, const char* signature) {
  // Checks the arguments against the signature, then takes argument 1 as a T. A failed check
  // returns null, and the caller then does nothing.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<T>(1, true);
}

}  // namespace

int RIRAParticleEmitter::_setAngle(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UNN")) {
    // Missing bounds default to the full circle, 0 to 360.
    self->SetAngle(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 360.0f));
  }
  return 0;
}

int RIRAParticleEmitter::_setEmission(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UN")) {
    // With only one count given, both bounds take it, so the emission is fixed.
    uint32_t min = state.GetValue<uint32_t>(2, 1);
    self->SetEmission(min, state.GetValue<uint32_t>(3, min));
  }
  return 0;
}

int RIRAParticleEmitter::_setMagnitude(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UN")) {
    float min = state.GetValue<float>(2, 1.0f);
    self->SetMagnitude(min, state.GetValue<float>(3, min));
  }
  return 0;
}

// One number is the outer radius of a full disc; two are the inner and outer.
int RIRAParticleEmitter::_setRadius(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UN")) {
    if (state.IsType(3, LUA_TNUMBER)) {
      self->SetRadius(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
    } else {
      self->SetRadius(0.0f, state.GetValue<float>(2, 0.0f));
    }
  }
  return 0;
}

int RIRAParticleEmitter::_setRect(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UNNNN")) {
    self->SetRect(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                  state.GetValue<float>(5, 0.0f));
  }
  return 0;
}

int RIRAParticleEmitter::_setSystem(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "UU")) {
    // Argument 2 is the system to feed.
    self->SetSystem(state.GetLuaObject<RIRAParticleSystem>(2, true));
  }
  return 0;
}

// The emission is drawn even when a count is given.
int RIRAParticleEmitter::_surge(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleEmitter>(state, "U")) {
    // A given count still moves the random sequence on, because of this draw.
    uint32_t drawn = self->GetRandomEmission();
    self->Surge(state.GetValue<uint32_t>(2, drawn));
  }
  return 0;
}

RIRAParticleTimedEmitter::RIRAParticleTimedEmitter() {
  RTTI_BEGIN(RIRAParticleTimedEmitter)
    RTTI_EXTEND(RIRAParticleEmitter)
  RTTI_END
}

void RIRAParticleTimedEmitter::SetFrequency(float min, float max) {
  mFrequencyMin = min;
  mFrequencyMax = max;
}

// At most one emission a step; the first step after the start emits at once.
void RIRAParticleTimedEmitter::OnUpdate(float step) {
  // The clock advances even with no system linked. With a range of 1 and steps of 0.4, emissions
  // happen at 0.4 (next due 1.4) and at 1.6 (next due 2.6), because the next time counts from the
  // update rather than from when it was due.
  mTime += step;
  if (!GetSystem() || mTime < mEmitTime) return;
  Surge(GetRandomEmission());
  mEmitTime = mTime + RIRAParticleRand(mFrequencyMin, mFrequencyMax);
}

void RIRAParticleTimedEmitter::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAParticleEmitter::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setFrequency", _setFrequency},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAParticleTimedEmitter::_setFrequency(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleTimedEmitter>(state, "UN")) {
    float min = state.GetValue<float>(2, 1.0f);
    self->SetFrequency(min, state.GetValue<float>(3, min));
  }
  return 0;
}

RIRAParticleDistanceEmitter::RIRAParticleDistanceEmitter() {
  RTTI_BEGIN(RIRAParticleDistanceEmitter)
    RTTI_EXTEND(RIRAParticleEmitter)
  RTTI_END
}

void RIRAParticleDistanceEmitter::SetDistance(float min, float max) {
  mDistMin = min;
  mDistMax = max;
}

void RIRAParticleDistanceEmitter::OnUpdate(float) {
  // Emission happens in OnDepNodeUpdate. Each action step only schedules that update.
  ScheduleUpdate();
}

// Emitting more often than the pool holds particles would only overwrite or
// be refused, so a long jump lays at most that many emissions.
uint32_t RIRAParticleDistanceEmitter::MaxEmissionsPerUpdate() const {
  RIRAParticleSystem* system = GetSystem();
  // At least 1, even with no system linked.
  return std::max<uint32_t>(system ? system->GetParticleCapacity() : 0, 1);
}

void RIRAParticleDistanceEmitter::OnDepNodeUpdate() {
  // The transform's own update runs before the world matrix is read.
  RIRATransform::OnDepNodeUpdate();
  // Without a system, the next move starts fresh, so a jump made while unlinked lays no trail.
  if (!GetSystem()) {
    mReset = true;
    return;
  }
  USVec3D current = GetLocalToWorldMtx().GetTranslation();
  USVec3D travel = {current.mX - mLastLoc.mX, current.mY - mLastLoc.mY, current.mZ - mLastLoc.mZ};
  float dist = travel.Length();
  // After a reset, only the start point and the first distance are taken. Nothing emits until the
  // next move.
  if (mReset) {
    mEmitDistance = RIRAParticleRand(mDistMin, mDistMax);
    mLastLoc = current;
    mReset = false;
    return;
  }
  // A range that reaches zero or below may have drawn a distance no path can
  // cover: draw again once per update rather than stall or loop.
  if (!(mEmitDistance > 0.0f)) mEmitDistance = RIRAParticleRand(mDistMin, mDistMax);
  // With a distance of 5 and a move of 3, nothing emits and mLastLoc stays put, so small moves add
  // up across updates.
  if (!(mEmitDistance > 0.0f) || mEmitDistance > dist) return;
  EmitAlongPath(current, dist);
}

void RIRAParticleDistanceEmitter::EmitAlongPath(const USVec3D& current, float dist) {
  // dist is above zero here, since the caller needs 0 < mEmitDistance <= dist.
  USVec3D dir = {(current.mX - mLastLoc.mX) / dist, (current.mY - mLastLoc.mY) / dist,
                 (current.mZ - mLastLoc.mZ) / dist};
  USAffine3D path;
  // Particles go through the world matrix combined with the path rotation, so the angle range
  // turns with the direction of travel.
  path.Multiply(PathRotation(dir), GetLocalToWorldMtx());
  uint32_t limit = MaxEmissionsPerUpdate();
  uint32_t emissions = 0;
  // Distance 2, moving x from 0 to 5: it emits at x 0 and at x 2, then stops with mLastLoc at 4
  // and 1 unit left toward the next draw.
  while (mEmitDistance > 0.0f && mEmitDistance <= dist) {
    // Once the limit is hit, the rest of the path is skipped and the start jumps to current,
    // keeping the distance already drawn.
    if (emissions++ == limit) {
      mLastLoc = current;
      return;
    }
    // Each emission goes through the matrix at current, then the offset moves it back to the point
    // reached along the path. z gets no offset.
    USVec3D offset = {mLastLoc.mX - current.mX, mLastLoc.mY - current.mY, 0.0f};
    EmitThrough(path, GetRandomEmission(), offset);
    mLastLoc.mX += dir.mX * mEmitDistance;
    mLastLoc.mY += dir.mY * mEmitDistance;
    mLastLoc.mZ += dir.mZ * mEmitDistance;
    dist -= mEmitDistance;
    // A fresh distance is drawn for each segment.
    mEmitDistance = RIRAParticleRand(mDistMin, mDistMax);
  }
}

void RIRAParticleDistanceEmitter::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAParticleEmitter::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reset", _reset},
    {"setDistance", _setDistance},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAParticleDistanceEmitter::_reset(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleDistanceEmitter>(state, "U")) self->Reset();
  return 0;
}

int RIRAParticleDistanceEmitter::_setDistance(lua_State* L) {
  RIRALuaState state(L);
  if (auto* self = Self<RIRAParticleDistanceEmitter>(state, "UN")) {
    float min = state.GetValue<float>(2, 0.0f);
    self->SetDistance(min, state.GetValue<float>(3, min));
  }
  return 0;
}
