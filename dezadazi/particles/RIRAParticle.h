#ifndef RIRAPARTICLE_H
#define RIRAPARTICLE_H

#include "RIRAObject.h"

#include <cstdint>

class RIRAParticleState;

// One entry of a particle system's pool. Its registers live in the system's
// register block: position and velocity first, then the user registers.
struct RIRAParticle {
  enum : uint32_t { PARTICLE_X, PARTICLE_Y, PARTICLE_DX, PARTICLE_DY, TOTAL_PARTICLE_REG };

  // A script run holds every register of a particle in its register file.
  static constexpr uint32_t MAX_REGISTERS = 256;
  static constexpr uint32_t MAX_USER_REGISTERS = MAX_REGISTERS - TOTAL_PARTICLE_REG;

  float mAge = 0.0f;
  float mTerm = 0.0f;
  float mMass = 0.0f;
  // Weak, so that a state that goes while particles are in it leaves them
  // dead rather than pointing at freed memory.
  RIRAWeakPtr<RIRAParticleState> mState;
  float* mData = nullptr;
  RIRAParticle* mNext = nullptr;

  RIRAParticleState* GetState() const { return mState.Get(); }
  float* UserData() const { return mData + TOTAL_PARTICLE_REG; }
};

// One sprite of a particle system's ring: where and how one deck item is
// drawn. The colour is final: a script's opacity is already multiplied in.
struct RIRAParticleSprite {
  float mX = 0.0f;
  float mY = 0.0f;
  float mZRot = 0.0f;
  float mXScl = 1.0f;
  float mYScl = 1.0f;
  float mRed = 1.0f;
  float mGreen = 1.0f;
  float mBlue = 1.0f;
  float mAlpha = 1.0f;
  uint32_t mIndex = 1;
};

// lo when the bounds are equal, else a point between them drawn from the
// engine's generator (the one behind Lua's math.random).
float RIRAParticleRand(float lo, float hi);

#endif
