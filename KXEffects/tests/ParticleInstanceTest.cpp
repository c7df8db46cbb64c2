/*
 * Tests ParticleInstance directly, without Lua. The tests cover capacity from the rate estimate,
 * emission for burst, limited and endless emitters, distance culling, and emitter shapes. They
 * also check determinism and the integrate, goal-seeking and noise passes on hand-written records.
 * MakeInstance builds an aligned instance from prepared values with zero instance randoms and a
 * fixed spawn seed, so runs repeat exactly. Advance runs PreStep then Step as one frame. Tests
 * that call a pass directly fill records with OneParticle or FillRecords, which also set the
 * active count.
 */
#include "EffectsTest.h"
#include "FxAligned.h"
#include "ParticleManager.h"

#include <cmath>
#include <memory>
#include <vector>

using fxtest::Constant;
using fxtest::Description;
using fxtest::FixedRandom;
using fxtest::Linear;
using fx::ParticleInstance;

namespace {

struct InstanceDeleter {
  // Instances come from AlignedNew, so they go back through AlignedDelete; the updating flag is
  // cleared first.
  void operator()(ParticleInstance* instance) const {
    instance->SetCurrentlyUpdating(false);
    fx::AlignedDelete(instance);
  }
};
using InstancePtr = std::unique_ptr<ParticleInstance, InstanceDeleter>;

InstancePtr MakeInstance(const fx::ParticleSystemValues* values, const fx::Vec3& position = fx::Vec3()) {
  InstancePtr instance(fx::AlignedNew<ParticleInstance>());
  instance->Init(fx::Handle(), values, position, fx::Quat(), fx::Vec3(), fx::Quat(), 1.0f);
  // Zero instance randoms keep per-instance variation out of the expected numbers.
  const float randoms[10] = {};
  instance->SetInstanceRandoms(randoms);
  instance->SetSpawnSeed(12345);
  return instance;
}

// The instance's first record, as its only live particle.
fx::ParticleRecord* OneParticle(ParticleInstance& instance, const fx::ParticleRecord& record) {
  fx::ParticleRecord* records = instance.GetParticles();
  // Only slot 0 is overwritten and the count set to 1; older records stay in memory but are no
  // longer live.
  records[0] = record;
  instance.SetActiveParticles(1);
  return records;
}

// A pre-step and a step at the origin, as the serial update runs them.
bool Advance(ParticleInstance& instance, float dt, FixedRandom& random, const fx::NoiseTables& noise) {
  // A false PreStep means the frame is skipped, as for a dead or culled instance, and Step must
  // then not run.
  if (!instance.PreStep(dt, fx::Vec3())) return false;
  instance.Step(dt, random.view, noise);
  return true;
}

class ParticleInstanceTest : public ::testing::Test {
 protected:
  // The variance table is built once for the whole suite; each test gets fresh noise tables in its
  // own fixture member.
  static void SetUpTestSuite() { fx::InitVarianceTable(); }
  void SetUp() override { fx::InitNoiseTables(noise, true); }
  fx::NoiseTables noise;
  FixedRandom random;
};

}  // namespace

TEST(ParticleStorageTest, SizesCoverWholeGroupsAndFillers) {
  // The sizes are not proportional to the count: 8 records take 768 bytes, while 5465 take 262896.
  EXPECT_EQ(fx::ParticleStorageBytes(8), 768u);
  EXPECT_EQ(fx::ParticleStorageBytes(5465), 262896u);
}

TEST_F(ParticleInstanceTest, CapacityFromTheRateEstimate) {
  struct Case {
    float rate;
    uint32_t capacity;
  } cases[] = {{0.0f, 8}, {1.0f, 8}, {3.0f, 8}, {4.0f, 8}, {10.4f, 14}, {10.5f, 15}, {5461.0f, 5465}, {5462.0f, 5465}};
  for (const Case& c : cases) {
    Description d;
    d->EMITTER_DURATION = fx::kDURATION_Burst;
    d->RATE = Constant(c.rate);
    testing::internal::CaptureStdout();
    InstancePtr instance = MakeInstance(d.Prepared());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(instance->GetMaxParticles(), c.capacity) << c.rate;
    // Only the clamped case prints, and its message must open the captured output.
    EXPECT_EQ(printed.find("clamping max particles at 5461 from 5462") == 0, c.rate == 5462.0f) << printed;
  }
}

// A limited emitter without a duration never emits: its estimate has no 0/0 in it.
TEST_F(ParticleInstanceTest, ZeroDurationsGiveTheSmallestCapacity) {
  for (uint32_t type : {fx::kDURATION_Limited, fx::kDURATION_Infinite}) {
    Description d;
    d->EMITTER_DURATION = type;
    d->RATE = Constant(100.0f);
    d->LIFETIME = Constant(1.0f);
    InstancePtr instance = MakeInstance(d.Prepared());
    EXPECT_EQ(instance->GetMaxParticles(), 8u) << type;
    instance->Start();
    // Ten frames show that the emitter stays empty, not just that it starts empty.
    for (int i = 0; i < 10; ++i) Advance(*instance, 1.0f / 60.0f, random, noise);
    EXPECT_EQ(instance->GetActiveParticles(), 0u) << type;
  }
}

TEST_F(ParticleInstanceTest, BurstEmitsOnceThenStops) {
  Description d;
  d.Burst(10.0f, 1.0f);
  d->SIZE = Constant(1.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  instance->Start();
  ASSERT_TRUE(Advance(*instance, 1.0f / 60.0f, random, noise));
  EXPECT_EQ(instance->GetActiveParticles(), 10u);
  // The whole burst of 10 appears on the first frame, and the instance is already stopping.
  EXPECT_EQ(instance->GetState(), ParticleInstance::kStopping);
  int steps = 1;
  while (Advance(*instance, 1.0f / 60.0f, random, noise)) {
    EXPECT_LE(instance->GetActiveParticles(), 10u);
    ++steps;
  }
  EXPECT_TRUE(instance->IsDead());
  // One-second particles at sixty steps a second die near step 60; the 59 to 62 window absorbs
  // rounding of ages.
  EXPECT_GE(steps, 59);
  EXPECT_LE(steps, 62);
}

TEST_F(ParticleInstanceTest, RateCarriesFractionsAcrossSteps) {
  Description d;
  d.Endless(30.0f, 10.0f, 5.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  instance->Start();
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(Advance(*instance, 1.0f / 60.0f, random, noise));
  // About 30 after sixty steps means half a particle per step is carried forward; dropping
  // fractions each step would emit none.
  EXPECT_NEAR(instance->GetActiveParticles(), 30, 1);
}

TEST_F(ParticleInstanceTest, MaxPerMeterLimitsEmission) {
  struct Case {
    float perMeter;
    uint32_t emitted;
  } cases[] = {{0.0f, 1}, {-1.0f, 10}};
  for (const Case& c : cases) {
    Description d;
    d.Burst(10.0f, 1.0f);
    d->MAX_PER_METER = c.perMeter;
    InstancePtr instance = MakeInstance(d.Prepared());
    instance->Start();
    Advance(*instance, 1.0f / 60.0f, random, noise);
    EXPECT_EQ(instance->GetActiveParticles(), c.emitted) << c.perMeter;
  }
}

TEST_F(ParticleInstanceTest, LimitedEmitterDiesAfterDurationAndLifetime) {
  Description d;
  d->DURATION = 2.0f;
  d->RATE = Constant(1.0f);
  d->LIFETIME = Constant(1.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  instance->Start();
  int steps = 0;
  while (Advance(*instance, 0.5f, random, noise)) ++steps;
  // Half-second steps over 2 s of emission plus 1 s of particle life give 3 / 0.5 = 6 frames
  // before PreStep reports the instance dead.
  EXPECT_EQ(steps, 6);
  EXPECT_TRUE(instance->IsDead());
  EXPECT_EQ(instance->GetActiveParticles(), 0u);
}

// The cull radius and the camera point are both world units.
TEST_F(ParticleInstanceTest, FarInfiniteEmittersFreezeAndResume) {
  Description d;
  d.Endless(60.0f, 5.0f);
  d->DISTANCE_CULL_RANGE[1] = 600.0f;
  // The emitter starts 1 unit from the camera at the origin.
  InstancePtr instance = MakeInstance(d.Prepared(), {1.0f, 0.0f, 0.0f});
  instance->Start();
  ASSERT_TRUE(instance->PreStep(0.1f, fx::Vec3()));
  instance->Step(0.1f, random.view, noise);
  uint16_t active = instance->GetActiveParticles();
  ASSERT_GT(active, 0);
  instance->SetTransform({3.0f, 0.0f, 0.0f}, fx::Quat());
  EXPECT_FALSE(instance->PreStep(0.1f, fx::Vec3()));
  EXPECT_TRUE(instance->GetFlags() & ParticleInstance::kCulled);
  // While culled, the particles are frozen: PreStep returned false and the active count is
  // unchanged.
  EXPECT_EQ(instance->GetActiveParticles(), active);
  // A new camera point passed to PreStep is enough to lift the cull; no other call is needed.
  EXPECT_TRUE(instance->PreStep(0.1f, {600.0f, 0.0f, 0.0f}));
  instance->Step(0.1f, random.view, noise);
}

// Spline emitters place particles on goal curves this library does not emit along.
TEST_F(ParticleInstanceTest, SplineEmittersWithGoalCurvesEmitNothing) {
  Description d;
  d.Burst(10.0f, 1.0f);
  d->EMITTER_TYPE = fx::kEMITTER_Spline;
  d->SEEK_GOAL_POSITION = Constant(1.0f);
  d->GOAL_CURVE_X = Linear(0.0f, 1.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  // kGoalCurve is set from the prepared values at construction, before Start.
  ASSERT_TRUE(instance->GetFlags() & ParticleInstance::kGoalCurve);
  instance->Start();
  Advance(*instance, 1.0f / 60.0f, random, noise);
  EXPECT_EQ(instance->GetActiveParticles(), 0u);
}

TEST_F(ParticleInstanceTest, ShapesPlaceParticlesOnTheirSurfaces) {
  for (uint32_t shape : {fx::kEMITTER_Point, fx::kEMITTER_Box, fx::kEMITTER_Sphere, fx::kEMITTER_Cylinder}) {
    Description d;
    d.Burst(20.0f, 1.0f);
    d->EMITTER_TYPE = shape;
    d->EMITTER_SIZE_X = Constant(2.0f);
    d->EMITTER_SIZE_Y = Constant(2.0f);
    d->EMITTER_SIZE_Z = Constant(2.0f);
    d->EMITTER_NORMAL_INFLUENCE = 1.0f;
    d->INITIAL_SPEED = Constant(1.0f);
    InstancePtr instance = MakeInstance(d.Prepared());
    instance->Start();
    Advance(*instance, 1.0f / 60.0f, random, noise);
    ASSERT_EQ(instance->GetActiveParticles(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
      const fx::ParticleRecord& r = instance->GetParticles()[i];
      fx::Vec3 p(r.m_position[0], r.m_position[1], r.m_position[2]);
      fx::Vec3 v(r.m_velocity[0], r.m_velocity[1], r.m_velocity[2]);
      // The allowed drift is one 1/60 step at speed 1, plus 1%, because positions are checked
      // after the first step has moved them.
      float moved = 1.0f / 60.0f * 1.01f;
      if (shape == fx::kEMITTER_Point) {
        EXPECT_LE(p.Length(), moved);
      }
      if (shape == fx::kEMITTER_Box) {
        EXPECT_LE(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 2.0f + moved);
      }
      if (shape == fx::kEMITTER_Sphere) {
        EXPECT_NEAR(p.Length(), 2.0f, moved);
        // With normal influence 1, velocity points straight out of the sphere, so its dot with the
        // unit position equals the speed, 1.
        EXPECT_NEAR(v.Dot(p * (1.0f / p.Length())), 1.0f, 1e-3f);
      }
      if (shape == fx::kEMITTER_Cylinder) {
        // Only the x and y distance is checked; the cylinder's extent along z is left free.
        EXPECT_NEAR(std::hypot(p.x, p.y), 2.0f, moved);
      }
      EXPECT_NEAR(v.Length(), 1.0f, 1e-4f);
    }
  }
}

TEST_F(ParticleInstanceTest, SameSeedSameParticles) {
  Description d;
  d->EMITTER_DURATION = fx::kDURATION_Burst;
  d->EMITTER_TYPE = fx::kEMITTER_Sphere;
  d->RATE = Constant(12.0f);
  d->LIFETIME = Constant(1.0f, 0.5f);
  d->EMITTER_SIZE_X = Constant(1.0f);
  d->INITIAL_SPEED = Constant(2.0f, 1.0f);
  d->DIRECTION_CONE[1] = 180.0f;
  InstancePtr a = MakeInstance(d.Prepared()), b = MakeInstance(d.Prepared());
  FixedRandom ra, rb;
  a->Start();
  b->Start();
  Advance(*a, 0.1f, ra, noise);
  Advance(*b, 0.1f, rb, noise);
  ASSERT_EQ(a->GetActiveParticles(), 12u);
  // A byte comparison catches any difference, down to the float bits.
  EXPECT_EQ(std::memcmp(a->GetParticles(), b->GetParticles(), 12 * sizeof(fx::ParticleRecord)), 0);
}

namespace {

// Live records with ages around the end of life and every curve in play.
void FillRecords(ParticleInstance& instance, uint32_t count) {
  fx::ParticleRecord* records = instance.GetParticles();
  for (uint32_t i = 0; i < count; ++i) {
    fx::ParticleRecord& r = records[i];
    float f = static_cast<float>(i);
    // Ages run from 0.9 in steps of 0.013 over a cycle of 17, up to 0.9 + 16 × 0.013 = 1.108, so
    // the 0.05 pass ends some lives and not others.
    r = {{f * 0.1f, -f * 0.2f, 0.3f}, 0.9f + 0.013f * static_cast<float>(i % 17), {1.0f, f * 0.01f, -0.5f}, f,
         1.0f, 0.5f, i * 2654435761u, 1.0f};
  }
  instance.SetActiveParticles(static_cast<uint16_t>(count));
}

}  // namespace

TEST_F(ParticleInstanceTest, VectorPassMatchesTheScalarPass) {
  Description d;
  d.Endless(1000.0f, 1.0f);
  d->SIZE = Linear(1.0f, 2.0f, 0.5f);
  d->SIZE.m_rows[0][3] = 0.3f;
  d->SIZE.m_rows[0][1] = 4.0f;
  d->Y_SCALE_FACTOR = Linear(0.5f, -1.0f, 0.25f);
  d->ROTATION_SPEED = Constant(90.0f, 30.0f);
  d->GLOBAL_FORCE_Y = Constant(-9.8f);
  d->GLOBAL_DRAG_X = Constant(0.5f);
  d->INHERIT_TRANSFORM = 0.5f;
  d->INHERIT_TRANSFORM_RATE = 0.0f;
  for (uint32_t count : {1u, 5u, 97u}) {
    InstancePtr vector = MakeInstance(d.Prepared()), scalar = MakeInstance(d.Prepared());
    for (ParticleInstance* instance : {vector.get(), scalar.get()}) {
      FillRecords(*instance, count);
      instance->SetTransform({0.01f, 0.02f, 0.0f}, fx::Quat());
      // The last argument selects the scalar pass for the second instance only; both start from
      // identical records and transforms.
      instance->IntegrateParticles(instance->GetParticles(), 0.05f, instance == scalar.get());
    }
    ASSERT_EQ(vector->GetActiveParticles(), scalar->GetActiveParticles()) << count;
    EXPECT_GT(vector->GetActiveParticles(), 0u);
    EXPECT_EQ(std::memcmp(vector->GetParticles(), scalar->GetParticles(),
                          vector->GetActiveParticles() * sizeof(fx::ParticleRecord)),
              0)
        << count;
    const fx::Box& a = vector->GetParticleBounds();
    const fx::Box& b = scalar->GetParticleBounds();
    // Bounds are compared bytewise too, so the vector pass must reach the same box exactly.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << count;
  }
}

TEST_F(ParticleInstanceTest, CompactionKeepsTheSurvivorsInOrder) {
  Description d;
  d.Endless(100.0f, 1.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  fx::ParticleRecord* records = instance->GetParticles();
  const float ages[5] = {0.1f, 0.99f, 0.2f, 0.3f, 0.995f};
  // Each record's rotation holds its index, so survivors can be identified after compaction.
  for (uint32_t i = 0; i < 5; ++i) records[i] = {{0, 0, 0}, ages[i], {0, 0, 0}, static_cast<float>(i), 0, 0, i, 1.0f};
  instance->SetActiveParticles(5);
  instance->IntegrateParticles(records, 0.02f);
  // Ages 0.99 and 0.995 reach 1.01 and 1.015 after the 0.02 step and are removed; 0.1, 0.2 and 0.3
  // stay.
  ASSERT_EQ(instance->GetActiveParticles(), 3u);
  EXPECT_EQ(records[0].m_rotation, 0.0f);
  EXPECT_EQ(records[1].m_rotation, 2.0f);
  // Survivors keep their relative order: indices 0, 2, 3.
  EXPECT_EQ(records[2].m_rotation, 3.0f);
}

TEST_F(ParticleInstanceTest, InheritanceAndDragMoveParticles) {
  struct Case {
    float inherit, rate, age, expectedShift;
  } cases[] = {{1.0f, 10.0f, 0.5f, 0.0f}, {0.0f, 10.0f, 0.5f, -1.0f}, {0.5f, 0.0f, 0.5f, -0.5f * 0.55f}};
  for (const Case& c : cases) {
    Description d;
    d.Endless(10.0f, 1.0f);
    d->INHERIT_TRANSFORM = c.inherit;
    d->INHERIT_TRANSFORM_RATE = c.rate;
    d->GLOBAL_DRAG_X = Constant(1.0f);
    InstancePtr instance = MakeInstance(d.Prepared());
    fx::ParticleRecord* records = OneParticle(*instance, {{0, 0, 0}, c.age, {6.0f, 0, 0}, 0, 0, 0, 0, 1.0f});
    instance->SetTransform({1.0f, 0.0f, 0.0f}, fx::Quat());
    instance->IntegrateParticles(records, 0.05f);
    // Drag 1 over 0.05 s scales velocity by 1 − 0.05 = 0.95 whatever the inheritance: 6 → 5.7.
    EXPECT_FLOAT_EQ(records[0].m_velocity[0], 6.0f * (1.0f - 0.05f)) << c.inherit;
    // The position gains the new velocity times dt, 5.7 × 0.05 = 0.285, plus a shift from the
    // emitter moving +1 in x. That shift is 0 with full inheritance, −1 with none, and −0.5 × 0.55
    // for half at rate 0.
    EXPECT_NEAR(records[0].m_position[0], 6.0f * 0.95f * 0.05f + c.expectedShift, 1e-5f) << c.inherit;
  }
}

TEST_F(ParticleInstanceTest, ZeroScaleGivesFinitePositions) {
  Description d;
  d.Endless(10.0f, 1.0f);
  InstancePtr instance = MakeInstance(d.Prepared());
  // A zero scale on every axis is the degenerate case; the checks below only ask for finite
  // positions and bounds.
  instance->SetScale({0.0f, 0.0f, 0.0f});
  fx::ParticleRecord* records = OneParticle(*instance, {{0, 0, 0}, 0.1f, {1, 1, 1}, 0, 0, 0, 0, 1.0f});
  instance->SetTransform({1.0f, 2.0f, 3.0f}, fx::Quat());
  instance->IntegrateParticles(records, 0.05f);
  for (float p : records[0].m_position) EXPECT_TRUE(std::isfinite(p));
  EXPECT_TRUE(std::isfinite(instance->GetParticleBounds().max.x));
}

TEST_F(ParticleInstanceTest, GoalSeekingAgesParticlesInTheKillZoneAndTurnsThem) {
  Description d;
  d.Endless(10.0f, 2.0f);
  d->SEEK_GOAL_POSITION = Constant(1.0f);
  d->GOAL_KILL_RADIUS = 1.0f;
  d->GOAL_USE_FLOW_ROTATION = 1;
  InstancePtr instance = MakeInstance(d.Prepared());
  instance->SetTarget(true, {0.0f, 1.2f, 0.0f});
  instance->Start();
  ASSERT_TRUE(instance->PreStep(0.0f, fx::Vec3()));
  fx::ParticleRecord* records = OneParticle(*instance, {{0, 0, 0}, 0.1f, {1, 0, 0}, 0, 0, 0, 0, 0.5f});
  instance->SeekGoal(records, sizeof(fx::ParticleRecord), 0.0f);
  // The target sits 1.2 from the particle, a squared distance of 1.44, past the kill radius 1. The
  // age becomes 2 × (2.25 − 0.00001 − 1.44) / (2.25 − 0.00001 − 1) ≈ 2 × 0.81 / 1.25 ≈ 1.296.
  EXPECT_NEAR(records[0].m_age, 2.0f * (2.25f - 0.00001f - 1.44f) / (2.25f - 0.00001f - 1.0f), 1e-4f);
  // Flow rotation turns the particle a quarter turn, from its +x velocity toward the goal on +y.
  EXPECT_NEAR(records[0].m_rotation, 90.0f, 1e-3f);
  instance->SetCurrentlyUpdating(false);
}

TEST_F(ParticleInstanceTest, NoiseWithoutGainsOnlyTurns) {
  Description d;
  d.Endless(10.0f, 2.0f);
  d->NOISE_MAGNITUDE = Constant(1.0f);
  d->NOISE_ROTATION = 1.0f;
  d->NOISE_GAIN[0] = d->NOISE_GAIN[1] = d->NOISE_GAIN[2] = 0.0f;
  InstancePtr instance = MakeInstance(d.Prepared());
  ASSERT_TRUE(instance->GetFlags() & ParticleInstance::kNoise);
  fx::ParticleRecord* records = OneParticle(*instance, {{0.37f, -1.2f, 2.5f}, 0.1f, {1, 2, 3}, 0, 0, 0, 5, 0.5f});
  // With every gain zero, noise may change the rotation only: position and velocity keep their
  // values.
  instance->ApplyNoise(records, sizeof(fx::ParticleRecord), 0.1f, noise);
  EXPECT_EQ(records[0].m_position[0], 0.37f);
  EXPECT_EQ(records[0].m_velocity[2], 3.0f);
  EXPECT_NE(records[0].m_rotation, 0.0f);
  EXPECT_TRUE(std::isfinite(records[0].m_rotation));
}
