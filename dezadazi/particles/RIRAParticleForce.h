#ifndef RIRAPARTICLEFORCE_H
#define RIRAPARTICLEFORCE_H

#include "RIRATransform.h"
#include "USMetaVec3D.h"

#include <cstdint>

// A placed pull or push on particles: an attractor that fades out at its
// radius, a basin that grows with distance, a constant linear vector or a
// radial pull of fixed strength; added as a force (divided by mass), as
// gravity or as an offset to the position.
class RIRAParticleForce : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRAParticleForce)

 public:
  enum : uint32_t { SHAPE_ATTRACTOR, SHAPE_BASIN, SHAPE_LINEAR, SHAPE_RADIAL };
  enum : uint32_t { FORCE, GRAVITY, OFFSET };

  RIRAParticleForce();

  void InitAttractor(float radius, float magnitude);
  void InitBasin(float radius, float magnitude);
  void InitLinear(float x, float y);
  void InitRadial(float magnitude);
  void SetType(uint32_t type) { mType = type; }

  void Eval(const USVec3D& loc, float mass, USVec3D& acceleration, USVec3D& offset) const;

  void OnDepNodeUpdate() override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _initAttractor(lua_State* L);
  static int _initBasin(lua_State* L);
  static int _initLinear(lua_State* L);
  static int _initRadial(lua_State* L);
  static int _setType(lua_State* L);

  uint32_t mShape = SHAPE_LINEAR;
  uint32_t mType = GRAVITY;
  USVec3D mVec = {0.0f, 0.0f, 0.0f};
  USVec3D mWorldLoc = {0.0f, 0.0f, 0.0f};
  USVec3D mWorldVec = {0.0f, 0.0f, 0.0f};
  float mRadius = 0.0f;
  float mMagnitude = 0.0f;
};

#endif
