#ifndef FXLANES_H
#define FXLANES_H

#include "ParticleSystemValues.h"

#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

namespace fx {

// Four floats in one SSE register. The kernels are written once over either
// this or a plain float, with every operation in the same order, so that the
// scalar path gives the same numbers lane by lane.
struct F4 {
  __m128 v;

  F4() = default;
  F4(__m128 value) : v(value) {}
  static F4 Splat(float value) { return _mm_set1_ps(value); }
};

inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
inline F4 Min(F4 a, F4 b) { return _mm_min_ps(a.v, b.v); }
inline F4 Max(F4 a, F4 b) { return _mm_max_ps(a.v, b.v); }
inline F4 Abs(F4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
// Lanes where a >= b (false for NaN).
inline F4 GreaterEqual(F4 a, F4 b) { return _mm_cmpge_ps(a.v, b.v); }
inline F4 Less(F4 a, F4 b) { return _mm_cmplt_ps(a.v, b.v); }
inline F4 Select(F4 mask, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)); }
inline F4 Splat(F4, float value) { return F4::Splat(value); }

// As the SSE instructions: the second operand when either is NaN.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Abs(float a) { return std::fabs(a); }
inline bool GreaterEqual(float a, float b) { return a >= b; }
inline bool Less(float a, float b) { return a < b; }
inline float Select(bool mask, float a, float b) { return mask ? a : b; }
inline float Splat(float, float value) { return value; }

// A NaN clamps to 0 on both paths: the vector max keeps its second operand.
template <typename F>
F Clamp01(F t) {
  F zero = Splat(t, 0.0f), one = Splat(t, 1.0f);
  return Min(Max(t, zero), one);
}

template <typename F>
F Polynomial(F c0, F c1, F c2, F c3, F c4, F t) {
  return c0 + c1 * t + c2 * t * t + c3 * t * t * t + c4 * t * t * t * t;
}

// The curve at t with the random factor r, the segment picked per lane.
template <typename F>
F EvaluateCurve(const Curve& curve, F t, F r) {
  auto in0 = GreaterEqual(Splat(t, curve.SegmentEnd(0)) - t, Splat(t, 0.0f));
  auto in1 = GreaterEqual(Splat(t, curve.SegmentEnd(1)) - t, Splat(t, 0.0f));
  auto pick = [&](float a, float b, float c) { return Select(in0, Splat(t, a), Select(in1, Splat(t, b), Splat(t, c))); };
  auto row = [&](uint32_t r) { return pick(curve.m_rows[r][0], curve.m_rows[r][1], curve.m_rows[r][2]); };
  auto spread = [&](uint32_t i) {
    return pick(SpreadCoefficient(curve.m_spread[i]), SpreadCoefficient(curve.m_spread[i + 1]),
                SpreadCoefficient(curve.m_spread[i + 2]));
  };
  F p = Polynomial(row(0), row(1), row(2), row(3), row(4), t);
  F t4 = pick(SpreadCoefficient(curve.m_spread[3]), SpreadCoefficient(curve.m_spread[7]),
              SpreadCoefficient(curve.m_spread[11]));
  F s = Polynomial(spread(0), spread(4), spread(8), spread(12), t4, t);
  return p + r * s;
}

}  // namespace fx

#endif
