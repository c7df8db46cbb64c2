/*
 * Steps a running particle instance by one frame and creates its new particles. Step first takes
 * the emission count for the frame. It then either advances the live particles through SeekGoal,
 * ApplyNoise and IntegrateParticles or, when none are alive and warmup time remains, pre-simulates
 * in fixed chunks. Afterwards it spawns the pending particles and rebuilds the bounds before
 * saving the transform as the previous one. SpawnParticles spreads a batch over the frame by
 * giving each particle a sub-step age, places it with EmitterShapePosition and fills it with
 * InitParticle. All random draws come from one shared RandomTableView, so their order decides
 * every value that follows.
 */
#include "ParticleInstance.h"

#include "zl_assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fx {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Warmup simulates in chunks of this length: 0.6 seconds runs as 0.2667, 0.2667 and 0.0667.
constexpr float kWarmupChunk = 0.26666668f;

float Clamp01(float t) {
  // NaN and negatives give 0.
  if (!(t > 0.0f)) return 0.0f;
  return t < 1.0f ? t : 1.0f;
}

Vec3 ToVec3(const float v[3]) {
  return {v[0], v[1], v[2]};
}

float Variance(uint32_t hash, uint32_t slot) {
  // The low seven hash bits pick a row and slot picks an entry in it, so slots 0 to 7 reach up to
  // index 134.
  return sm_varianceScaleLut[(hash & 127u) + slot];
}

// The bit-level inverse square root, refined by two Newton steps.
float FastInverseSqrt(float x) {
  // Needs a positive, finite x. Two Newton steps bring the bit estimate close to 1 / sqrt(x):
  // about 0.5 for x = 4.
  uint32_t i;
  std::memcpy(&i, &x, sizeof(i));
  i = 1597463174u - (i >> 1);
  float y;
  std::memcpy(&y, &i, sizeof(y));
  y = y * (1.5f - 0.5f * x * y * y);
  y = y * (1.5f - 0.5f * x * y * y);
  return y;
}

uint32_t FloorToUInt(float value) {
  float whole = std::floor(value);
  // NaN, negatives and values below 1 give 0; huge values clamp.
  if (!(whole > 0.0f)) return 0;
  if (whole >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(whole);
}

}  // namespace

struct ParticleInstance::SmoothPath {
  Vec3 p1, p2, t1, t2;

  // A Hermite curve from p1 at u = 0 to p2 at u = 1, with tangents t1 and t2.
  Vec3 At(float u) const { return Hermite(p1, t1, t2, p2, u); }
};

float ParticleInstance::NormalisedEmitterTime() const {
  // A zero duration gives 0 / 0 = NaN, which clamps to 0, or a positive time over zero, which
  // clamps to 1.
  return Clamp01(m_emitterTime / m_emitterDuration);
}

void ParticleInstance::Step(float dt, RandomTableView& random, const NoiseTables& noise) {
  // Only live states with a description are stepped; the busy flag is cleared either way.
  if (m_state <= kStopping && m_systemData) {
    m_pendingSpawn = ComputeEmissionCount(dt);
    // With nothing alive, nothing to emit and no warmup, only the transform is saved, so the next
    // frame's motion starts from here.
    if (m_activeParticles == 0 && m_pendingSpawn == 0 && !(m_warmupRemaining > 0.0f)) {
      SavePrevTransform();
    } else {
      // An inverted box makes the first grow set both corners.
      m_bounds.min = {100000.0f, 100000.0f, 100000.0f};
      m_bounds.max = {-100000.0f, -100000.0f, -100000.0f};
      m_particleBounds = Box();
      if (m_activeParticles != 0) {
        // Live particles move before the new batch spawns, because the batch's sub-step ages
        // already cover its share of the frame.
        UpdateLiveParticles(dt, random, noise);
      } else if (m_warmupRemaining > 0.0f) {
        ZL_ASSERT_MSG(m_systemData->EMITTER_DURATION != kDURATION_Burst,
                      "systemData->m_eDurationType != kDURATION_Burst");
        Warmup(random, noise);
        m_warmupRemaining = 0.0f;
        // Warmup filled the storage, so the pending count is cut to the free room minus one.
        // Example: capacity 24 with 20 alive leaves room for 3.
        int32_t room = static_cast<int32_t>(m_maxParticles) - static_cast<int32_t>(m_activeParticles) - 1;
        m_pendingSpawn = std::min<uint32_t>(m_pendingSpawn, room < 1 ? 0u : static_cast<uint32_t>(room));
      }
      // Shape 6 tracks a smoothed emitter speed and direction every frame.
      if (m_emitterShape == 6) UpdateSmoothMotion(dt);
      if (m_pendingSpawn != 0) {
        SpawnPending(m_pendingSpawn, dt, random);
        m_pendingSpawn = 0;
      } else {
        // Even without a spawn the displacements refresh, so the next batch inherits this frame's
        // motion.
        m_emitterDisplacement = m_emitterPosition - m_prevEmitterPosition;
        m_pivotDisplacement = m_pivot - m_prevPivot;
      }
      if (m_activeParticles != 0) {
        m_bounds.GrowByBox(m_particleBounds);
        // The particle bounds are emitter-relative, so shifting them by the emitter position gives
        // the absolute box.
        m_bounds.min += m_emitterPosition;
        m_bounds.max += m_emitterPosition;
      } else {
        m_bounds.min = m_bounds.max = m_emitterPosition;
      }
      SavePrevTransform();
      m_peakActive = std::max(m_peakActive, m_activeParticles);
    }
  }
  m_currentlyUpdating = false;
}

void ParticleInstance::UpdateSmoothMotion(float dt) {
  Vec3 moved = m_emitterPosition - m_prevEmitterPosition;
  float m = moved.Length();
  // b = 0.1^dt keeps 10% of the old value per second, whatever the frame length: dt 0.5 keeps
  // about 31.6%, and two such frames keep 10%.
  float b = std::pow(0.1f, dt);
  m_smoothSpeed = b * m_smoothSpeed + (1.0f - b) * m;
  // Moves of 0.05 or less leave the smoothed direction unchanged.
  if (m > 0.05f) m_smoothDisplacement = m_smoothDisplacement * b + moved * (1.0f - b);
}

// Spline emitters emit nothing: their spawn places particles on the goal
// curves, which this library leaves unused for emission.
uint32_t ParticleInstance::ComputeEmissionCount(float dt) {
  // Only running instances emit; a stopping one just lets its particles die.
  if (m_state != kRunning) return 0;
  const ParticleSystemValues& v = *m_systemData;
  bool burst = v.EMITTER_DURATION == kDURATION_Burst;
  // A limited emitter stops emitting once its time reaches the duration; an infinite one wraps
  // instead.
  if (v.EMITTER_DURATION != kDURATION_Infinite && !burst && !(m_emitterTime < m_emitterDuration)) return 0;
  if (v.EMITTER_TYPE == kEMITTER_Spline) return 0;
  float factor = 1.0f, t = 0.0f;
  if (!burst) {
    // Emission covers dt clipped to the time left, so a limited emitter's last frame does not
    // overshoot. A burst keeps factor 1, so RATE is the count.
    factor = std::min(std::max(dt, 0.0f), m_emitterDuration - m_emitterTime);
    if (!(factor > 0.0f)) factor = 0.0f;
    t = NormalisedEmitterTime();
  }
  float rate = v.RATE.Evaluate(t, m_rateRandom);
  // The fraction carries over: RATE 30 with dt 0.1 and a carry of 0.4 gives 3.4, so 3 spawn and
  // 0.4 waits.
  float e = rate * factor + m_emissionCarry;
  m_emissionCarry = std::isfinite(e) ? e - std::floor(e) : 0.0f;
  // A burst fires once: the instance turns to stopping right after counting.
  if (m_state == kRunning && burst) {
    m_state = kStopping;
    m_warmupRemaining = 0.0f;
  }
  // One slot always stays free, which keeps the assertion in SpawnParticles true.
  int32_t room = static_cast<int32_t>(m_maxParticles) - static_cast<int32_t>(m_activeParticles) - 1;
  return std::min(FloorToUInt(e), room > 0 ? static_cast<uint32_t>(room) : 0u);
}

uint32_t ParticleInstance::LimitEmissionByDistance(uint32_t count) const {
  float perMeter = m_systemData->MAX_PER_METER;
  uint32_t limit = 100000;
  // A negative MAX_PER_METER means no distance limit.
  if (!(perMeter < 0.0f)) {
    // The added 0.001 keeps a still emitter at a distance of about 0.032, and the limit never
    // drops below one. Example: 10 per meter over a 0.5 move gives sqrt(0.251) * 10, so 5.
    float distance = std::sqrt((m_emitterPosition - m_prevEmitterPosition).LengthSquared() + 0.001f);
    float value = std::max(1.0f, perMeter * distance);
    limit = value >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
  }
  return std::min(count, limit);
}

void ParticleInstance::SpawnPending(uint32_t count, float dt, RandomTableView& random) {
  // The batch spreads over dt clipped to the remaining duration; a burst puts every particle at
  // age 0.
  float time = std::min(dt, m_emitterDuration - m_emitterTime);
  if (m_systemData->EMITTER_DURATION == kDURATION_Burst) time = 0.0f;
  SpawnParticles(LimitEmissionByDistance(count), time, random, m_activeParticles, m_particleState);
}

void ParticleInstance::UpdateLiveParticles(float dt, RandomTableView& random, const NoiseTables& noise) {
  (void)random;
  // Goal seeking, then noise, then integration, each over all active records.
  SeekGoal(m_particleState, sizeof(ParticleRecord), dt);
  ApplyNoise(m_particleState, sizeof(ParticleRecord), dt, noise);
  IntegrateParticles(m_particleState, dt);
}

void ParticleInstance::Warmup(RandomTableView& random, const NoiseTables& noise) {
  // Each chunk emits and then advances everything, so the effect starts as if it had already run
  // for the warmup time.
  while (m_warmupRemaining > 0.0f) {
    float chunk = std::min(m_warmupRemaining, kWarmupChunk);
    uint32_t count = ComputeEmissionCount(chunk);
    m_warmupRemaining = std::max(m_warmupRemaining - kWarmupChunk, 0.0f);
    float time = std::min(m_emitterDuration - m_emitterTime, chunk);
    if (m_systemData->EMITTER_DURATION == kDURATION_Burst) time = 0.0f;
    SpawnParticles(LimitEmissionByDistance(count), time, random, m_activeParticles, m_particleState);
    SeekGoal(m_particleState, sizeof(ParticleRecord), chunk);
    ApplyNoise(m_particleState, sizeof(ParticleRecord), chunk, noise);
    IntegrateParticles(m_particleState, chunk);
  }
}

void ParticleInstance::SetupSmoothEmission(SmoothPath& path) const {
  const ParticleSystemValues& v = *m_systemData;
  // p1 and p2 are the previous and current pivot; p0 extrapolates backwards by last frame's pivot
  // motion.
  Vec3 p1 = m_prevPivot, p0 = p1 - m_pivotDisplacement, p2 = m_pivot;
  Vec3 c = p2 - p1, turned = c;
  Vec3 before = m_prevEmitterPosition + m_emitterDisplacement, now = m_emitterPosition - m_prevEmitterPosition;
  float lengthBefore = before.Normalize(), lengthNow = now.Normalize();
  // When both motions are long enough, the step c is turned by the rotation between them to
  // predict the next step; +Y is the test vector for opposite motions.
  if (std::min(lengthBefore, lengthNow) > kEpsilon) turned = QuatFromTo(before, now, {0.0f, 1.0f, 0.0f}).Rotate(c);
  // Entry 3 blends between repeating c and using the turned step to form p3.
  Vec3 p3 = p2 + Lerp(c, turned, v.SMOOTH_TENSION_CONTINUITY_BIAS[3]);
  float tension = v.SMOOTH_TENSION_CONTINUITY_BIAS[0], continuity = v.SMOOTH_TENSION_CONTINUITY_BIAS[1];
  float bias = v.SMOOTH_TENSION_CONTINUITY_BIAS[2], m = (1.0f - tension) * 0.5f;
  path.p1 = p1;
  path.p2 = p2;
  // These are Kochanek-Bartels tangents: with tension, continuity and bias all 0 they reduce to
  // (p2 - p0) / 2 and (p3 - p1) / 2.
  path.t1 = ((p1 - p0) * ((1.0f + bias) * (1.0f + continuity)) + (p2 - p1) * ((1.0f - bias) * (1.0f - continuity))) * m;
  path.t2 = ((p2 - p1) * ((1.0f + bias) * (1.0f - continuity)) + (p3 - p2) * ((1.0f - bias) * (1.0f + continuity))) * m;
}

void ParticleInstance::SpawnParticles(uint32_t count, float dt, RandomTableView& random, uint32_t first,
                                      ParticleRecord* state) {
  ZL_ASSERT_MSG(state != nullptr, "particleState != NULL");
  // With nothing to spawn, the displacements stay as they were.
  if (count == 0) return;
  const ParticleSystemValues& v = *m_systemData;
  float invN = 1.0f / static_cast<float>(count);
  // A count of 1 uses divisor 1, so its single particle gets fraction 0.
  float invM = 1.0f / static_cast<float>(std::max<uint32_t>(count - 1, 1));
  Vec3 d = m_emitterPosition - m_prevEmitterPosition;
  Vec3 last = m_emitterDisplacement;
  // The inherited motion ramps from last frame's displacement to this frame's across the batch.
  Vec3 increment = (d - last) * invN;
  // k is the share of this frame's motion that particles do not inherit; it scales how far back
  // along the step they start.
  float k = 1.0f - v.INHERIT_TRANSFORM;
  bool smooth = v.SMOOTH_EMISSION != 0;
  SmoothPath path;
  if (smooth) SetupSmoothEmission(path);
  Quat orientation = m_orientation * m_localRotation;
  Vec3 axis = orientation.Rotate({0.0f, 0.0f, 1.0f});
  float te = NormalisedEmitterTime();
  Vec3 size(v.EMITTER_SIZE_X.Evaluate(te, m_emitterSizeRandom[0]) * m_emitterSizeFactors.x,
            v.EMITTER_SIZE_Y.Evaluate(te, m_emitterSizeRandom[1]) * m_emitterSizeFactors.y,
            v.EMITTER_SIZE_Z.Evaluate(te, m_emitterSizeRandom[2]) * m_emitterSizeFactors.z);
  Vec3 force(v.GLOBAL_FORCE_X.Evaluate(te, m_forceRandom[0]), v.GLOBAL_FORCE_Y.Evaluate(te, m_forceRandom[1]),
             v.GLOBAL_FORCE_Z.Evaluate(te, m_forceRandom[2]));
  Vec3 drag(v.GLOBAL_DRAG_X.Evaluate(te, m_dragRandom[0]), v.GLOBAL_DRAG_Y.Evaluate(te, m_dragRandom[1]),
            v.GLOBAL_DRAG_Z.Evaluate(te, m_dragRandom[2]));
  Vec3 inherit = ToVec3(v.INHERIT_VELOCITY);
  Vec3 previousE = m_prevEmitterPosition - last, usedDisplacement = d;
  for (uint32_t i = 1; i <= count; ++i) {
    ++m_activeParticles;
    ZL_ASSERT(m_activeParticles < m_maxParticles);
    // Each particle advances the seed; the folded low 32 bits form the hash that fixes its
    // variance slots.
    m_spawnSeed = (m_spawnSeed * 16708u) % 2147483647u;
    uint32_t low = static_cast<uint32_t>(m_spawnSeed);
    uint32_t hash = low ^ (low >> 16);
    float fi = static_cast<float>(i);
    // Sub-step age: with 4 particles and dt 0.1 the ages are 0.075, 0.05, 0.025 and 0, so earlier
    // particles are older.
    float sub = dt - fi * dt * invN;
    // An even spread of the batch across [0, 1], read by burst spline emitters.
    float fraction = static_cast<float>(i - 1) * invM;
    Vec3 normal = axis;
    Vec3 shape = EmitterShapePosition(hash, sub, size, fraction, orientation, random, normal);
    ParticleRecord& record = state[first + i - 1];
    InitParticle(axis, normal, sub, te, hash, random, record);
    Vec3 velocity = ToVec3(record.m_velocity);
    // Drag and force act once over the sub-step as a first-order step.
    velocity = velocity - Mul(drag, velocity) * sub + force * sub;
    Vec3 offset;
    if (!smooth) {
      velocity += Mul(last + increment * static_cast<float>(i - 1), inherit);
      // Particle i starts back along the frame's motion by k * (1 - i / n) of it, so the last one
      // starts at the emitter.
      offset = d * (k * (fi * invN - 1.0f));
    } else {
      float u = fi * invN;
      // The emitter point on the smooth pivot path, with the orientation blended the same way;
      // each particle inherits the step from the previous point.
      Vec3 e = path.At(u) + Slerp(m_prevOrientation, m_orientation, u, true).Rotate(m_emitterOffset);
      usedDisplacement = e - previousE;
      velocity += Mul(usedDisplacement, inherit);
      previousE = e;
      offset = e - m_emitterPosition;
    }
    // The particle then drifts from its birth point for its sub-step age.
    Vec3 position = offset + shape + velocity * sub;
    std::copy(&position.x, &position.x + 3, record.m_position);
    std::copy(&velocity.x, &velocity.x + 3, record.m_velocity);
    // Half the larger of width and height bounds the drawn particle.
    float extent = std::max(std::fabs(record.m_size * record.m_heightFactor), std::fabs(record.m_size)) * 0.5f;
    m_bounds.GrowByPointRadius(position, extent);
  }
  // The last displacement used becomes the start of the next batch's ramp.
  m_emitterDisplacement = usedDisplacement;
  m_pivotDisplacement = m_pivot - m_prevPivot;
}

Vec3 ParticleInstance::EmitterShapePosition(uint32_t hash, float sub, const Vec3& size, float fraction,
                                            const Quat& orientation, RandomTableView& random, Vec3& normal) const {
  const ParticleSystemValues& v = *m_systemData;
  Vec3 position;
  // The radius lies between size.z and size.x, and the 0.001 keeps the square root above 0. A
  // uniform z in [-1, 1] with a uniform angle gives a uniform direction.
  auto sphere = [&]() {
    float r1 = random.Next(), r2 = random.Next(), r3 = random.Next();
    float radius = (size.x - size.z) * std::sqrt(0.999f * r1 + 0.001f) + size.z;
    float a = kTwoPi * r2, c = 2.0f * r3 - 1.0f, s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    Vec3 unit(std::cos(a) * s, std::sin(a) * s, c);
    position += unit * radius;
    normal = unit;
  };
  // Every shape but the default draws exactly three randoms, which keeps the number of draws per
  // particle fixed.
  switch (m_emitterShape) {
    case kEMITTER_Box: {
      float r1 = random.Next(), r2 = random.Next(), r3 = random.Next();
      position = {(2.0f * r3 - 1.0f) * size.x, (2.0f * r2 - 1.0f) * size.y, (2.0f * r1 - 1.0f) * size.z};
      break;
    }
    case kEMITTER_Sphere:
      sphere();
      break;
    case kEMITTER_Spline: {
      // Burst batches walk the curve by their spread fraction; other emitters use the clamped
      // emitter time plus the sub-step.
      float u = v.EMITTER_DURATION == kDURATION_Burst ? fraction : Clamp01(m_emitterTime + sub);
      float t = Clamp01(v.GOAL_CURVE_T.Evaluate(u, Variance(hash, 0)));
      position = {v.GOAL_CURVE_X.Evaluate(t, Variance(hash, 1)), v.GOAL_CURVE_Y.Evaluate(t, Variance(hash, 2)),
                  v.GOAL_CURVE_Z.Evaluate(t, Variance(hash, 3))};
      // The sphere offset is added around the curve point.
      sphere();
      break;
    }
    case kEMITTER_Cylinder: {
      float r1 = random.Next(), r2 = random.Next(), r3 = random.Next();
      // Height is uniform in [0, size.y], and the radius follows the same inner-outer rule as the
      // sphere.
      float a = kTwoPi * r1, h = r2 * size.y;
      float radius = (size.x - size.z) * std::sqrt(0.999f * r3 + 0.001f) + size.z;
      position = {radius * std::cos(a), radius * std::sin(a), h};
      normal = {std::cos(a), std::sin(a), h};
      break;
    }
    case 5: {
      float r1 = random.Next(), r2 = random.Next(), r3 = random.Next();
      float rr = 0.99f * r1 + 0.01f;
      // The radius shrinks from m_domeOffset by size.x times a squared random. z is uniform
      // between size.y and size.z, and the normal points inward.
      float radius = m_domeOffset - size.x * rr * rr;
      float a = kTwoPi * r2, z = size.y + r3 * (size.z - size.y), s = std::sqrt(std::max(0.0f, 1.0f - z * z));
      Vec3 unit(std::cos(a) * s, std::sin(a) * s, z);
      position = unit * radius;
      normal = -unit;
      break;
    }
    default:
      break;
  }
  // Shape positions and normals are built local to the emitter orientation.
  normal = orientation.Rotate(normal);
  return orientation.Rotate(position);
}

void ParticleInstance::InitParticle(const Vec3& axis, const Vec3& normal, float sub, float te, uint32_t hash,
                                    RandomTableView& random, ParticleRecord& record) const {
  const ParticleSystemValues& v = *m_systemData;
  float q1 = random.Next(), q2 = random.Next();
  // Lifetime and speed use fresh signed randoms for each particle, while the later values use the
  // hash's variance slots.
  float lifetime = v.LIFETIME.Evaluate(te, 2.0f * q1 - 1.0f);
  float speed = v.INITIAL_SPEED.Evaluate(te, 2.0f * q2 - 1.0f);
  // Lifetime is at least the sub-step age, so no particle is born past its end.
  lifetime = std::max(lifetime, sub);
  record.m_age = sub;
  record.m_inverseLifetime = 1.0f / lifetime;
  // t0 is the share of life already spent at spawn; size, height and rotation speed start from
  // that point of their curves.
  float t0 = Clamp01(sub / lifetime);
  float q3 = random.Next();
  float spread = v.INITIAL_ROTATION[1];
  // Uniform in [base - spread, base + spread]: base 90, spread 30 and q3 = 0.5 give 90.
  float rotation = v.INITIAL_ROTATION[0] + (-spread + q3 * (spread - -spread));
  record.m_rotation = rotation + v.ROTATION_SPEED.Evaluate(t0, Variance(hash, 3)) * sub;
  record.m_size = v.SIZE.Evaluate(t0, Variance(hash, 4));
  record.m_heightFactor = v.Y_SCALE_FACTOR.Evaluate(t0, Variance(hash, 5));
  record.m_hash = hash;
  float influence = v.EMITTER_NORMAL_INFLUENCE;
  // Blends the shape normal and the emitter axis by EMITTER_NORMAL_INFLUENCE; a degenerate blend
  // falls back to (0, 0, -1).
  Vec3 base = NormalizeOrDefault(normal * influence + axis * (1.0f - influence));
  float q4 = random.Next(), q5 = random.Next();
  float a = kTwoPi * q4;
  // A cone about +Z with z uniform between the two cosines, turned onto base; the -X test vector
  // covers a base pointing along -Z.
  float z = v.m_coneCosines[0] + q5 * (v.m_coneCosines[1] - v.m_coneCosines[0]);
  float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
  Vec3 local(std::cos(a) * s, std::sin(a) * s, z);
  Vec3 velocity = QuatFromTo({0.0f, 0.0f, 1.0f}, base, {-1.0f, 0.0f, 0.0f}).Rotate(local) * speed;
  std::copy(&velocity.x, &velocity.x + 3, record.m_velocity);
}

void ParticleInstance::SeekGoal(ParticleRecord* records, uint32_t stride, float dt) {
  (void)dt;
  // Seeking runs only when it is enabled and there is a target or a goal curve.
  if (!(m_flags & kSeekGoal) || !(m_flags & (kHasTarget | kGoalCurve))) return;
  const ParticleSystemValues& v = *m_systemData;
  bool curve = (m_flags & kGoalCurve) != 0;
  float r = v.GOAL_KILL_RADIUS;
  // Goal-curve seeking has no kill radius: outer and scale are 0, so the aging rule below never
  // raises a non-negative age.
  float outer = curve ? 0.0f : (1.5f * r) * (1.5f * r) - 0.00001f;
  float scale = curve ? 0.0f : 1.0f / std::max(outer - r * r, 0.00001f);
  Quat rotation = m_orientation * m_localRotation;
  char* bytes = reinterpret_cast<char*>(records);
  for (uint32_t i = 0; i < m_activeParticles; ++i) {
    ParticleRecord& p = *reinterpret_cast<ParticleRecord*>(bytes + static_cast<size_t>(i) * stride);
    Vec3 goal = m_goalPoint;
    // The goal is the curve point for the particle's life fraction, turned by the emitter
    // orientation.
    if (curve) {
      float t = Clamp01(p.m_age * p.m_inverseLifetime);
      float ct = Clamp01(v.GOAL_CURVE_T.Evaluate(t, Variance(p.m_hash, 0)));
      goal = rotation.Rotate({v.GOAL_CURVE_X.Evaluate(ct, Variance(p.m_hash, 1)),
                              v.GOAL_CURVE_Y.Evaluate(ct, Variance(p.m_hash, 2)),
                              v.GOAL_CURVE_Z.Evaluate(ct, Variance(p.m_hash, 3))});
    }
    float lifetime = 1.0f / p.m_inverseLifetime;
    float t = p.m_age * p.m_inverseLifetime, tc = Clamp01(t);
    float wPos = v.SEEK_GOAL_POSITION.Evaluate(tc, Variance(p.m_hash, 6));
    float wOri = v.SEEK_GOAL_ORIENTATION.Evaluate(tc, Variance(p.m_hash, 7));
    Vec3 position = ToVec3(p.m_position), velocity = ToVec3(p.m_velocity);
    Vec3 d = goal - position;
    // The pull grows with age: weight 1, lifetime 2 and age 1 give t = 0.5 and move the particle a
    // quarter of the way.
    Vec3 delta = d * (wPos * t * p.m_inverseLifetime);
    if (v.GOAL_USE_FLOW_ROTATION) {
      // Flow rotation faces the pull direction in the xy plane, in degrees.
      p.m_rotation = delta.x * delta.x + delta.y * delta.y > 0.00001f ? std::atan2(delta.y, delta.x) * kRadToDeg : 0.0f;
    }
    float d2 = d.LengthSquared();
    // Within 1.5 * GOAL_KILL_RADIUS the particle ages toward its end. With radius 2, outer is
    // about 9 and scale 0.2, so a squared distance of 6.5 pushes age to half the lifetime, and at
    // 4 or below age reaches the lifetime.
    float m = std::min(lifetime * (outer - d2) * scale, lifetime);
    if (m > p.m_age) p.m_age = m;
    float v2 = velocity.LengthSquared();
    // Turns the velocity toward the goal by wOri times the angle between them, clamped to a full
    // turn.
    if (std::fabs(wOri) > 0.00001f && d2 > 0.00001f && v2 > 0.00001f) {
      Vec3 vn = velocity * FastInverseSqrt(v2), dn = d * FastInverseSqrt(d2);
      Vec3 axis = Cross(dn, vn);
      float axis2 = axis.LengthSquared();
      axis = axis * FastInverseSqrt(axis2);
      float c = vn.Dot(dn);
      float turn = -std::acos(std::min(1.0f, std::max(-1.0f, c)));
      // No turn is applied once the velocity is nearly aligned with the goal direction, or nearly
      // opposed to it for a negative weight.
      if ((wOri >= 0.0f && c >= 0.98f) || (wOri < 0.0f && c < -0.98f)) turn = 0.0f;
      float angle = std::min(kTwoPi, std::max(-kTwoPi, wOri * turn));
      float half = angle * 0.5f;
      if (angle < 0.0f) half += 3.14159265f;
      // Parallel vectors give no axis: there is nothing to turn about.
      if (turn != 0.0f && axis2 > 1e-12f) {
        float sh = std::sin(half);
        velocity = Quat(axis.x * sh, axis.y * sh, axis.z * sh, std::cos(half)).Rotate(velocity);
      }
    }
    position += delta;
    std::copy(&position.x, &position.x + 3, p.m_position);
    std::copy(&velocity.x, &velocity.x + 3, p.m_velocity);
  }
}

namespace {

// Holds the time cell, fraction and smoothstep blend that every particle shares in one ApplyNoise
// call.
struct NoiseSampler {
  const NoiseTables& tables;
  int32_t timeCell;
  float timeFraction;
  float timeBlend;

  // The index is masked into the 256-entry permutation, which then picks a gradient row.
  const float* Gradient(int32_t index) const { return tables.m_gradients[tables.m_permutation[index & 255]]; }

  // Gradient noise over one cell in position and time: smoothstep blends the position corners, and
  // timeBlend blends the two time rows.
  float Sample(int32_t cell, float f, int32_t channel) const {
    int32_t h = timeCell + 23873;
    int32_t a0 = tables.m_permutation[(cell + channel) & 255] + h;
    int32_t a1 = tables.m_permutation[(cell + channel + 1) & 255] + h;
    const float* g00 = Gradient(a0);
    const float* g10 = Gradient(a1);
    const float* g01 = Gradient(a0 + 1);
    const float* g11 = Gradient(a1 + 1);
    // 3f^2 - 2f^3 gives 0 at f = 0, 0.5 at f = 0.5 and 1 at f = 1.
    float s = 3.0f * f * f - 2.0f * f * f * f, tf = timeFraction;
    float bottom = (1.0f - s) * (g00[0] * f + g00[1] * tf) + s * (g10[0] * (f - 1.0f) + g10[1] * tf);
    float top = (1.0f - s) * (g01[0] * f + g01[1] * (tf - 1.0f)) + s * (g11[0] * (f - 1.0f) + g11[1] * (tf - 1.0f));
    return (1.0f - timeBlend) * bottom + timeBlend * top;
  }

  // The cell comes from truncation and the fraction from floor, also below zero.
  float Derivative(float u, int32_t channel) const {
    int32_t cell = std::isfinite(u) && std::fabs(u) < 2147483520.0f ? static_cast<int32_t>(u) : 0;
    float f = u - std::floor(u);
    // A central difference 0.0002 wide within one cell; f may step just outside [0, 1].
    return Sample(cell, f + 0.0001f, channel) - Sample(cell, f - 0.0001f, channel);
  }
};

}  // namespace

void ParticleInstance::ApplyNoise(ParticleRecord* records, uint32_t stride, float dt, const NoiseTables& noise) {
  if (!(m_flags & kNoise)) return;
  const ParticleSystemValues& v = *m_systemData;
  // The noise field moves through time at NOISE_PARAMS[0] times the elapsed time.
  float ts = v.NOISE_PARAMS[0] * m_totalTime;
  int32_t ti = std::isfinite(ts) && std::fabs(ts) < 2147483520.0f ? static_cast<int32_t>(ts) : 0;
  float tf = ts - std::floor(ts);
  NoiseSampler sampler{noise, ti, tf, 3.0f * tf * tf - 2.0f * tf * tf * tf};
  Vec3 resolution = ToVec3(v.NOISE_RESOLUTION), gain = ToVec3(v.NOISE_GAIN);
  // Per-particle variance shifts the sample point along x and z, so neighbouring particles differ.
  float ax = v.NOISE_PARAMS[1] * resolution.x, az = v.NOISE_PARAMS[2] * resolution.z;
  // Strengths are per second; this turns them into amounts for this step.
  float fp = v.NOISE_FORCE * dt, fv = v.NOISE_ACCELERATION * dt, fr = v.NOISE_ROTATION * dt;
  const Vec3& e = m_emitterPosition;
  char* bytes = reinterpret_cast<char*>(records);
  for (uint32_t i = 0; i < m_activeParticles; ++i) {
    ParticleRecord& p = *reinterpret_cast<ParticleRecord*>(bytes + static_cast<size_t>(i) * stride);
    float e3 = Variance(p.m_hash, 3), e6 = Variance(p.m_hash, 6);
    Vec3 u(resolution.x * p.m_position[0] + e.x + e3 * ax, resolution.y * p.m_position[1] + e.y,
           resolution.z * p.m_position[2] + e.z + e6 * az);
    float magnitude = v.NOISE_MAGNITUDE.Evaluate(Clamp01(p.m_age * p.m_inverseLifetime), e3);
    // A different channel for each axis gives independent derivatives.
    float dx = sampler.Derivative(u.x, 14099), dy = sampler.Derivative(u.y, 15401), dz = sampler.Derivative(u.z, 17901);
    // Pairwise differences of the three derivatives form the push vector, scaled by 5000.
    Vec3 n = Vec3(dy - dz, dz - dx, dx - dy) * 5000.0f;
    Vec3 a = Mul(n, gain) * magnitude;
    for (int k = 0; k < 3; ++k) {
      p.m_position[k] += (&a.x)[k] * fp;
      p.m_velocity[k] += (&a.x)[k] * fv;
    }
    // Rotation grows with the squared length of the push.
    p.m_rotation += n.LengthSquared() * magnitude * fr;
  }
}

}  // namespace fx
