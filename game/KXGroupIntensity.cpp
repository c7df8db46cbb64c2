/*
 * Advances a smoothstep blend by a time step, snapping to the target when it ends.
 */
#include "KXGroupIntensity.h"

bool KXGroupIntensity::Step(float dt) {
  if (!(mDuration > 0.00001f)) return false;
  mElapsed += dt;
  if (mElapsed > mDuration) {
    mStart = mCurrent = mTarget;
    mDuration = mElapsed = 0.0f;
  } else {
    float u = mElapsed / mDuration;
    mCurrent = mStart + (mTarget - mStart) * ((3.0f - 2.0f * u) * u * u);
  }
  return true;
}
