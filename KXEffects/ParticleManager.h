#ifndef PARTICLEMANAGER_H
#define PARTICLEMANAGER_H

#include "FxArray.h"
#include "FxHandleFactory.h"
#include "FxRandom.h"
#include "ParticleInstance.h"
#include "USSemaphore.h"

#include <cstdint>

class USThreadPool;

namespace fx {

// Owns every particle instance and steps them after each simulation update,
// in jobs on the thread pool when there are enough of them.
class ParticleManager {
 public:
  static constexpr uint32_t tableSize = 16384;
  static constexpr uint32_t kMaxJobsRecorded = 64;

  // The fatal assertion "!g_pParticleManager" when one exists already.
  static ParticleManager* Create(USThreadPool* pool);
  static void Destroy();

  Handle CreateInstance(const ParticleSystemValues* values, const Vec3& position, const Quat& orientation);
  ParticleInstance* GetInstance(const Handle& handle) const;
  void LockedUpdate(float dt);
  void StopAll();

  void SetCameraPoint(const Vec3& point) { m_cameraPoint = point; }
  const Vec3& GetCameraPoint() const { return m_cameraPoint; }
  uint32_t GetInstanceCount() const { return m_instances.Size(); }
  uint32_t GetInstanceCapacity() const { return m_instances.Capacity(); }
  ParticleInstance* GetInstanceAt(uint32_t index) { return m_instances[index]; }
  const NoiseTables& GetNoiseTables() const { return m_noise; }
  const float* GetRandomTable() const { return m_randomTable; }
  RandomTableView& GetSerialView() { return m_serialView; }
  // The instance counts of the jobs the last parallel update pushed.
  uint32_t GetLastJobCount() const { return m_lastJobCount; }
  uint32_t GetLastJobSize(uint32_t job) const { return m_lastJobSizes[job]; }
  // For benchmarks: the serial path whatever the count, or another pool.
  void SetParallel(bool parallel) { m_parallel = parallel; }
  void SetThreadPool(USThreadPool* pool) { m_pool = pool; }

 private:
  struct ParticleUpdateJob;

  explicit ParticleManager(USThreadPool* pool);
  ~ParticleManager();

  void Update(float dt);
  void PostUpdate();
  ParticleUpdateJob* CreateJob(float dt);
  void PushJob(ParticleUpdateJob* job);
  static void RunJob(USThreadPool* pool, void* data);
  void DestroyInstance(ParticleInstance* instance);

  Vec3 m_cameraPoint;
  float* m_randomTable = nullptr;
  Array<ParticleInstance*> m_instances;
  HandleFactory m_handles;
  NoiseTables m_noise;
  USThreadPool* m_pool;
  USSemaphore m_jobSemaphore;
  USSemaphore m_lockSemaphore;
  RandomTableView m_serialView;
  bool m_parallel = true;
  uint32_t m_lastJobCount = 0;
  uint32_t m_lastJobSizes[kMaxJobsRecorded] = {};
};

extern ParticleManager* g_pParticleManager;

}  // namespace fx

#endif
