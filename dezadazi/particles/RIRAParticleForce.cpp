/*
 * Implements a particle force: a transform whose node update caches its world position and its
 * linear vector in world space. Eval then adds its pull on a particle into either the acceleration
 * or the offset. The shape picks how the pull is computed: attractor, basin, linear or radial. The
 * type picks whether the pull is divided by mass, added as is, or added to the offset. Each Lua
 * init sets the shape fields and schedules a node update so the cached world values follow.
 */
#include "RIRAParticleForce.h"

#include <cmath>

RIRAParticleForce::RIRAParticleForce() {
  RTTI_BEGIN(RIRAParticleForce)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

void RIRAParticleForce::InitAttractor(float radius, float magnitude) {
  mShape = SHAPE_ATTRACTOR;
  mRadius = radius;
  mMagnitude = magnitude;
}

void RIRAParticleForce::InitBasin(float radius, float magnitude) {
  mShape = SHAPE_BASIN;
  mRadius = radius;
  mMagnitude = magnitude;
}

void RIRAParticleForce::InitLinear(float x, float y) {
  mShape = SHAPE_LINEAR;
  mVec.mX = x;
  mVec.mY = y;
}

void RIRAParticleForce::InitRadial(float magnitude) {
  mShape = SHAPE_RADIAL;
  mMagnitude = magnitude;
}

// Only x and y reach the particle; the distance is taken in three dimensions.
void RIRAParticleForce::Eval(const USVec3D& loc, float mass, USVec3D& acceleration, USVec3D& offset) const {
  // The particle is taken at z 0, so a force raised off the plane keeps a distance even directly
  // above a particle.
  USVec3D toForce = {mWorldLoc.mX - loc.mX, mWorldLoc.mY - loc.mY, mWorldLoc.mZ};
  float dist = std::sqrt(toForce.mX * toForce.mX + toForce.mY * toForce.mY + toForce.mZ * toForce.mZ);
  USVec3D dir = toForce;
  // At zero distance, dir stays the zero vector, so attractor, basin and radial add nothing there.
  if (dist != 0.0f) dir.Init(toForce.mX / dist, toForce.mY / dist, toForce.mZ / dist);

  float x = 0.0f;
  float y = 0.0f;
  switch (mShape) {
    case SHAPE_ATTRACTOR: {
      // Radius 10, distance 5: k is 0.5, so the pull is 0.25 times the magnitude. At 10 or more
      // nothing is added. A zero radius gives an infinite or NaN k and adds nothing.
      float k = dist / mRadius;
      // Written as a negated test so that a NaN k also returns.
      if (!(k <= 1.0f)) return;
      float pull = (1.0f - k) * (1.0f - k) * mMagnitude;
      x = dir.mX * pull;
      y = dir.mY * pull;
      break;
    }
    case SHAPE_BASIN: {
      float k = dist / mRadius;
      // The basin has no cut-off: its pull grows with the square of distance over radius, reaching
      // 4 times the magnitude at twice the radius.
      x = dir.mX * k * k * mMagnitude;
      y = dir.mY * k * k * mMagnitude;
      break;
    }
    case SHAPE_LINEAR:
      // Linear ignores where the particle is and uses the vector cached in world space.
      x = mWorldVec.mX;
      y = mWorldVec.mY;
      break;
    case SHAPE_RADIAL:
      // Radial pulls with a constant magnitude toward the force's centre. A negative magnitude
      // pushes away.
      x = dir.mX * mMagnitude;
      y = dir.mY * mMagnitude;
      break;
    default: return;
  }

  switch (mType) {
    case FORCE:
      // FORCE scales by 1/mass, while GRAVITY adds the same pull whatever the mass.
      acceleration.mX += x / mass;
      acceleration.mY += y / mass;
      break;
    case GRAVITY:
      acceleration.mX += x;
      acceleration.mY += y;
      break;
    case OFFSET:
      // OFFSET adds to the displacement rather than to the acceleration.
      offset.mX += x;
      offset.mY += y;
      break;
    // An unknown type adds nothing.
    default: break;
  }
}

void RIRAParticleForce::OnDepNodeUpdate() {
  RIRATransform::OnDepNodeUpdate();
  // Cached so that Eval needs no matrix work per particle. These values lag any change until this
  // update runs again.
  mWorldLoc = GetLocalToWorldMtx().GetTranslation();
  // The vector goes through the linear part only, so moving the force leaves a linear push
  // unchanged.
  mWorldVec = mVec;
  GetLocalToWorldMtx().TransformVec(mWorldVec);
}

void RIRAParticleForce::RegisterLuaClass(RIRALuaState& state) {
  RIRATransform::RegisterLuaClass(state);
  // Publishes the three type names. Shapes have no Lua constants and are picked by the init
  // functions.
  state.SetConstants({
    {"FORCE", FORCE},
    {"GRAVITY", GRAVITY},
    {"OFFSET", OFFSET},
  });
}

void RIRAParticleForce::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"initAttractor", _initAttractor}, {"initBasin", _initBasin}, {"initLinear", _initLinear},
    {"initRadial", _initRadial},       {"setType", _setType},     {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// A failed argument check returns null, and the function then does nothing.
RIRAParticleForce* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAParticleForce>(1, true);
}

}  // namespace

int RIRAParticleForce::_initAttractor(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleForce* self = Self(state, "UNN")) {
    self->InitAttractor(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRAParticleForce::_initBasin(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleForce* self = Self(state, "UNN")) {
    self->InitBasin(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRAParticleForce::_initLinear(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleForce* self = Self(state, "UNN")) {
    self->InitLinear(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f));
    // Without this, a new linear vector would not reach mWorldVec until the next node update.
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRAParticleForce::_initRadial(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleForce* self = Self(state, "UN")) {
    self->InitRadial(state.GetValue<float>(2, 0.0f));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRAParticleForce::_setType(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAParticleForce* self = Self(state, "UN")) {
    // A missing type keeps the current one.
    self->SetType(state.GetValue<uint32_t>(2, self->mType));
    self->ScheduleUpdate();
  }
  return 0;
}
