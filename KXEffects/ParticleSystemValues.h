/*
 * Describes a particle system as one flat block of values. FX_VALUE_IDS lists the value ids once
 * and expands into the ValueId enum, while ParticleSystemValues holds fields named after the ids:
 * Curve records, scalars or small float arrays. FindValue maps an id to a type tag and a place
 * inside the struct, and ValueName maps it to a name, so generic code can reach a value by its id.
 * Reset gives the defaults and Prepare fills the derived members. The tests' Description calls
 * Reset once and calls Prepare before each hand-off to an instance.
 */
#ifndef PARTICLESYSTEMVALUES_H
#define PARTICLESYSTEMVALUES_H

#include <cstddef>
#include <cstdint>

namespace fx {

// Enumerators count up from 0 in this order, so TYPE_ENUM is 0 and TYPE_CURVE is 7, and reordering
// them renumbers any stored tag.
enum ValueType : uint32_t {
  TYPE_ENUM,
  TYPE_UINT,
  TYPE_BOOL,
  TYPE_FLOAT,
  TYPE_VEC2,
  TYPE_VEC3,
  TYPE_VEC4,
  TYPE_CURVE,
  TYPE_MATERIAL,
  TYPE_TEXTURE,
};

// EMITTER_DURATION holds one of these as a uint32_t. The test helpers write kDURATION_Burst for a
// single burst and kDURATION_Infinite for an emitter that never stops, with DURATION as its cycle
// length in seconds.
enum DurationType : uint32_t { kDURATION_Limited, kDURATION_Infinite, kDURATION_Burst };
enum EmitterShape : uint32_t { kEMITTER_Point, kEMITTER_Box, kEMITTER_Sphere, kEMITTER_Spline, kEMITTER_Cylinder };
enum InheritScale : uint32_t { kINHERITSCALE_None, kINHERITSCALE_Local, kINHERITSCALE_World };
enum FadeType : uint32_t { kFADE_None, kFADE_Constant, kFADE_CameraDistance, kFADE_CameraDistanceZ };

// Each entry is handed to the macro X, so one list can build the enum below and any per-id table.
// Its order alone numbers the ids, from LIFETIME 0 and RATE 1 up to TEXTURE 83.
#define FX_VALUE_IDS(X)                                                                                        \
  X(LIFETIME) X(RATE) X(DURATION) X(EMITTER_DURATION) X(EMITTER_TYPE) X(EMITTER_SIZE_X) X(EMITTER_SIZE_Y)      \
  X(EMITTER_SIZE_Z) X(EMITTER_NORMAL_INFLUENCE) X(MAX_PER_METER) X(DIRECTION_CONE) X(SMOOTH_EMISSION)          \
  X(SMOOTH_TENSION_CONTINUITY_BIAS) X(INITIAL_SPEED) X(GLOBAL_FORCE_X) X(GLOBAL_FORCE_Y) X(GLOBAL_FORCE_Z)     \
  X(GLOBAL_DRAG_X) X(GLOBAL_DRAG_Y) X(GLOBAL_DRAG_Z) X(WARMUP_TIME) X(INITIAL_ROTATION) X(INHERIT_VELOCITY)    \
  X(INHERIT_TRANSFORM) X(INHERIT_TRANSFORM_RATE) X(BOUNDING_BOX_SORT_SCALE) X(PROPORTIONAL_VELOCITY)           \
  X(ROTATION_3D) X(ROTATION_3D_FACTOR) X(INHERIT_SCALE_TYPE) X(SEEK_GOAL_POSITION) X(SEEK_GOAL_ORIENTATION)    \
  X(GOAL_OFFSET) X(GOAL_KILL_RADIUS) X(GOAL_CURVE_T) X(GOAL_CURVE_X) X(GOAL_CURVE_Y) X(GOAL_CURVE_Z)           \
  X(GOAL_USE_FLOW_ROTATION) X(NOISE_PARAMS) X(NOISE_RESOLUTION) X(NOISE_GAIN) X(NOISE_FORCE)                   \
  X(NOISE_ACCELERATION) X(NOISE_ROTATION) X(NOISE_MAGNITUDE) X(SIZE) X(Y_SCALE_FACTOR) X(ROTATION_SPEED)       \
  X(COLOR_R) X(COLOR_G) X(COLOR_B) X(ALPHA) X(INCANDESCENCE) X(USE_TINT) X(FAR_CULL_RANGE) X(NEAR_CULL_RANGE)  \
  X(DISTANCE_CULL_RANGE) X(CAMERA_OFFSET) X(FADE_TYPE) X(FADE_STRENGTH) X(FADE_DISTANCE_NEAR)                  \
  X(FADE_DISTANCE_FAR) X(FADE_DIRECTION) X(PIVOT_LOCATION) X(BILLBOARD_ORIENTATION) X(BILLBOARD_AXIS)          \
  X(LIGHTING_MODEL) X(LIGHTING_NORMAL) X(LIGHT_COLOR_TOP) X(LIGHT_COLOR_TOP_INTENSITY) X(LIGHT_COLOR_BOTTOM)   \
  X(LIGHT_COLOR_BOTTOM_INTENSITY) X(ANIMATION_TYPE) X(ANIMATION_TIME) X(ANIMATION_FRAMES_PER_DIMENSION)        \
  X(UVDISPLACEMENT_TYPE) X(UVDISPLACEMENT_SCROLL_RATE) X(UVDISPLACEMENT_TILE_RATE) X(UVDISPLACEMENT_MAGNITUDE) \
  X(UVDISPLACEMENT_FACTOR) X(USER_CURVE) X(MATERIAL) X(TEXTURE)

// VALUE_COUNT lands after the last id, so it equals the list length, 84, and inserting an id
// renumbers every later one. Id order is not field order: EMITTER_SIZE_Y comes before
// EMITTER_SIZE_Z in the list but after it in the struct.
enum ValueId : uint32_t {
#define FX_VALUE_ENUM(name) name,
  FX_VALUE_IDS(FX_VALUE_ENUM)
#undef FX_VALUE_ENUM
  VALUE_COUNT
};

// A curve over [0, 1] in three polynomial segments of degree four, with a
// spread polynomial that a random factor in [-1, 1] scales. Row r holds the
// t^r coefficients of the three segments; its fourth column holds the end of
// segment 0 (row 0), the end of segment 1 (row 1), the minimum (row 2) and the
// maximum (row 3). The spread coefficients keep only the upper 16 bits of
// their floats, in the order 0-2 constant, 4-6 t, 8-10 t^2, 12-14 t^3, 3, 7, 11 t^4.
struct alignas(16) Curve {
  float m_rows[5][4];
  uint16_t m_spread[16];

  // Only segments 0 and 1 have a stored end. Column 3 of rows 2 and 3 holds the minimum and the
  // maximum, and segment 2 runs on to t = 1.
  float SegmentEnd(uint32_t segment) const { return m_rows[segment][3]; }
  float Minimum() const { return m_rows[2][3]; }
  float Maximum() const { return m_rows[3][3]; }
  // max(maximum, -minimum) > 0.00001
  bool Reaches() const;
  uint32_t Segment(float t) const;
  float Primary(uint32_t segment, float t) const;
  float Spread(uint32_t segment, float t) const;
  float Evaluate(float t, float r) const;
  // The largest of P - S, P and P + S at t.
  float EvaluateMax(float t) const;

  static Curve Zero();
  static Curve Identity();
};
// 5 × 4 floats (80 bytes) plus 16 halves (32 bytes) make 112, a multiple of the 16-byte alignment,
// so consecutive Curve records pack without padding.
static_assert(sizeof(Curve) == 112, "a curve record is 28 words");

// Takes one m_spread entry, which is the top half of a float's bit pattern. The sign, the 8
// exponent bits and 7 mantissa bits survive, so 0.5 or -2 round-trip exactly while 0.1 comes back
// only approximately.
float SpreadCoefficient(uint16_t bits);

struct alignas(16) ParticleSystemValues {
  Curve LIFETIME;
  Curve RATE;
  float DURATION;
  uint32_t SMOOTH_EMISSION;
  uint32_t EMITTER_DURATION;
  uint32_t EMITTER_TYPE;
  Curve EMITTER_SIZE_X;
  Curve EMITTER_SIZE_Z;
  Curve EMITTER_SIZE_Y;
  float EMITTER_NORMAL_INFLUENCE;
  float MAX_PER_METER;
  float DIRECTION_CONE[2];
  float m_coneCosines[2];
  float SMOOTH_TENSION_CONTINUITY_BIAS[4];
  Curve INITIAL_SPEED;
  Curve GLOBAL_FORCE_X;
  Curve GLOBAL_FORCE_Y;
  Curve GLOBAL_FORCE_Z;
  Curve GLOBAL_DRAG_X;
  Curve GLOBAL_DRAG_Y;
  Curve GLOBAL_DRAG_Z;
  float WARMUP_TIME;
  float INITIAL_ROTATION[2];
  float INHERIT_VELOCITY[3];
  float INHERIT_TRANSFORM;
  float INHERIT_TRANSFORM_RATE;
  float BOUNDING_BOX_SORT_SCALE;
  float PROPORTIONAL_VELOCITY[2];
  float ROTATION_3D;
  uint32_t INHERIT_SCALE_TYPE;
  Curve SEEK_GOAL_POSITION;
  Curve SEEK_GOAL_ORIENTATION;
  float GOAL_OFFSET[3];
  float GOAL_KILL_RADIUS;
  Curve GOAL_CURVE_T;
  Curve GOAL_CURVE_X;
  Curve GOAL_CURVE_Y;
  Curve GOAL_CURVE_Z;
  uint32_t GOAL_USE_FLOW_ROTATION;
  float NOISE_PARAMS[3];
  float NOISE_RESOLUTION[3];
  float NOISE_GAIN[3];
  float NOISE_FORCE;
  float NOISE_ACCELERATION;
  float NOISE_ROTATION;
  Curve NOISE_MAGNITUDE;
  Curve SIZE;
  Curve Y_SCALE_FACTOR;
  Curve ROTATION_SPEED;
  Curve COLOR_R;
  Curve COLOR_G;
  Curve COLOR_B;
  Curve ALPHA;
  Curve INCANDESCENCE;
  uint32_t USE_TINT;
  Curve ROTATION_3D_FACTOR;
  Curve ANIMATION_TIME;
  Curve UVDISPLACEMENT_FACTOR;
  Curve USER_CURVE;
  float FAR_CULL_RANGE[2];
  // GenerateParticleVertices reads [0] as the screen coverage up to which a particle keeps full
  // alpha and [1] as the coverage where its alpha reaches 0. Alpha falls linearly between the two.
  float NEAR_CULL_RANGE[2];
  float DISTANCE_CULL_RANGE[2];
  // GenerateParticleVertices moves each particle this distance along the line from the camera:
  // away for positive values, toward the camera for negative ones. A value of 0 skips the step.
  float CAMERA_OFFSET;
  uint32_t FADE_TYPE;
  float FADE_STRENGTH;
  float FADE_DISTANCE_NEAR;
  float FADE_DISTANCE_FAR;
  uint32_t FADE_DIRECTION;
  float PIVOT_LOCATION[2];
  uint32_t BILLBOARD_ORIENTATION;
  float BILLBOARD_AXIS[3];
  uint32_t LIGHTING_MODEL;
  uint32_t LIGHTING_NORMAL;
  float LIGHT_COLOR_TOP[3];
  float LIGHT_COLOR_TOP_INTENSITY;
  float LIGHT_COLOR_BOTTOM[3];
  float LIGHT_COLOR_BOTTOM_INTENSITY;
  uint32_t ANIMATION_TYPE;
  float ANIMATION_FRAMES_PER_DIMENSION;
  uint32_t UVDISPLACEMENT_TYPE;
  float UVDISPLACEMENT_SCROLL_RATE[2];
  float UVDISPLACEMENT_TILE_RATE[2];
  float UVDISPLACEMENT_MAGNITUDE[2];
  float m_maxEmittedCount;
  float m_meanMaxLifetime;
  float m_animationFrames[3];

  void Reset();
  // The derived members from the values.
  void Prepare();
};

struct ValueInfo {
  uint32_t m_type;
  size_t m_offset;
};

// Type and place of a value id; null outside 0 to 83.
const ValueInfo* FindValue(uint32_t id);
const char* ValueName(uint32_t id);

// Sample bounds of the derived sums, so that a huge duration cannot hang them.
constexpr uint32_t kMaxDurationSamples = 1u << 16;

}  // namespace fx

#endif
