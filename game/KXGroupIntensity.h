#ifndef KXGROUPINTENSITY_H
#define KXGROUPINTENSITY_H

#include "USHashedString.h"

// A named intensity that blends from start to target over a duration.
struct KXGroupIntensity {
  USHashedString mName;
  float mStart = 1.0f;
  float mTarget = 1.0f;
  float mDuration = 0.0f;
  float mElapsed = 0.0f;
  float mCurrent = 1.0f;

  // True exactly when a blend was running; a duration of 0.00001 s or less never runs.
  bool Step(float dt);
};

#endif
