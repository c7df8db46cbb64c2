/*
 * Turns a pan position into speaker levels. The two speakers whose angles bracket the direction
 * share the signal by angular fraction. A shrinking radius blends that pair toward an even level
 * over every present speaker except low-frequency. The file also evaluates a cubic Bezier point
 * and a power curve.
 */
#include "SurroundPanner.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kLowFrequency = 3;

const float kSpeakerAngles[8] = {-0.7853982f, 0.7853982f, 0.0f, 0.0f, -2.3561945f, 2.3561945f, -1.5707964f,
                                 1.5707964f};

struct Layout {
  bool present[8];
  int count;
  int pairCount;
  int pairs[7][2];  // (speaker left of the gap, speaker right of it), in search order
};

const Layout kLayouts[4] = {
    {{true, true, true, true, true, true, false, false}, 6, 5, {{5, 4}, {4, 0}, {0, 2}, {2, 1}, {1, 5}}},
    {{true, true, true, true, true, true, true, true},
     8,
     7,
     {{5, 4}, {4, 6}, {6, 0}, {0, 2}, {2, 1}, {1, 7}, {7, 5}}},
    // Without a centre the pair (0, 0) keeps the centre pair's place; it is never chosen.
    {{true, true, false, true, true, true, false, false}, 6, 5, {{5, 4}, {4, 0}, {0, 0}, {0, 1}, {1, 5}}},
    {{true, true, false, true, true, true, true, true},
     8,
     7,
     {{5, 4}, {4, 6}, {6, 0}, {0, 0}, {0, 1}, {1, 7}, {7, 5}}},
};

}  // namespace

void PanPosition(float x, float y, int layout, float levels[8]) {
  float radius = std::min(1.0f, std::sqrt(x * x + y * y));
  PanAngle(radius, std::atan2(x, y), layout, levels);
}

void PanAngle(float radius, float angle, int layout, float levels[8]) {
  const Layout& l = kLayouts[layout & 3];
  // spread is 0 at radius 0 and 1 at radius 1. At 1, g is 0 and d is 1, so the pair gets sqrt(1 -
  // fraction) and sqrt(fraction) and every other speaker 0.
  float spread = std::log10(9.0f * radius + 1.0f);
  float theta = std::clamp(angle, -kPi, kPi);

  const int* pair = l.pairs[0];
  // Takes the first gap whose right-hand speaker lies past theta. If none does, pairs[0] is kept;
  // that pair spans the back across ±pi.
  for (int i = 0; i < l.pairCount; ++i) {
    if (kSpeakerAngles[l.pairs[i][1]] > theta) {
      pair = l.pairs[i];
      break;
    }
  }
  int a = pair[0];
  int b = pair[1];
  bool exact = kSpeakerAngles[a] == theta;
  float weight = exact ? 1.0f : 0.5f;

  float alpha = kSpeakerAngles[a];
  float beta = kSpeakerAngles[b];
  // Unwraps angles across ±pi so the back pair's fraction still runs 0..1.
  if (beta < alpha) beta += kTwoPi;
  float shifted = theta < alpha ? theta + kTwoPi : theta;
  float fraction = (shifted - alpha) / (beta - alpha);

  float pairLevel[8] = {};
  pairLevel[a] = 1.0f - fraction;
  pairLevel[b] = fraction;

  // Worked case: layout 0, radius 0, theta 0. The search lands on the centre exactly, so k is 5, g
  // is 1 and d is 6. The centre, front and back speakers each get sqrt(1/6), and the absent side
  // speakers get 0.
  int k = l.count - (exact ? 1 : 2);
  float g = (1.0f - spread) * weight;
  float d = k * g + 1.0f;
  for (int i = 0; i < 8; ++i) {
    if (i == kLowFrequency) continue;
    bool active = i == a || (i == b && !exact);
    if (active)
      levels[i] = std::sqrt(((pairLevel[i] - weight) * spread + weight) / d);
    else if (spread == 1.0f || !l.present[i])
      levels[i] = 0.0f;
    else
      levels[i] = std::sqrt(g / d);
  }
}

// Repeated linear interpolation: three first-level points, then two, then the result.
CurvePoint BezierPoint(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, const CurvePoint& p3,
                       float t) {
  auto lerp = [t](const CurvePoint& from, const CurvePoint& to) {
    return CurvePoint{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
  };
  CurvePoint a = lerp(p0, p1);
  CurvePoint b = lerp(p1, p2);
  CurvePoint c = lerp(p2, p3);
  CurvePoint d = lerp(a, b);
  CurvePoint e = lerp(b, c);
  return lerp(d, e);
}

float PowerCurve(float base, float a, float b, float c) {
  return static_cast<float>(std::pow(static_cast<long double>(base), static_cast<long double>(a) * c) + b);
}
