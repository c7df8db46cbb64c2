/*
 * Manages the life of one particle effect instance. Init binds a description, draws the
 * per-instance randoms, derives emitter timing and flags from the description, and sizes and
 * allocates aligned particle storage. PreStep runs once per frame before stepping: it applies any
 * deferred state, advances emitter time and decides by lifetime and camera distance whether the
 * instance is stepped, killed or culled. Kill frees the storage and drops the description, and
 * Init needs that before it can bind the instance again. Refresh re-derives the description and
 * reallocates only when the computed capacity changes.
 */
#include "ParticleInstance.h"

#include "FxAligned.h"
#include "zl_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fx {

namespace {

// Float to unsigned with truncation, out-of-range values clamped and NaN as 0.
uint32_t TruncToUInt(float value) {
  // NaN fails this comparison, so it returns 0 along with zero and negatives.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Example: capacity 8 gives two groups, and 2 * 192 + 511 = 895 rounds down to 768, already 16
// whole records. Capacity 5465 gives 262912, trimmed by 16 to 262896 bytes, which is 5477 records.
uint32_t ParticleStorageBytes(uint32_t capacity) {
  uint32_t bytes = (((capacity + 3) / 4) * 192 + 511) & ~127u;
  return bytes - bytes % sizeof(ParticleRecord);
}

// The spawn seed starts from the clock, so instances draw different hashes unless SetSpawnSeed
// fixes it. Reset runs here before any storage exists, so it skips the memset.
ParticleInstance::ParticleInstance() : m_spawnSeed(CurrentTimeMicroseconds()) {
  Reset();
}

// Kill frees the storage and does nothing on a dead instance; destroying one mid-update trips the
// assertion.
ParticleInstance::~ParticleInstance() {
  Kill();
  ZL_ASSERT(!m_currentlyUpdating);
}

// Wipes the records using m_maxParticles as their count, so it must run before that count changes.
// The description, handle, storage pointer and capacity are left as they are.
void ParticleInstance::Reset() {
  if (m_particleState) std::memset(m_particleState, 0, static_cast<size_t>(m_maxParticles) * sizeof(ParticleRecord));
  m_pendingSpawn = 0;
  m_emitterTime = m_totalTime = m_warmupRemaining = m_emissionCarry = 0.0f;
  m_activeParticles = m_peakActive = 0;
  m_flags = 0;
  m_hasTarget = false;
  // kFloatMax stands for no stop, no loop and no duration until ApplyDescription sets them.
  m_stopTime = m_loopPeriod = m_emitterDuration = kFloatMax;
  m_goalPoint = m_targetPoint = Vec3();
  m_emitterPosition = m_pivot = m_prevEmitterPosition = m_prevPivot = Vec3();
  m_orientation = m_prevOrientation = Quat();
  m_emitterDisplacement = m_pivotDisplacement = m_smoothDisplacement = Vec3();
  m_smoothSpeed = 0.0f;
  m_currentlyUpdating = false;
  m_state = kIdle;
  m_requestedState = kIdle;
}

void ParticleInstance::Init(const Handle& handle, const ParticleSystemValues* values, const Vec3& pivot,
                            const Quat& orientation, const Vec3& emitterOffset, const Quat& localRotation,
                            float durationScale) {
  // Only an unbound instance can be initialised: a fresh one, or one after Kill, which clears
  // m_systemData.
  ZL_ASSERT_MSG(m_systemData == nullptr, "m_systemData == NULL");
  Reset();
  m_systemData = values;
  ZL_ASSERT_MSG(m_systemData != nullptr, "m_systemData != 0");
  m_handle = handle;
  m_emitterOffset = emitterOffset;
  m_localRotation = localRotation;
  m_durationScale = durationScale;
  SetTransform(pivot, orientation);
  // Copying the new transform as the previous one makes the first frame see zero emitter and pivot
  // motion.
  SavePrevTransform();
  m_emitterDisplacement = m_pivotDisplacement = Vec3();
  if (m_hasTarget) m_flags |= kHasTarget;
  // Ten signed randoms, in the order SetInstanceRandoms reads them, fix this instance's rate,
  // emitter size, force and drag variance for its whole life.
  float randoms[10];
  for (float& value : randoms) value = NextSigned();
  SetInstanceRandoms(randoms);
  ApplyDescription();
  // Capacity reads m_emitterDuration, so ApplyDescription must run first.
  AllocateParticleStorage(ComputeMaxParticles());
  m_bounds.min = m_bounds.max = m_emitterPosition;
  // Warmup never simulates past the stop time; a looping emitter has kFloatMax there, so
  // WARMUP_TIME alone applies.
  m_warmupRemaining = std::min(m_systemData->WARMUP_TIME, m_stopTime);
}

void ParticleInstance::SetInstanceRandoms(const float values[10]) {
  m_rateRandom = values[0];
  std::copy(values + 1, values + 4, m_emitterSizeRandom);
  std::copy(values + 4, values + 7, m_forceRandom);
  std::copy(values + 7, values + 10, m_dragRandom);
}

void ParticleInstance::ApplyDescription() {
  const ParticleSystemValues& v = *m_systemData;
  // These flags let SeekGoal and ApplyNoise skip work. Noise needs a magnitude and at least one
  // nonzero force, acceleration or rotation factor.
  if (v.SEEK_GOAL_ORIENTATION.Reaches() || v.SEEK_GOAL_POSITION.Reaches()) m_flags |= kSeekGoal;
  if (v.NOISE_MAGNITUDE.Reaches() && (std::fabs(v.NOISE_FORCE) > kEpsilon || std::fabs(v.NOISE_ACCELERATION) > kEpsilon ||
                                      std::fabs(v.NOISE_ROTATION) > kEpsilon)) {
    m_flags |= kNoise;
  }
  if (v.GOAL_CURVE_T.Reaches() && (v.GOAL_CURVE_X.Reaches() || v.GOAL_CURVE_Y.Reaches() || v.GOAL_CURVE_Z.Reaches())) {
    m_flags |= kGoalCurve;
  }
  m_cullingRadius = v.DISTANCE_CULL_RANGE[1];
  m_emitterShape = v.EMITTER_TYPE;
  // Example: DURATION 2 with scale 1.5 gives 3. An infinite emitter loops every 3 and never stops,
  // any other stops at 3, and m_emitterDuration is 3 either way.
  float duration = m_durationScale * v.DURATION;
  bool infinite = v.EMITTER_DURATION == kDURATION_Infinite;
  m_stopTime = infinite ? kFloatMax : duration;
  m_loopPeriod = infinite ? duration : kFloatMax;
  m_emitterDuration = std::min(m_stopTime, m_loopPeriod);
  // Only the dome shape (5) reads m_domeOffset. Example: e = 0 gives sqrt(67108864) = 8192 and an
  // offset of 4096; a larger e lowers it.
  if (m_emitterShape == 5) {
    float s = v.SIZE.Maximum(), e = std::max(s, s * v.Y_SCALE_FACTOR.Maximum());
    m_domeOffset = 4096.0f - 2.0f * (4096.0f - 0.5f * std::sqrt(67108864.0f - e * e)) - 0.1f * e;
  }
}

// A zero emitter duration gives no ratio of lifetime to duration: such an
// emitter never emits, so its second bound is 0.
uint32_t ParticleInstance::ComputeMaxParticles() const {
  const ParticleSystemValues& v = *m_systemData;
  float r = v.RATE.Maximum(), l = v.LIFETIME.Maximum();
  float c = v.m_maxEmittedCount, m = v.m_meanMaxLifetime, d = m_emitterDuration;
  float ratio = d > 0.0f ? m / d : 0.0f;
  uint32_t f;
  // A burst fires RATE once. Example, limited: RATE 10, LIFETIME 2 and duration 5 give 20; count
  // 50 with mean lifetime 2 gives ratio 0.4, and 50 * 0.4 * 1.01 + 0.5 truncates to 20, so f is
  // 20.
  if (v.EMITTER_DURATION == kDURATION_Burst) {
    f = TruncToUInt(r + 0.5f);
  } else if (v.EMITTER_DURATION == kDURATION_Infinite) {
    f = std::min(TruncToUInt(r * l + 0.5f), TruncToUInt(c * (ratio * 1.02f) + 0.5f));
  } else {
    f = std::min(TruncToUInt(std::min(l, d) * r), TruncToUInt(c * std::min(ratio, 1.0f) * 1.01f + 0.5f));
  }
  // Above 5461 the result is pinned at 5465, which is what f = 5461 would get. The log reports f *
  // 48 bytes in kilobytes.
  if (f > 5461) {
    zl_printf("clamping max particles at %i from %i (%s) [this corresponds to a max of %ikb of state, you want %ikb]",
              5461, static_cast<int>(std::min<uint32_t>(f, 0x7FFFFFFFu)), "<N/A>", 255,
              static_cast<int>(static_cast<uint64_t>(f) * 48 / 1024 & 0x7FFFFFFFu));
    return kMaxParticleCapacity;
  }
  // The spare slots cover the emission checks, which always leave one slot free. Example: f = 20
  // returns 24, and f = 3 returns 8.
  return f < 4 ? 8 : f + 4;
}

void ParticleInstance::AllocateParticleStorage(uint32_t capacity) {
  m_activeParticles = 0;
  // Narrowed to 16 bits; ComputeMaxParticles never returns more than 5465, so the value fits.
  m_maxParticles = static_cast<uint16_t>(capacity);
  ZL_ASSERT_MSG(m_particleState == nullptr, "m_particleState == NULL");
  // The byte count covers more records than the capacity. The 16-byte alignment lets each record
  // load as three 4-float vectors.
  m_particleState = static_cast<ParticleRecord*>(AlignedAlloc(ParticleStorageBytes(capacity)));
  ZL_ASSERT_MSG(m_particleState != nullptr, "m_particleState != NULL");
  ZL_ASSERT_MSG((reinterpret_cast<uintptr_t>(m_particleState) & 15u) == 0,
                "(((unsigned long)(m_particleState)) & (16 - 1)) == 0");
}

void ParticleInstance::FreeStorage() {
  AlignedFree(m_particleState);
  m_particleState = nullptr;
}

void ParticleInstance::Refresh() {
  // A dead instance has no description to re-read.
  if (m_state == kDead) return;
  ApplyDescription();
  uint32_t capacity = ComputeMaxParticles();
  // An equal capacity keeps the storage and the live particles. Otherwise the particles are
  // dropped and warmup is rearmed as in Init.
  if (capacity == m_maxParticles) return;
  FreeStorage();
  m_activeParticles = 0;
  m_warmupRemaining = std::min(m_systemData->WARMUP_TIME, m_stopTime);
  AllocateParticleStorage(capacity);
}

void ParticleInstance::SetTransform(const Vec3& pivot, const Quat& orientation) {
  m_pivot = pivot;
  // Example: offset (0, 0, 1) with the identity orientation puts the emitter one unit along z from
  // the pivot.
  m_emitterPosition = pivot + orientation.Rotate(m_emitterOffset);
  m_orientation = orientation;
}

void ParticleInstance::SavePrevTransform() {
  m_prevEmitterPosition = m_emitterPosition;
  m_prevPivot = m_pivot;
  m_prevOrientation = m_orientation;
}

void ParticleInstance::SetTarget(bool hasTarget, const Vec3& point) {
  m_hasTarget = hasTarget;
  m_flags = hasTarget ? (m_flags | kHasTarget) : (m_flags & ~static_cast<uint32_t>(kHasTarget));
  m_targetPoint = point;
}

void ParticleInstance::Start() {
  // Starting a stopping instance is deferred through m_requestedState and takes effect in the next
  // PreStep.
  if (m_state == kStopping) {
    m_requestedState = kRunning;
    return;
  }
  m_state = kRunning;
  m_requestedState = kRunning;
  // Resetting the motion history avoids a jump from where the instance was last seen.
  SavePrevTransform();
}

// The culling distance is measured in world units, where the camera point
// and the radius of DISTANCE_CULL_RANGE live.
bool ParticleInstance::PreStep(float dt, const Vec3& camera) {
  ZL_ASSERT(!m_currentlyUpdating);
  // A pending request replaces the state once, then the slot returns to kIdle, which means no
  // request.
  if (m_requestedState != kIdle) {
    m_state = m_requestedState;
    m_requestedState = kIdle;
  }
  m_flags &= ~static_cast<uint32_t>(kCulled);
  m_currentlyUpdating = false;
  // kIdle, kDestroy and kDead are never stepped; a destroy request frees everything here.
  if (m_state > kStopping) {
    if (m_state == kDestroy) Kill();
    return false;
  }
  m_bounds.min = m_bounds.max = m_emitterPosition;
  // Emitter positions are in particle space, so they are scaled by kParticleToWorld (300) before
  // being compared with the camera.
  float d2 = (m_emitterPosition * kParticleToWorld - camera).LengthSquared();
  m_emitterTime += dt;
  // Only infinite emitters have a finite loop period, so only they wrap.
  if (m_emitterTime > m_loopPeriod) m_emitterTime -= m_loopPeriod;
  m_totalTime += dt;
  float limit = m_emitterDuration + m_systemData->LIFETIME.Maximum();
  if (m_state == kStopping && m_activeParticles == 0) {
    Kill();
    return false;
  }
  // A limited emitter dies once its time passes duration plus the longest lifetime: duration 2
  // with a LIFETIME maximum of 3 ends it after 5.
  if (m_systemData->EMITTER_DURATION == kDURATION_Limited && limit < m_emitterTime) {
    Kill();
    return false;
  }
  // Only running infinite emitters are culled. They keep their particles and time but are not
  // stepped this frame.
  if (m_state != kStopping && m_systemData->EMITTER_DURATION == kDURATION_Infinite &&
      d2 > m_cullingRadius * m_cullingRadius) {
    m_flags |= kCulled;
    return false;
  }
  if ((m_flags & kSeekGoal) && (m_flags & kHasTarget)) {
    m_goalPoint = m_targetPoint;
    if (m_hasTarget) {
      m_goalPoint += Vec3(m_systemData->GOAL_OFFSET[0], m_systemData->GOAL_OFFSET[1], m_systemData->GOAL_OFFSET[2]);
    } else {
      m_flags &= ~static_cast<uint32_t>(kHasTarget);
    }
    // The goal is stored relative to the emitter, like the particle positions that SeekGoal
    // compares it with.
    m_goalPoint -= m_emitterPosition;
  }
  // Always true here, since every other state returned above; Step clears it.
  m_currentlyUpdating = m_state <= kStopping;
  return m_currentlyUpdating;
}

void ParticleInstance::Kill() {
  // Repeated calls do nothing.
  if (m_state == kDead) return;
  FreeStorage();
  m_activeParticles = 0;
  m_state = kDead;
  m_requestedState = kIdle;
  m_bounds = Box();
  m_emitterSizeFactors = {1.0f, 1.0f, 1.0f};
  // Dropping the description lets Init bind the instance again.
  m_systemData = nullptr;
}

}  // namespace fx
