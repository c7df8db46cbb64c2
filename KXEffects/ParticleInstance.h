/*
 * Declares one running particle effect and the fixed-layout record that each of its particles
 * occupies. An owner calls Init, then each frame SetTransform and, if needed, SetTarget. It then
 * calls PreStep with the camera and, when that returns true, Step with a shared random table view
 * and the noise tables. State changes requested from outside wait in m_requestedState until the
 * next PreStep. The records live in one aligned block sized by ParticleStorageBytes and hold
 * positions relative to the emitter in particle space.
 */
#ifndef PARTICLEINSTANCE_H
#define PARTICLEINSTANCE_H

#include "FxHandleFactory.h"
#include "FxRandom.h"
#include "FxVector.h"
#include "ParticleSystemValues.h"

#include <cstdint>

namespace fx {

// Particle space is world space over 300.
constexpr float kWorldToParticle = 1.0f / 300.0f;
// Emitter positions are scaled by this before distance culling against a world-space camera.
constexpr float kParticleToWorld = 300.0f;
constexpr float kFloatMax = 3.4028235e38f;
// The largest capacity ComputeMaxParticles returns: 5461 particles plus four spare.
constexpr uint32_t kMaxParticleCapacity = 5465;

// One particle, twelve words: loaded as three 4-float vectors.
struct ParticleRecord {
  // First vector: position relative to the emitter, then age in seconds.
  float m_position[3];
  float m_age;
  // Second vector: velocity, then rotation in degrees.
  float m_velocity[3];
  float m_rotation;
  // Third vector: size, height factor, the spawn hash that picks variance slots, and 1 / lifetime,
  // so a life fraction costs one multiplication.
  float m_size;
  float m_heightFactor;
  uint32_t m_hash;
  float m_inverseLifetime;
};
static_assert(sizeof(ParticleRecord) == 48, "a particle record is twelve words");

// A window onto the manager's table of uniform values in [0, 1].
struct RandomTableView {
  // Not owned. m_tableSize must be a power of two for the mask in Next to wrap.
  const float* m_table = nullptr;
  uint32_t m_tableSize = 0;
  uint32_t m_cursor = 0;

  // Returns the current value and advances with a mask: with 256 entries, cursor 255 returns the
  // last one and moves to 0. Every caller shares the cursor, so draw order decides all later
  // values.
  float Next() {
    float value = m_table[m_cursor];
    m_cursor = (m_cursor + 1) & (m_tableSize - 1);
    return value;
  }
};

// Byte size of the storage for a capacity: whole groups of four plus room
// for the filler records of the integration pass.
uint32_t ParticleStorageBytes(uint32_t capacity);

// One running effect: an emitter's state and the storage of its particles.
class ParticleInstance {
 public:
  // Order matters: PreStep and Step treat values up to kStopping as live and anything above as not
  // stepped.
  enum State : int32_t { kRunning = 0, kStopping = 3, kIdle = 4, kDestroy = 5, kDead = 6 };
  enum Flags : uint32_t {
    kSeekGoal = 1u << 0,
    kHasTarget = 1u << 1,
    kGoalCurve = 1u << 2,
    kNoise = 1u << 3,
    // Set by PreStep for one frame when a running infinite emitter is beyond its culling radius.
    kCulled = 1u << 16,
  };

  ParticleInstance();
  ~ParticleInstance();
  ParticleInstance(const ParticleInstance&) = delete;
  ParticleInstance& operator=(const ParticleInstance&) = delete;

  void Init(const Handle& handle, const ParticleSystemValues* values, const Vec3& pivot, const Quat& orientation,
            const Vec3& emitterOffset, const Quat& localRotation, float durationScale);
  void ApplyDescription();
  uint32_t ComputeMaxParticles() const;
  void AllocateParticleStorage(uint32_t capacity);
  void Refresh();

  void SetTransform(const Vec3& pivot, const Quat& orientation);
  void SavePrevTransform();
  void SetScale(const Vec3& scale) { m_scale = scale; }
  void SetTarget(bool hasTarget, const Vec3& point);
  void Start();
  // Takes effect only in the next PreStep; kIdle means no request.
  void RequestState(int32_t state) { m_requestedState = state; }

  // Decides whether the instance is stepped; camera is the view's focus in world units.
  bool PreStep(float dt, const Vec3& camera);
  void Step(float dt, RandomTableView& random, const NoiseTables& noise);
  void Kill();

  uint32_t ComputeEmissionCount(float dt);
  uint32_t LimitEmissionByDistance(uint32_t count) const;
  void SpawnParticles(uint32_t count, float dt, RandomTableView& random, uint32_t first, ParticleRecord* state);
  void SeekGoal(ParticleRecord* records, uint32_t stride, float dt);
  void ApplyNoise(ParticleRecord* records, uint32_t stride, float dt, const NoiseTables& noise);
  // The vector pass, or the scalar one it must agree with.
  void IntegrateParticles(ParticleRecord* records, float dt, bool scalar = false);

  int32_t GetState() const { return m_state; }
  uint32_t GetFlags() const { return m_flags; }
  uint16_t GetMaxParticles() const { return m_maxParticles; }
  uint16_t GetActiveParticles() const { return m_activeParticles; }
  uint16_t GetPeakActive() const { return m_peakActive; }
  ParticleRecord* GetParticles() const { return m_particleState; }
  const ParticleSystemValues* GetValues() const { return m_systemData; }
  const Box& GetBounds() const { return m_bounds; }
  const Vec3& GetEmitterPosition() const { return m_emitterPosition; }
  const Vec3& GetPivot() const { return m_pivot; }
  const Handle& GetHandle() const { return m_handle; }
  float GetEmitterTime() const { return m_emitterTime; }
  float GetEmitterDuration() const { return m_emitterDuration; }
  float GetWarmupRemaining() const { return m_warmupRemaining; }
  bool IsDead() const { return m_state == kDead; }
  bool IsUpdating() const { return m_currentlyUpdating; }

  // For tests and benchmarks: fixed instance randoms and spawn seed, live records.
  void SetSpawnSeed(uint64_t seed) { m_spawnSeed = seed; }
  void SetEmitterTime(float time) { m_emitterTime = time; }
  void SetActiveParticles(uint16_t count) { m_activeParticles = count; }
  void SetCurrentlyUpdating(bool updating) { m_currentlyUpdating = updating; }
  const Box& GetParticleBounds() const { return m_particleBounds; }

 private:
  void Reset();
  void UpdateLiveParticles(float dt, RandomTableView& random, const NoiseTables& noise);
  void Warmup(RandomTableView& random, const NoiseTables& noise);
  void SpawnPending(uint32_t count, float dt, RandomTableView& random);
  void UpdateSmoothMotion(float dt);
  float NormalisedEmitterTime() const;
  void FreeStorage();

  struct SmoothPath;
  void SetupSmoothEmission(SmoothPath& path) const;
  Vec3 EmitterShapePosition(uint32_t hash, float sub, const Vec3& size, float fraction, const Quat& orientation,
                            RandomTableView& random, Vec3& normal) const;
  void InitParticle(const Vec3& axis, const Vec3& normal, float sub, float te, uint32_t hash, RandomTableView& random,
                    ParticleRecord& record) const;
  void IntegrateScalar(ParticleRecord* records, float dt, const Vec3& force, const Vec3& drag, const Vec3& shift,
                       float inheritFloor, uint32_t& written, Box& bounds);
  void IntegrateVector(ParticleRecord* records, float dt, const Vec3& force, const Vec3& drag, const Vec3& shift,
                       float inheritFloor, uint32_t& written, Box& bounds);

  const ParticleSystemValues* m_systemData = nullptr;
  int32_t m_state = kIdle;
  uint32_t m_flags = 0;
  // Capacity in records; the active count is kept at least one below it.
  uint16_t m_maxParticles = 0;
  uint16_t m_activeParticles = 0;
  // Highest active count seen, updated after each stepped frame.
  uint16_t m_peakActive = 0;
  // True from a PreStep that returns true until the following Step.
  bool m_currentlyUpdating = false;
  // Spawning grows it in emitter-relative coordinates and Step then shifts it by the emitter
  // position; otherwise it collapses to the emitter position.
  Box m_bounds;
  uint32_t m_emitterShape = 0;
  // Last frame's pivot motion, used to extrapolate the smooth-emission path backwards.
  Vec3 m_pivotDisplacement;
  // Emitter motion that the last spawn batch ended with, or this frame's motion when nothing
  // spawned. The next batch ramps its inherited velocity from it.
  Vec3 m_emitterDisplacement;
  Vec3 m_prevEmitterPosition;
  Vec3 m_prevPivot;
  Quat m_prevOrientation;
  Vec3 m_emitterPosition;
  Vec3 m_pivot;
  Quat m_orientation;
  Vec3 m_emitterOffset;
  Quat m_localRotation;
  // Seconds since start, wrapped by m_loopPeriod for infinite emitters.
  float m_emitterTime = 0.0f;
  float m_stopTime = kFloatMax;
  float m_loopPeriod = kFloatMax;
  // The finite one of m_stopTime and m_loopPeriod; emission-time fractions divide by it.
  float m_emitterDuration = kFloatMax;
  // Unwrapped time since Reset; it drives the time axis of the noise field.
  float m_totalTime = 0.0f;
  ParticleRecord* m_particleState = nullptr;
  float m_warmupRemaining = 0.0f;
  // The fraction of a particle left over from earlier frames, in [0, 1).
  float m_emissionCarry = 0.0f;
  uint32_t m_pendingSpawn = 0;
  // Reset to a default box each stepped frame and merged into m_bounds.
  Box m_particleBounds;
  float m_rateRandom = 0.0f;
  Vec3 m_emitterSizeFactors{1.0f, 1.0f, 1.0f};
  float m_emitterSizeRandom[3] = {};
  Vec3 m_smoothDisplacement;
  float m_smoothSpeed = 0.0f;
  // Base radius of the dome shape (5), set by ApplyDescription.
  float m_domeOffset = 0.0f;
  float m_forceRandom[3] = {};
  float m_dragRandom[3] = {};
  float m_durationScale = 1.0f;
  Vec3 m_scale{1.0f, 1.0f, 1.0f};
  Handle m_handle;
  // State of the multiplicative generator whose output becomes each particle's hash.
  uint64_t m_spawnSeed = 0;
  int32_t m_requestedState = kIdle;
  // In world units: the far end of DISTANCE_CULL_RANGE.
  float m_cullingRadius = 0.0f;
  bool m_hasTarget = false;
  Vec3 m_targetPoint;
  // The target plus GOAL_OFFSET minus the emitter position, refreshed in PreStep.
  Vec3 m_goalPoint;

 public:
  // The instance randoms in draw order: rate, three sizes, three forces, three drags.
  void SetInstanceRandoms(const float values[10]);
};

}  // namespace fx

#endif
