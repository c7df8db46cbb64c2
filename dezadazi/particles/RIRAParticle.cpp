/*
 * Draws a float between two bounds for particle setup, skipping the generator when the bounds are
 * equal.
 */
#include "RIRAParticle.h"

#include "USFloat.h"

float RIRAParticleRand(float lo, float hi) {
  if (lo == hi) return lo;
  return lo + (hi - lo) * USFloat::Rand();
}
