/*
 * Maps normalised time to eased progress by mode, using a few polynomial and piecewise helpers all
 * reached through Curve. Interpolate and the weighted forms scale that progress onto the range
 * from x0 to x1.
 */
#include "USInterpolate.h"

namespace {

float Pow(float x, int n) {
  float result = 1.0f;
  for (int i = 0; i < n; ++i) result *= x;
  return result;
}

float EaseIn(float t, int power) {
  // 1 - (t - 1)^power; for the even powers used it is 0 at t = 0 and 1 at t = 1, steepest at the
  // start and flat at the end.
  return 1.0f - Pow(t - 1.0f, power);
}

// Ease out over the first half, ease in over the second; t = 0.5 takes the second branch.
float Smooth(float t, int power) {
  if (t < 0.5f) return 0.5f * Pow(2.0f * t, power);
  return 0.5f * (2.0f - Pow(2.0f * t - 2.0f, power));
}

float Polynomial(float t, float c5, float c4, float c3, float c2, float c1) {
  // c5 t^5 + c4 t^4 + c3 t^3 + c2 t^2 + c1 t has no constant term, so every curve is 0 at t = 0;
  // each mode's coefficients sum to 1, so it reaches 1 at t = 1.
  return (((c5 * t + c4) * t + c3) * t + c2) * t * t + c1 * t;
}

float BounceIn(float t) {
  if (t < 0.36363637f) return 121.0f * t * t * 0.0625f;
  if (t < 0.72727275f) return 9.075f * t * t - 9.9f * t + 3.4f;
  if (t < 0.9f) return 12.066482f * t * t - 19.635458f * t + 8.898061f;
  // At t = 1 the last piece gives 10.8 - 20.52 + 10.72 = 1.
  return 10.8f * t * t - 20.52f * t + 10.72f;
}

}  // namespace

namespace USInterpolate {

float Curve(int32_t mode, float t) {
  // The cast to unsigned sends a negative mode to the default case.
  switch (static_cast<uint32_t>(mode)) {
    case EASE_IN:
      return EaseIn(t, 4);
    case EASE_OUT:
      return Pow(t, 4);
    case FLAT:
      return t < 1.0f ? 0.0f : 1.0f;
    case LINEAR:
      return t;
    case SHARP_EASE_IN:
      return EaseIn(t, 8);
    case SHARP_EASE_OUT:
      return Pow(t, 6);
    case SHARP_SMOOTH:
      return Smooth(t, 6);
    case SMOOTH:
      return Smooth(t, 4);
    case SOFT_EASE_IN:
      return EaseIn(t, 2);
    case SOFT_EASE_OUT:
      return t * t;
    case SOFT_SMOOTH:
      return Smooth(t, 2);
    case ELASTIC_IN:
      return Polynomial(t, 33.0f, -106.0f, 126.0f, -67.0f, 15.0f);
    // The mirror image of ELASTIC_IN, 1 - ElasticIn (1 - t): it settles in
    // before it leaves and, like every mode, ends at 1.
    case ELASTIC_OUT:
      return Polynomial(t, 33.0f, -59.0f, 32.0f, -5.0f, 0.0f);
    case BACK_EASE_IN:
      return Polynomial(t, 0.0f, -2.0f, 10.0f, -15.0f, 8.0f);
    case BACK_EASE_OUT:
      return Polynomial(t, 0.0f, 2.0f, 2.0f, -3.0f, 0.0f);
    case SMALL_ELASTIC_IN:
      return Polynomial(t, -15.7425f, 45.5825f, -44.685f, 14.595f, 1.25f);
    case BOUNCE_IN:
      return BounceIn(t);
    default:
      return 0.0f;
  }
}

float Interpolate(int32_t mode, float x0, float x1, float t) {
  // FLAT returns x1 itself rather than x0 + (x1 - x0), which can round.
  if (mode == FLAT) return t < 1.0f ? x0 : x1;
  return x0 + Curve(mode, t) * (x1 - x0);
}

float WeightedCurve(int32_t mode, float t, float weight) {
  float eased = Curve(mode, t);
  // For SOFT_EASE_OUT at t = 0.5 the curve is 0.25; weight 0.5 gives 0.375.
  return t + (eased - t) * weight;
}

float WeightedInterpolate(int32_t mode, float x0, float x1, float t, float weight) {
  float progress = WeightedCurve(mode, t, weight);
  return x0 + (x1 - x0) * progress;
}

}  // namespace USInterpolate
