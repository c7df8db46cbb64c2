#ifndef RIRAPARTICLEPEXPLUGIN_H
#define RIRAPARTICLEPEXPLUGIN_H

#include "RIRAParticlePlugin.h"

#include <cstdint>
#include <string>

class TiXmlElement;

// The two emitter modes of particle-designer files: gravity (a particle flies
// off at a speed, pulled by gravity and by radial and tangential
// accelerations) and radial (a particle circles its start, its radius easing
// from the largest to the smallest). Values read from the file; per-particle
// variants of the varied ones live in user registers.
class RIRAParticlePexPlugin : public RIRAParticlePlugin {
  RIRA_LUA_FACTORY(RIRAParticlePexPlugin)

 public:
  static constexpr int32_t NO_REGISTER = -1;

  // A value with its variance and the user register of its per-particle draw.
  struct Param {
    float mValue = 0.0f;
    float mVariance = 0.0f;
    int32_t mRegister = NO_REGISTER;
  };

  RIRAParticlePexPlugin();

  // Reads the root element of a particle-designer document.
  void Parse(const TiXmlElement& root);
  bool HasMotionRegisters() const { return mStartXRegister != NO_REGISTER; }
  uint32_t GetEmission() const { return mEmission; }
  float GetFrequency() const { return mFrequency; }

  void OnInit(float* particle, float* user) override;
  bool OnRender(float* particle, float* user, RIRAParticleSprite& sprite, float t0, float t1, float term) override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void ReadElement(const TiXmlElement& element);
  void ReadVariances(const TiXmlElement& element, Param* params, uint32_t count);
  void AssignRegister(Param& param);
  void DeriveEmission();

  void InitCommon(float* user);
  void InitGravity(float* particle, float* user);
  void InitRadial(float* particle, float* user);
  void RenderGravity(float* particle, float* user, float dt);
  void RenderRadial(float* particle, float* user, float t, float dt);

  static int _getBlendMode(lua_State* L);
  static int _getDuration(lua_State* L);
  static int _getEmission(lua_State* L);
  static int _getFrequency(lua_State* L);
  static int _getLifespan(lua_State* L);
  static int _getMaxParticles(lua_State* L);
  static int _getRect(lua_State* L);
  static int _getTextureName(lua_State* L);
  static int _load(lua_State* L);

  uint32_t mMaxParticles = 0;
  uint32_t mEmitterType = 0;
  Param mLifespan;
  float mLifespanMin = 0.0f;
  float mLifespanMax = 0.0f;
  Param mAngle;
  Param mStartColor[4];
  Param mFinishColor[4];
  Param mStartSize;
  Param mFinishSize;
  float mGravity[2] = {0.0f, 0.0f};
  Param mMaxRadius;
  float mMinRadius = 0.0f;
  Param mRadialAccel;
  Param mTangentialAccel;
  Param mRotStart;
  Param mRotEnd;
  Param mSpeed;
  Param mRotPerSecond;
  float mSourcePos[2] = {0.0f, 0.0f};
  float mSourcePosVariance[2] = {0.0f, 0.0f};
  float mDuration = 0.0f;
  int32_t mBlendSrc = 0;
  int32_t mBlendDst = 0;
  std::string mTextureName;
  int32_t mStartXRegister = NO_REGISTER;
  int32_t mStartYRegister = NO_REGISTER;
  // Velocity x and y in gravity mode; rotation speed and angle in radial mode.
  int32_t mMotionRegister[2] = {NO_REGISTER, NO_REGISTER};
  uint32_t mEmission = 0;
  float mFrequency = 0.0f;
};

#endif
