#ifndef USINTERPOLATE_H
#define USINTERPOLATE_H

#include <cstdint>

// Eased progress: maps a normalised time t (0 at the start of a motion, 1 at
// its end) to eased progress that also runs from 0 to 1. t is not clamped;
// a mode outside the table gives no progress at all.
namespace USInterpolate {

enum Mode : int32_t {
  EASE_IN,
  EASE_OUT,
  FLAT,
  LINEAR,
  SHARP_EASE_IN,
  SHARP_EASE_OUT,
  SHARP_SMOOTH,
  SMOOTH,
  SOFT_EASE_IN,
  SOFT_EASE_OUT,
  SOFT_SMOOTH,
  ELASTIC_IN,
  ELASTIC_OUT,
  BACK_EASE_IN,
  BACK_EASE_OUT,
  SMALL_ELASTIC_IN,
  BOUNCE_IN,
  TOTAL_MODES,
};

float Curve(int32_t mode, float t);
float Interpolate(int32_t mode, float x0, float x1, float t);
// The eased progress blended with the linear one: 0 is linear, 1 the full ease.
float WeightedCurve(int32_t mode, float t, float weight);
float WeightedInterpolate(int32_t mode, float x0, float x1, float t, float weight);

}  // namespace USInterpolate

#endif
