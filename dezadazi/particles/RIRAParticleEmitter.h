#ifndef RIRAPARTICLEEMITTER_H
#define RIRAPARTICLEEMITTER_H

#include "RIRAAction.h"
#include "RIRALuaSharedPtr.h"
#include "RIRATransform.h"
#include "USAffine3D.h"
#include "USMetaVec3D.h"
#include "USRect.h"

#include <cstdint>

class RIRAParticleSystem;

// Feeds particles into a system: each one starts somewhere in the emission
// shape (a point, a ring or a rectangle) with a velocity drawn from an angle
// and a speed range, all in the emitter's own space. This base emits only
// when surged.
class RIRAParticleEmitter : public virtual RIRATransform, public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRAParticleEmitter)

 public:
  enum : uint32_t { POINT, CIRCLE, RECT };

  RIRAParticleEmitter();
  ~RIRAParticleEmitter() override;

  void SetAngle(float min, float max);
  void SetEmission(uint32_t min, uint32_t max);
  void SetMagnitude(float min, float max);
  void SetRadius(float inner, float outer);
  void SetRect(float x0, float y0, float x1, float y1);
  void SetSystem(RIRAParticleSystem* system) { mSystem.Set(*this, system); }
  RIRAParticleSystem* GetSystem() const { return mSystem.Get(); }

  uint32_t GetRandomEmission() const;
  void Surge(uint32_t count);

  bool IsDone() override { return false; }
  void RegisterLuaFuncs(RIRALuaState& state) override;
  void RegisterLuaClass(RIRALuaState& state) override;

 protected:
  // One particle's start in the emitter's own space.
  void GetRandomParticle(USVec3D& loc, USVec3D& velocity) const;
  // Emits through a matrix: the location with its translation, the velocity
  // through its linear part only; the location is moved by offset after.
  void EmitThrough(const USAffine3D& mtx, uint32_t count, const USVec3D& offset);

 private:
  static int _setAngle(lua_State* L);
  static int _setEmission(lua_State* L);
  static int _setMagnitude(lua_State* L);
  static int _setRadius(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setSystem(lua_State* L);
  static int _surge(lua_State* L);

  uint32_t mShape = POINT;
  USRect mRect = {0.0f, 0.0f, 0.0f, 0.0f};
  float mInnerRadius = 0.0f;
  float mOuterRadius = 0.0f;
  uint32_t mEmissionMin = 1;
  uint32_t mEmissionMax = 1;
  float mAngleMin = 0.0f;
  float mAngleMax = 360.0f;
  float mMagMin = 0.0f;
  float mMagMax = 1.0f;
  RIRALuaSharedPtr<RIRAParticleSystem> mSystem;
};

// Emits by itself while it runs, one emission at a time, at intervals drawn
// from its frequency range.
class RIRAParticleTimedEmitter : public RIRAParticleEmitter {
  RIRA_LUA_FACTORY(RIRAParticleTimedEmitter)

 public:
  RIRAParticleTimedEmitter();

  void SetFrequency(float min, float max);
  void OnUpdate(float step) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setFrequency(lua_State* L);

  float mTime = 0.0f;
  float mEmitTime = 0.0f;
  float mFrequencyMin = 1.0f;
  float mFrequencyMax = 1.0f;
};

// Emits each time it has travelled a distance drawn from its range, laying
// the particles along the path it took. It emits from its node update, so a
// move emits even while it is not running.
class RIRAParticleDistanceEmitter : public RIRAParticleEmitter {
  RIRA_LUA_FACTORY(RIRAParticleDistanceEmitter)

 public:
  RIRAParticleDistanceEmitter();

  void SetDistance(float min, float max);
  void Reset() { mReset = true; }

  void OnUpdate(float step) override;
  void OnDepNodeUpdate() override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  // How many emissions one update may lay along its path at most.
  uint32_t MaxEmissionsPerUpdate() const;
  void EmitAlongPath(const USVec3D& current, float dist);

  static int _reset(lua_State* L);
  static int _setDistance(lua_State* L);

  float mDistMin = 0.0f;
  float mDistMax = 0.0f;
  float mEmitDistance = 0.0f;
  bool mReset = true;
  USVec3D mLastLoc = {0.0f, 0.0f, 0.0f};
};

#endif
