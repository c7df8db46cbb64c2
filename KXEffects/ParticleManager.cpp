/*
 * Keeps one global manager that owns every particle instance, hands out handles to them and steps
 * them each frame. LockedUpdate runs Update and then PostUpdate under a semaphore that acts as a
 * lock. Update pre-steps each instance and steps the ones that need it, either inline or in
 * batches pushed to the thread pool, and waits for every batch before it returns. PostUpdate saves
 * transforms and destroys dead instances. A shared table of random floats gives each job a
 * cursor-based view, and its size must be a power of two so cursors can be masked.
 */
#include "ParticleManager.h"

#include "FxAligned.h"
#include "USThreadPool.h"

#include <algorithm>

namespace fx {

ParticleManager* g_pParticleManager = nullptr;

namespace {

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// Inline capacity of a job's instance list; Update never puts more than 20 instances in one job.
constexpr uint32_t kInlineJobInstances = 32;

}  // namespace

struct ParticleManager::ParticleUpdateJob {
  ParticleManager* m_manager;
  float m_dt;
  RandomTableView m_view;
  const NoiseTables* m_noise;
  ParticleInstance* m_buffer[kInlineJobInstances];
  Array<ParticleInstance*> m_instances{m_buffer, kInlineJobInstances};
};

ParticleManager* ParticleManager::Create(USThreadPool* pool) {
  ZL_ASSERT(!g_pParticleManager);
  g_pParticleManager = new ParticleManager(pool);
  InitVarianceTable();
  return g_pParticleManager;
}

// Does nothing when no manager exists; otherwise every instance is destroyed under the lock before
// the manager is deleted.
void ParticleManager::Destroy() {
  if (!g_pParticleManager) return;
  g_pParticleManager->StopAll();
  delete g_pParticleManager;
  g_pParticleManager = nullptr;
}

ParticleManager::ParticleManager(USThreadPool* pool) : m_pool(pool) {
  InitNoiseTables(m_noise, false);
  m_instances.Resize(1024, true);
  // The lock semaphore starts signalled once so the first Wait passes; LockedUpdate and StopAll
  // each Wait and then Signal.
  m_lockSemaphore.Signal();
  ZL_ASSERT(IsPowerOfTwo(tableSize));
  m_randomTable = static_cast<float*>(AlignedAlloc(sizeof(float) * tableSize));
  RandomNumberGenerator& generator = Generator(2);
  // Filled once from generator 2, then only read by the serial view and every job.
  for (uint32_t i = 0; i < tableSize; ++i) m_randomTable[i] = UnitFromBits(generator.Next());
  m_serialView = {m_randomTable, tableSize, 0};
}

ParticleManager::~ParticleManager() {
  AlignedFree(m_randomTable);
}

Handle ParticleManager::CreateInstance(const ParticleSystemValues* values, const Vec3& position,
                                       const Quat& orientation) {
  // A null values pointer gives an empty Handle and creates nothing.
  if (!values) return Handle();
  ParticleInstance* instance = AlignedNew<ParticleInstance>();
  m_instances.Append(instance);
  Handle handle = m_handles.Alloc(instance);
  instance->Init(handle, values, position, orientation, Vec3(), Quat(), 1.0f);
  return handle;
}

ParticleInstance* ParticleManager::GetInstance(const Handle& handle) const {
  return static_cast<ParticleInstance*>(m_handles.Lookup(handle));
}

void ParticleManager::LockedUpdate(float dt) {
  m_lockSemaphore.Wait();
  Update(dt);
  PostUpdate();
  m_lockSemaphore.Signal();
}

ParticleManager::ParticleUpdateJob* ParticleManager::CreateJob(float dt) {
  ZL_ASSERT(IsPowerOfTwo(tableSize));
  auto* job = new ParticleUpdateJob;
  job->m_manager = this;
  job->m_dt = dt;
  job->m_view = {m_randomTable, tableSize, 0};
  job->m_noise = &m_noise;
  return job;
}

void ParticleManager::PushJob(ParticleUpdateJob* job) {
  // Sizes beyond kMaxJobsRecorded are not stored, but the count keeps rising.
  if (m_lastJobCount < kMaxJobsRecorded) m_lastJobSizes[m_lastJobCount] = job->m_instances.Size();
  ++m_lastJobCount;
  m_pool->PushTask(RunJob, job);
}

void ParticleManager::Update(float dt) {
  uint32_t count = m_instances.Size();
  // Four or fewer instances, a disabled parallel flag or a missing pool all take the serial path
  // with the serial random view.
  bool serial = !m_parallel || !m_pool || count <= 4;
  m_lastJobCount = 0;
  ParticleUpdateJob* job = serial ? nullptr : CreateJob(dt);
  uint32_t capacity = 4, jobs = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // Prefetches the instance three places ahead, clamped to the last one.
    __builtin_prefetch(m_instances[std::min(i + 3, count - 1)]);
    ParticleInstance* instance = m_instances[i];
    if (!instance->PreStep(dt, m_cameraPoint)) continue;
    if (serial) {
      instance->Step(dt, m_serialView, m_noise);
      continue;
    }
    job->m_instances.Append(instance);
    // Batch sizes grow by four up to 20; with 30 instances to step, the jobs hold 4, 8, 12 and a
    // final 6, so jobs ends at 4.
    if (job->m_instances.Size() == capacity) {
      capacity = std::min(capacity + 4, 20u);
      PushJob(job);
      job = CreateJob(dt);
      ++jobs;
    }
  }
  if (serial) return;
  // The last job is pushed even when empty, so each counted job sends exactly one Signal and the
  // wait loop ends only after all have run.
  PushJob(job);
  for (uint32_t i = 0; i < jobs; ++i) m_jobSemaphore.Wait();
}

void ParticleManager::RunJob(USThreadPool*, void* data) {
  auto* job = static_cast<ParticleUpdateJob*>(data);
  ParticleManager* manager = job->m_manager;
  // Each job starts at a cursor taken from the tick count, masked to the table size.
  job->m_view.m_cursor = static_cast<uint32_t>(CurrentTicks()) & (tableSize - 1);
  for (uint32_t i = 0; i < job->m_instances.Size(); ++i) {
    job->m_instances[i]->Step(job->m_dt, job->m_view, *job->m_noise);
  }
  // The manager pointer was read before the job is deleted, and Signal comes last so Update's
  // waits return only after the steps finish.
  delete job;
  manager->m_jobSemaphore.Signal();
}

void ParticleManager::DestroyInstance(ParticleInstance* instance) {
  m_handles.Free(instance->GetHandle());
  AlignedDelete(instance);
}

void ParticleManager::PostUpdate() {
  // RemoveSwap moves the last instance into slot i, so i is not advanced after a removal and that
  // instance is checked next; instance order is not preserved.
  for (uint32_t i = 0; i < m_instances.Size();) {
    ParticleInstance* instance = m_instances[i];
    instance->SavePrevTransform();
    if (!instance->IsDead()) {
      ++i;
      continue;
    }
    DestroyInstance(instance);
    m_instances.RemoveSwap(static_cast<int32_t>(i));
  }
}

void ParticleManager::StopAll() {
  m_lockSemaphore.Wait();
  for (uint32_t i = 0; i < m_instances.Size(); ++i) DestroyInstance(m_instances[i]);
  m_instances.Clear();
  m_lockSemaphore.Signal();
}

}  // namespace fx
