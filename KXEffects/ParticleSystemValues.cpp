/*
 * Defines the value table and curve maths behind ParticleSystemValues. Each value id maps to a
 * type and a byte offset in the struct, which lets Reset find every curve generically. A Curve
 * holds three polynomial segments of degree four, each with a primary polynomial and a spread
 * polynomial whose coefficients are packed as the 16-bit high halves of floats. Reset restores
 * defaults, and Prepare caches values derived from them: a mean maximum lifetime, a maximum
 * emitted count, cone cosines and animation frame factors. Prepare must run again whenever the
 * values it reads change.
 */
#include "ParticleSystemValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fx {

namespace {

// Sampling step used by both duration estimates.
constexpr float kSampleStep = 0.033333335f;

#define FX_INFO(id, type) {type, offsetof(ParticleSystemValues, id)}
// Indexed by value id, so entry k must describe id k; the material and texture entries have offset
// 0 and Reset does not write through them, since it only touches curves.
const ValueInfo kValueTable[VALUE_COUNT] = {
  FX_INFO(LIFETIME, TYPE_CURVE),
  FX_INFO(RATE, TYPE_CURVE),
  FX_INFO(DURATION, TYPE_FLOAT),
  FX_INFO(EMITTER_DURATION, TYPE_ENUM),
  FX_INFO(EMITTER_TYPE, TYPE_ENUM),
  FX_INFO(EMITTER_SIZE_X, TYPE_CURVE),
  FX_INFO(EMITTER_SIZE_Y, TYPE_CURVE),
  FX_INFO(EMITTER_SIZE_Z, TYPE_CURVE),
  FX_INFO(EMITTER_NORMAL_INFLUENCE, TYPE_FLOAT),
  FX_INFO(MAX_PER_METER, TYPE_FLOAT),
  FX_INFO(DIRECTION_CONE, TYPE_VEC2),
  FX_INFO(SMOOTH_EMISSION, TYPE_BOOL),
  FX_INFO(SMOOTH_TENSION_CONTINUITY_BIAS, TYPE_VEC4),
  FX_INFO(INITIAL_SPEED, TYPE_CURVE),
  FX_INFO(GLOBAL_FORCE_X, TYPE_CURVE),
  FX_INFO(GLOBAL_FORCE_Y, TYPE_CURVE),
  FX_INFO(GLOBAL_FORCE_Z, TYPE_CURVE),
  FX_INFO(GLOBAL_DRAG_X, TYPE_CURVE),
  FX_INFO(GLOBAL_DRAG_Y, TYPE_CURVE),
  FX_INFO(GLOBAL_DRAG_Z, TYPE_CURVE),
  FX_INFO(WARMUP_TIME, TYPE_FLOAT),
  FX_INFO(INITIAL_ROTATION, TYPE_VEC2),
  FX_INFO(INHERIT_VELOCITY, TYPE_VEC3),
  FX_INFO(INHERIT_TRANSFORM, TYPE_FLOAT),
  FX_INFO(INHERIT_TRANSFORM_RATE, TYPE_FLOAT),
  FX_INFO(BOUNDING_BOX_SORT_SCALE, TYPE_FLOAT),
  FX_INFO(PROPORTIONAL_VELOCITY, TYPE_VEC2),
  FX_INFO(ROTATION_3D, TYPE_FLOAT),
  FX_INFO(ROTATION_3D_FACTOR, TYPE_CURVE),
  FX_INFO(INHERIT_SCALE_TYPE, TYPE_ENUM),
  FX_INFO(SEEK_GOAL_POSITION, TYPE_CURVE),
  FX_INFO(SEEK_GOAL_ORIENTATION, TYPE_CURVE),
  FX_INFO(GOAL_OFFSET, TYPE_VEC3),
  FX_INFO(GOAL_KILL_RADIUS, TYPE_FLOAT),
  FX_INFO(GOAL_CURVE_T, TYPE_CURVE),
  FX_INFO(GOAL_CURVE_X, TYPE_CURVE),
  FX_INFO(GOAL_CURVE_Y, TYPE_CURVE),
  FX_INFO(GOAL_CURVE_Z, TYPE_CURVE),
  FX_INFO(GOAL_USE_FLOW_ROTATION, TYPE_BOOL),
  FX_INFO(NOISE_PARAMS, TYPE_VEC3),
  FX_INFO(NOISE_RESOLUTION, TYPE_VEC3),
  FX_INFO(NOISE_GAIN, TYPE_VEC3),
  FX_INFO(NOISE_FORCE, TYPE_FLOAT),
  FX_INFO(NOISE_ACCELERATION, TYPE_FLOAT),
  FX_INFO(NOISE_ROTATION, TYPE_FLOAT),
  FX_INFO(NOISE_MAGNITUDE, TYPE_CURVE),
  FX_INFO(SIZE, TYPE_CURVE),
  FX_INFO(Y_SCALE_FACTOR, TYPE_CURVE),
  FX_INFO(ROTATION_SPEED, TYPE_CURVE),
  FX_INFO(COLOR_R, TYPE_CURVE),
  FX_INFO(COLOR_G, TYPE_CURVE),
  FX_INFO(COLOR_B, TYPE_CURVE),
  FX_INFO(ALPHA, TYPE_CURVE),
  FX_INFO(INCANDESCENCE, TYPE_CURVE),
  FX_INFO(USE_TINT, TYPE_BOOL),
  FX_INFO(FAR_CULL_RANGE, TYPE_VEC2),
  FX_INFO(NEAR_CULL_RANGE, TYPE_VEC2),
  FX_INFO(DISTANCE_CULL_RANGE, TYPE_VEC2),
  FX_INFO(CAMERA_OFFSET, TYPE_FLOAT),
  FX_INFO(FADE_TYPE, TYPE_ENUM),
  FX_INFO(FADE_STRENGTH, TYPE_FLOAT),
  FX_INFO(FADE_DISTANCE_NEAR, TYPE_FLOAT),
  FX_INFO(FADE_DISTANCE_FAR, TYPE_FLOAT),
  FX_INFO(FADE_DIRECTION, TYPE_BOOL),
  FX_INFO(PIVOT_LOCATION, TYPE_VEC2),
  FX_INFO(BILLBOARD_ORIENTATION, TYPE_ENUM),
  FX_INFO(BILLBOARD_AXIS, TYPE_VEC3),
  FX_INFO(LIGHTING_MODEL, TYPE_ENUM),
  FX_INFO(LIGHTING_NORMAL, TYPE_ENUM),
  FX_INFO(LIGHT_COLOR_TOP, TYPE_VEC3),
  FX_INFO(LIGHT_COLOR_TOP_INTENSITY, TYPE_FLOAT),
  FX_INFO(LIGHT_COLOR_BOTTOM, TYPE_VEC3),
  FX_INFO(LIGHT_COLOR_BOTTOM_INTENSITY, TYPE_FLOAT),
  FX_INFO(ANIMATION_TYPE, TYPE_ENUM),
  FX_INFO(ANIMATION_TIME, TYPE_CURVE),
  FX_INFO(ANIMATION_FRAMES_PER_DIMENSION, TYPE_FLOAT),
  FX_INFO(UVDISPLACEMENT_TYPE, TYPE_ENUM),
  FX_INFO(UVDISPLACEMENT_SCROLL_RATE, TYPE_VEC2),
  FX_INFO(UVDISPLACEMENT_TILE_RATE, TYPE_VEC2),
  FX_INFO(UVDISPLACEMENT_MAGNITUDE, TYPE_VEC2),
  FX_INFO(UVDISPLACEMENT_FACTOR, TYPE_CURVE),
  FX_INFO(USER_CURVE, TYPE_CURVE),
  {TYPE_MATERIAL, 0},
  {TYPE_TEXTURE, 0},
};
#undef FX_INFO

// Names come from the same id-list macro, with one string per id.
const char* const kValueNames[VALUE_COUNT] = {
#define FX_VALUE_NAME(name) #name,
  FX_VALUE_IDS(FX_VALUE_NAME)
#undef FX_VALUE_NAME
};

// Evaluates c0 + c1 t + c2 t^2 + c3 t^3 + c4 t^4 term by term.
float Polynomial(const float c[5], float t) {
  return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
}

template <size_t N>
void Set(float (&target)[N], std::initializer_list<float> values) {
  std::copy(values.begin(), values.end(), target);
}

float Clamp01(float t) {
  return std::min(1.0f, std::max(0.0f, t));
}

// The mean over the duration of the largest value the lifetime can take.
float MeanMaxLifetime(const ParticleSystemValues& v) {
  // The sample count is DURATION over the step, plus one, truncated; the divisor is kSampleStep
  // widened to double. DURATION 0 gives one sample at t = 0, and a negative or NaN duration gives
  // a count below 1 and a result of 0.
  double count = std::trunc(static_cast<double>(v.DURATION) / 0.03333333507180214 + 1.0);
  if (!(count >= 1.0)) return 0.0f;
  // Samples cover normalised t from 0 up to (n-1)/n whatever the duration, with at most
  // kMaxDurationSamples of them.
  uint32_t n = count > kMaxDurationSamples ? kMaxDurationSamples : static_cast<uint32_t>(count);
  float step = 1.0f / static_cast<float>(n), t = 0.0f, sum = 0.0f;
  for (uint32_t k = 0; k < n; ++k, t += step) sum += v.LIFETIME.EvaluateMax(Clamp01(t));
  return sum / static_cast<float>(n);
}

// The rate integrated over the duration, at its largest. A duration longer
// than the sample bound is sampled more coarsely instead of endlessly.
float MaxEmittedCount(const ParticleSystemValues& v) {
  // A negative or NaN duration returns 0.5 without sampling.
  if (!(v.DURATION >= 0.0f)) return 0.5f;
  float step = std::max(kSampleStep, v.DURATION / static_cast<float>(kMaxDurationSamples));
  double sum = 0.0;
  float d = 0.0f;
  for (uint32_t k = 0; k <= kMaxDurationSamples + 1; ++k) {
    // At DURATION 0 the quotient is NaN, and t falls back to 0.
    float q = d / v.DURATION;
    float t = std::isnan(q) ? 0.0f : Clamp01(q);
    uint32_t segment = v.RATE.Segment(t);
    float p = v.RATE.Primary(segment, t), s = v.RATE.Spread(segment, t);
    // The 0 in the max stops a negative rate from lowering the sum, and the larger of p + s and p
    // - s is taken.
    float value = std::max(std::max(std::max(p + s, 0.0f), p), p - s);
    sum += static_cast<double>(value * step);
    d += step;
    // The loop stops once d passes the duration; at DURATION 0 that happens after one sample, so a
    // constant rate of 30 adds 30 * step, about 1, and the result is near 1.5.
    if (!(d <= v.DURATION)) break;
  }
  // The 0.5 is added here, but the result is not truncated.
  return static_cast<float>(sum + 0.5);
}

}  // namespace

// The 16 bits become the high half of an IEEE float with a zero low half, so 0 decodes to 0.0f.
float SpreadCoefficient(uint16_t bits) {
  uint32_t word = static_cast<uint32_t>(bits) << 16;
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

bool Curve::Reaches() const {
  // True when the curve reaches more than 1e-5 away from zero in either direction.
  return std::max(Maximum(), -Minimum()) > 0.00001f;
}

uint32_t Curve::Segment(float t) const {
  // A t equal to a segment end belongs to the earlier segment; a t past the second end, or a NaN
  // t, picks segment 2.
  if (SegmentEnd(0) - t >= 0.0f) return 0;
  if (SegmentEnd(1) - t >= 0.0f) return 1;
  return 2;
}

float Curve::Primary(uint32_t segment, float t) const {
  // Coefficient k of segment s is m_rows[k][s]; column 3 is not read here, since the segment is at
  // most 2.
  const float c[5] = {m_rows[0][segment], m_rows[1][segment], m_rows[2][segment], m_rows[3][segment],
                      m_rows[4][segment]};
  return Polynomial(c, t);
}

float Curve::Spread(uint32_t segment, float t) const {
  // The first four coefficients come from rows of four at column segment, and the fifth comes from
  // column 3 of the segment's own row (entry 3, 7 or 11).
  const float c[5] = {SpreadCoefficient(m_spread[segment]), SpreadCoefficient(m_spread[4 + segment]),
                      SpreadCoefficient(m_spread[8 + segment]), SpreadCoefficient(m_spread[12 + segment]),
                      SpreadCoefficient(m_spread[3 + 4 * segment])};
  return Polynomial(c, t);
}

float Curve::Evaluate(float t, float r) const {
  uint32_t segment = Segment(t);
  // r scales the spread, so r = 0 gives the primary curve alone.
  return Primary(segment, t) + r * Spread(segment, t);
}

float Curve::EvaluateMax(float t) const {
  uint32_t segment = Segment(t);
  float p = Primary(segment, t), s = Spread(segment, t);
  // The result equals p + |s|.
  return std::max(std::max(p - s, p), p + s);
}

Curve Curve::Zero() {
  // All coefficients and spread bits start at zero, so Primary and Spread give 0 in every segment;
  // only column 3 of rows 0 and 1 is set.
  Curve curve{};
  curve.m_rows[0][3] = 1.0f;
  curve.m_rows[1][3] = 1.0f;
  return curve;
}

Curve Curve::Identity() {
  Curve curve = Zero();
  // Segment 0's linear coefficient is 1, so it evaluates to t, while the other segments stay 0.
  curve.m_rows[1][0] = 1.0f;
  curve.m_rows[3][3] = 1.0f;
  return curve;
}

void ParticleSystemValues::Reset() {
  // Every curve value is set to Curve::Zero through its offset; after that, GOAL_CURVE_T and the
  // non-curve values get explicit defaults.
  for (uint32_t id = 0; id < VALUE_COUNT; ++id) {
    const ValueInfo& info = kValueTable[id];
    if (info.m_type != TYPE_CURVE) continue;
    *reinterpret_cast<Curve*>(reinterpret_cast<char*>(this) + info.m_offset) = Curve::Zero();
  }
  GOAL_CURVE_T = Curve::Identity();
  DURATION = 0.0f;
  EMITTER_DURATION = kDURATION_Limited;
  EMITTER_TYPE = kEMITTER_Point;
  EMITTER_NORMAL_INFLUENCE = 0.0f;
  MAX_PER_METER = -1.0f;
  Set(DIRECTION_CONE, {0.0f, 0.0f});
  SMOOTH_EMISSION = 0;
  Set(SMOOTH_TENSION_CONTINUITY_BIAS, {-1.0f, 0.0f, 0.0f, 0.7f});
  WARMUP_TIME = 0.0f;
  Set(INITIAL_ROTATION, {0.0f, 0.0f});
  Set(INHERIT_VELOCITY, {0.0f, 0.0f, 0.0f});
  INHERIT_TRANSFORM = 0.0f;
  INHERIT_TRANSFORM_RATE = 10.0f;
  BOUNDING_BOX_SORT_SCALE = 0.0f;
  Set(PROPORTIONAL_VELOCITY, {1.0f, 1.0f});
  ROTATION_3D = 0.0f;
  INHERIT_SCALE_TYPE = kINHERITSCALE_Local;
  Set(GOAL_OFFSET, {0.0f, 0.0f, 0.0f});
  GOAL_KILL_RADIUS = 0.0f;
  GOAL_USE_FLOW_ROTATION = 0;
  Set(NOISE_PARAMS, {1.0f, 0.0f, 0.0f});
  Set(NOISE_RESOLUTION, {1.0f, 1.0f, 1.0f});
  Set(NOISE_GAIN, {1.0f, 1.0f, 1.0f});
  NOISE_FORCE = 1.0f;
  NOISE_ACCELERATION = 0.0f;
  NOISE_ROTATION = 0.0f;
  USE_TINT = 1;
  Set(FAR_CULL_RANGE, {-1.0f, -1.0f});
  Set(NEAR_CULL_RANGE, {0.4f, 0.6f});
  Set(DISTANCE_CULL_RANGE, {90000.0f, 125000.0f});
  CAMERA_OFFSET = 0.0f;
  FADE_TYPE = kFADE_None;
  FADE_STRENGTH = 1.0f;
  FADE_DISTANCE_NEAR = 10.0f;
  FADE_DISTANCE_FAR = 100.0f;
  FADE_DIRECTION = 1;
  Set(PIVOT_LOCATION, {0.0f, 0.0f});
  BILLBOARD_ORIENTATION = 0;
  Set(BILLBOARD_AXIS, {0.0f, 0.0f, 1.0f});
  LIGHTING_MODEL = 0;
  LIGHTING_NORMAL = 0;
  Set(LIGHT_COLOR_TOP, {1.0f, 1.0f, 1.0f});
  LIGHT_COLOR_TOP_INTENSITY = 1.0f;
  Set(LIGHT_COLOR_BOTTOM, {1.0f, 1.0f, 1.0f});
  LIGHT_COLOR_BOTTOM_INTENSITY = 1.0f;
  ANIMATION_TYPE = 0;
  ANIMATION_FRAMES_PER_DIMENSION = 2.0f;
  UVDISPLACEMENT_TYPE = 0;
  Set(UVDISPLACEMENT_SCROLL_RATE, {0.0f, 1.0f});
  Set(UVDISPLACEMENT_TILE_RATE, {1.0f, 1.0f});
  Set(UVDISPLACEMENT_MAGNITUDE, {1.0f, 1.0f});
}

void ParticleSystemValues::Prepare() {
  m_meanMaxLifetime = MeanMaxLifetime(*this);
  m_maxEmittedCount = MaxEmittedCount(*this);
  m_coneCosines[0] = std::cos(DIRECTION_CONE[0] * 0.017453292f);
  m_coneCosines[1] = std::cos(DIRECTION_CONE[1] * 0.017453292f);
  float n = ANIMATION_FRAMES_PER_DIMENSION;
  // With 2 frames per dimension this stores {4, 2, 0.5}; a value of 0 makes the last entry
  // infinite.
  Set(m_animationFrames, {n * n, n, 1.0f / n});
}

const ValueInfo* FindValue(uint32_t id) {
  // An id out of range gives nullptr, while ValueName gives an empty string instead.
  return id < VALUE_COUNT ? &kValueTable[id] : nullptr;
}

const char* ValueName(uint32_t id) {
  return id < VALUE_COUNT ? kValueNames[id] : "";
}

}  // namespace fx
