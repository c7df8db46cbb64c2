/*
 * Checks how envelopes are evaluated between, at and beyond their points, and how their points are
 * ordered. It also checks the mappings from an envelope value to pitch, level, time offset and
 * spawn rate, the decibel to millibel conversion, and a sound's region fades. Each test builds its
 * inputs directly and calls one function; no event system is loaded.
 */
#include "EventEnvelope.h"
#include "EventImplComplex.h"
#include "EventSound.h"
#include "EventSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Evaluates a list of points as an envelope at x. The envelope borrows the vector's storage, so
// the pointer is cleared again before the envelope goes out of scope and never refers to the
// vector after return.
float Evaluate(std::vector<EnvelopePointValue> points, float x) {
  EventEnvelope envelope;
  envelope.points = points.data();
  envelope.pointCount = static_cast<uint16_t>(points.size());
  float value = envelope.Evaluate(x);
  envelope.points = nullptr;
  return value;
}

// A single rising segment from (0,0) to (1,1), read a quarter of the way along. The smooth shape
// gives 3w^2 - 2w^3 = 0.1875 - 0.03125 = 0.15625 at w = 0.25. The exponential shape gives (1025^w
// - 1) / 1024, and an id that names no shape gives 0.
TEST(EventEnvelopeTest, TheFourShapes) {
  const struct {
    uint32_t shape;
    float expected;
  } cases[] = {
      {EventEnvelope::SHAPE_LINEAR, 0.25f},
      {EventEnvelope::SHAPE_SMOOTH, 0.15625f},
      {EventEnvelope::SHAPE_EXPONENTIAL, (std::pow(1025.0f, 0.25f) - 1.0f) / 1024.0f},
      {EventEnvelope::SHAPE_INVERSE_S, 0.4375f},
      {3, 0.0f},  // not a shape
  };
  for (const auto& c : cases) {
    // The shape is taken from the segment's end point; the first point's shape does not enter.
    EXPECT_NEAR(Evaluate({{0.0f, 0.0f, 1}, {1.0f, 1.0f, c.shape}}, 0.25f), c.expected, 1e-6f) << c.shape;
  }
  // A falling segment mirrors the rising one.
  EXPECT_NEAR(Evaluate({{0.0f, 1.0f, 1}, {1.0f, 0.0f, EventEnvelope::SHAPE_EXPONENTIAL}}, 0.75f),
              (std::pow(1025.0f, 0.25f) - 1.0f) / 1024.0f, 1e-6f);
}

// Shape 2 behaves linearly here: at 0.8 the value is halfway from 1.0 to 0.0, so 0.5. Before the
// first point the slope of 2 per unit carries on: 0.2 - 0.2 * 2 = -0.2.
TEST(EventEnvelopeTest, PointsAndTheirEdges) {
  std::vector<EnvelopePointValue> line = {{0.2f, 0.2f, 2}, {0.6f, 1.0f, 2}, {1.0f, 0.0f, 2}};
  // No points give 0, and a single point gives its value at any x.
  EXPECT_FLOAT_EQ(Evaluate({}, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(Evaluate({{0.3f, 0.7f, 2}}, 0.9f), 0.7f);
  EXPECT_FLOAT_EQ(Evaluate(line, 0.6f), 1.0f);   // at a point: that point's value
  EXPECT_FLOAT_EQ(Evaluate(line, 0.8f), 0.5f);
  EXPECT_FLOAT_EQ(Evaluate(line, 1.5f), 0.0f);   // past the last point: its value
  EXPECT_FLOAT_EQ(Evaluate(line, 0.0f), -0.2f);  // before the first: the first segment goes on
}

// RankInList gives 1 for the second point at 0.6, since only the point at 0.2 lies at a smaller
// position. The equal point listed earlier is not counted.
TEST(EventEnvelopeTest, PointsListedOutOfOrderAreWalkedInOrder) {
  std::vector<EnvelopePointValue> listed = {{1.0f, 0.0f, 2}, {0.6f, 1.0f, 2}, {0.2f, 0.2f, 2}, {0.6f, 0.5f, 2}};
  EXPECT_EQ(EventSystem::RankInList(listed[3], listed.data(), 4, &EnvelopePointValue::position), 1);
  EventEnvelope envelope;
  envelope.points = listed.data();
  envelope.pointCount = 4;
  // OrderPoints sorts the caller's array in place, so the vector itself is checked afterwards.
  ASSERT_EQ(envelope.OrderPoints(), SK_OK);
  envelope.points = nullptr;
  const float positions[] = {0.2f, 0.6f, 0.6f, 1.0f}, values[] = {0.2f, 1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(listed[i].position, positions[i]) << i;
    EXPECT_EQ(listed[i].value, values[i]) << i;  // the two at 0.6 keep their listed order
  }
  // Halfway between (0.2, 0.2) and (0.6, 1.0): 0.2 + 0.8 * 0.5 = 0.6.
  EXPECT_FLOAT_EQ(Evaluate(listed, 0.4f), 0.6f);
  EXPECT_FLOAT_EQ(Evaluate(listed, 0.6f), 0.5f);  // at the step: the later point's value
}

// Only the values at fixed inputs are pinned: pitch 1 at the middle and 16 at the top; spawn 1 at
// a quarter and 100 at the top. Level, time offset and spawn all map 0 to their floor.
TEST(EventEnvelopeTest, EffectMappings) {
  EXPECT_FLOAT_EQ(EnvelopeEffect::PitchFactor(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(EnvelopeEffect::PitchFactor(1.0f), 16.0f);
  EXPECT_EQ(EnvelopeEffect::LevelMillibels(0.5f), -601);
  EXPECT_EQ(EnvelopeEffect::LevelMillibels(0.01f), -3999);  // -3999.5 truncated toward zero
  EXPECT_EQ(EnvelopeEffect::LevelMillibels(0.0f), -10000);
  EXPECT_NEAR(EnvelopeEffect::TimeOffsetSeconds(1.0f), 60.0f, 1e-3f);
  EXPECT_FLOAT_EQ(EnvelopeEffect::TimeOffsetSeconds(0.0f), 0.0f);
  EXPECT_NEAR(EnvelopeEffect::SpawnFactor(0.25f), 1.0f, 1e-4f);
  EXPECT_NEAR(EnvelopeEffect::SpawnFactor(1.0f), 100.0f, 1e-2f);
  EXPECT_FLOAT_EQ(EnvelopeEffect::SpawnFactor(0.0f), 0.0f);
}

// Decibels are scaled by 100 and truncated toward zero (-3.004 gives -300, and 0.005 gives 0).
// Anything at or below -60 dB, and NaN, gives the silence floor -10000, while a huge value
// saturates at the int32 maximum.
TEST(EventEnvelopeTest, DecibelsToMillibels) {
  const struct {
    float decibels;
    int32_t millibels;
  } cases[] = {{1.25f, 125},     {-3.004f, -300}, {-59.99f, -5999},    {-60.0f, -10000},
               {-80.0f, -10000}, {0.005f, 0},     {1e30f, 2147483647}, {std::nanf(""), -10000}};
  for (const auto& c : cases) EXPECT_EQ(DecibelsToMillibels(c.decibels), c.millibels) << c.decibels;
}

// The sound definition fields hold float values as raw 32-bit patterns, so test floats are stored
// through their bits.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The region starts at 0.2 and is 0.5 long, so it ends at 0.7. The fade lengths act as fractions
// of the region's length: a fade-in of 0.2 covers 0.2 to 0.3, so 0.25 lies at w = 0.5. The low
// four bits of useFlags pick the fade-in curve and the next four the fade-out curve.
TEST(EventEnvelopeTest, RegionFades) {
  SoundDefRef* reference = SoundDefRef::Create(nullptr);
  EventSound* sound = EventSound::Create(nullptr, reference);
  reference->regionStart = Bits(0.2f);
  reference->regionLength = Bits(0.5f);
  const struct {
    float fadeIn, fadeOut;
    uint32_t curves;
    float x, expected;
  } cases[] = {
      {0.2f, 0.0f, 0x01, 0.25f, 0.5f},      // half way into a linear fade-in
      {0.2f, 0.0f, 0x01, 0.1f, 0.0f},       // before the region
      {0.2f, 0.0f, 0x02, 0.25f, std::sqrt(0.5f)},
      {0.2f, 0.0f, 0x06, 0.25f, 1.0f - (std::sqrt(1.4515f) - 1.0f) * 2.2148395f},
      {0.0f, 0.2f, 0x60, 0.65f, 1.0f - (std::sqrt(31.996099f) - 1.0f) * 0.032262124f},
      {0.0f, 0.2f, 0x10, 0.7f, 0.0f},       // the region's end
      {0.2f, 0.2f, 0x11, 0.45f, 1.0f},      // between the fades
      {0.2f, 0.0f, 0x00, 0.25f, 0.5f},      // the default curve, 3w^2 - 2w^3
  };
  for (const auto& c : cases) {
    reference->valueB = Bits(c.fadeIn);
    reference->valueC = Bits(c.fadeOut);
    reference->useFlags = c.curves;
    EXPECT_NEAR(EventImplComplex::RegionFade(sound, c.x), c.expected, 1e-4f) << c.curves << " at " << c.x;
  }
  // These pin the two closed forms used above to their approximate values, so a changed constant
  // shows up as a wrong magnitude.
  EXPECT_NEAR(1.0f - (std::sqrt(31.996099f) - 1.0f) * 0.032262124f, 0.85f, 0.01f);
  EXPECT_NEAR(1.0f - (std::sqrt(1.4515f) - 1.0f) * 2.2148395f, 0.546f, 0.001f);
  sound->Free(nullptr, true);
}

}  // namespace
