// The effects library's hot paths: one large instance stepped with goal
// seeking and noise off and on; many small instances stepped serially and in
// pool jobs at 1, 2 and 8 workers, with the speed-up over serial; and vertex
// generation. Times are per particle (s/particle, printed with an SI prefix:
// "25n" is 25 ns) so that the figures compare across sizes.
#include "FxAligned.h"
#include "ParticleManager.h"
#include "ParticleVertex.h"
#include "USThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

fx::Curve Constant(float value) {
  fx::Curve curve = fx::Curve::Zero();
  for (int segment = 0; segment < 3; ++segment) curve.m_rows[0][segment] = value;
  curve.m_rows[2][3] = std::min(value, 0.0f);
  curve.m_rows[3][3] = std::max(value, 0.0f);
  return curve;
}

struct Values {
  fx::ParticleSystemValues* v = fx::AlignedNew<fx::ParticleSystemValues>();
  ~Values() { fx::AlignedDelete(v); }
};

// An infinite sphere emitter that keeps about `particles` alive at a lifetime of one second.
void Describe(fx::ParticleSystemValues& v, float particles, bool goalAndNoise) {
  v.Reset();
  v.EMITTER_DURATION = fx::kDURATION_Infinite;
  v.EMITTER_TYPE = fx::kEMITTER_Sphere;
  v.DURATION = 4.0f;
  v.RATE = Constant(particles);
  v.LIFETIME = Constant(1.0f);
  v.EMITTER_SIZE_X = Constant(0.1f);
  v.INITIAL_SPEED = Constant(0.2f);
  v.DIRECTION_CONE[1] = 180.0f;
  v.SIZE = Constant(0.02f);
  v.Y_SCALE_FACTOR = Constant(1.0f);
  v.ROTATION_SPEED = Constant(45.0f);
  v.GLOBAL_FORCE_Z = Constant(-0.1f);
  v.GLOBAL_DRAG_X = Constant(0.1f);
  for (fx::Curve* colour : {&v.COLOR_R, &v.COLOR_G, &v.COLOR_B, &v.ALPHA}) *colour = Constant(1.0f);
  if (goalAndNoise) {
    v.SEEK_GOAL_POSITION = Constant(0.3f);
    v.SEEK_GOAL_ORIENTATION = Constant(0.2f);
    v.NOISE_MAGNITUDE = Constant(1.0f);
    v.NOISE_ACCELERATION = 1.0f;
  }
  v.Prepare();
}

USThreadPool& Pool(uint32_t workers) {
  static std::map<uint32_t, std::unique_ptr<USThreadPool>> pools;
  auto& pool = pools[workers];
  if (!pool) pool = std::make_unique<USThreadPool>(workers, "Task Mgr.", false);
  return *pool;
}

// One manager for the whole run: its pool is swapped per benchmark.
fx::ParticleManager& Manager() {
  static fx::ParticleManager* manager = fx::ParticleManager::Create(&Pool(1));
  return *manager;
}

uint64_t ActiveParticles(fx::ParticleManager& manager) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < manager.GetInstanceCount(); ++i) total += manager.GetInstanceAt(i)->GetActiveParticles();
  return total;
}

void Fill(fx::ParticleManager& manager, const fx::ParticleSystemValues* values, uint32_t instances, bool target) {
  manager.StopAll();
  for (uint32_t i = 0; i < instances; ++i) {
    fx::Vec3 where(static_cast<float>(i % 20) * 0.1f, static_cast<float>(i / 20) * 0.1f, 0.0f);
    fx::ParticleInstance* instance = manager.GetInstance(manager.CreateInstance(values, where, fx::Quat()));
    if (target) instance->SetTarget(true, where + fx::Vec3(0.5f, 0.5f, 0.0f));
    instance->Start();
  }
  manager.SetParallel(false);
  for (int i = 0; i < 90; ++i) manager.LockedUpdate(1.0f / 60.0f);
}

void BM_OneInstance(benchmark::State& state) {
  bool goalAndNoise = state.range(0) != 0;
  Values values;
  Describe(*values.v, 5000.0f, goalAndNoise);
  fx::ParticleManager& manager = Manager();
  Fill(manager, values.v, 1, goalAndNoise);
  uint64_t particles = 0;
  for (auto _ : state) {
    manager.LockedUpdate(1.0f / 60.0f);
    particles += ActiveParticles(manager);
  }
  state.counters["particles"] = static_cast<double>(ActiveParticles(manager));
  state.counters["s/particle"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate |
                                                                                         benchmark::Counter::kInvert);
  manager.StopAll();
}
BENCHMARK(BM_OneInstance)->ArgName("goal_noise")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// workers 0 is the serial path; the others report their speed-up over it.
void BM_ManyInstances(benchmark::State& state) {
  uint32_t instances = static_cast<uint32_t>(state.range(0));
  uint32_t workers = static_cast<uint32_t>(state.range(1));
  Values values;
  Describe(*values.v, 300.0f, false);
  fx::ParticleManager& manager = Manager();
  Fill(manager, values.v, instances, false);
  manager.SetThreadPool(&Pool(workers ? workers : 1));
  manager.SetParallel(workers != 0);
  uint64_t particles = 0;
  for (auto _ : state) {
    manager.LockedUpdate(1.0f / 60.0f);
    particles += ActiveParticles(manager);
  }
  state.counters["particles"] = static_cast<double>(ActiveParticles(manager));
  state.counters["s/particle"] = benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsRate |
                                                                                         benchmark::Counter::kInvert);
  manager.SetParallel(true);
  manager.StopAll();
}

// The number after a label in a run name such as "BM_ManyInstances/instances:80/workers:2/real_time".
int64_t Argument(const std::string& name, const char* label) {
  size_t at = name.find(label);
  return at == std::string::npos ? -1 : std::stoll(name.substr(at + std::strlen(label)));
}

// Sets each pooled run beside the serial run of the same instance count and
// the same kind: a single run, or one aggregate over repetitions (mean or
// median; a spread has no speed-up). A repetition is set beside the serial
// repetition of the same index.
class SpeedUp : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copies = runs;
    for (Run& run : copies) {
      std::string name = run.run_name.str();
      if (name.find("BM_ManyInstances") == std::string::npos || !HasSpeedUp(run)) continue;
      std::string key = std::to_string(Argument(name, "instances:")) + "/" + run.aggregate_name + "/" +
                        std::to_string(run.repetition_index);
      double perIteration = run.GetAdjustedRealTime();
      if (Argument(name, "workers:") == 0) {
        mSerialTimes[key] = perIteration;
      } else if (mSerialTimes.count(key)) {
        run.counters["speed-up"] = mSerialTimes[key] / perIteration;
      }
    }
    ConsoleReporter::ReportRuns(copies);
  }

 private:
  static bool HasSpeedUp(const Run& run) {
    return run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" || run.aggregate_name == "median";
  }

  std::map<std::string, double> mSerialTimes;
};

BENCHMARK(BM_ManyInstances)
    ->ArgNames({"instances", "workers"})
    ->ArgsProduct({{4, 80, 400}, {0, 1, 2, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_Vertices(benchmark::State& state) {
  Values values;
  Describe(*values.v, 5000.0f, false);
  fx::ParticleManager& manager = Manager();
  Fill(manager, values.v, 1, false);
  fx::ParticleInstance* instance = manager.GetInstanceAt(0);
  uint32_t count = instance->GetActiveParticles();
  auto* vertices = static_cast<fx::ParticleVertex*>(fx::AlignedAlloc((count + 3) / 4 * 4 * 4 * sizeof(fx::ParticleVertex)));
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 1};
  for (auto _ : state) {
    fx::GenerateParticleVertices(instance->GetValues(), instance->GetParticles(), fx::sm_varianceScaleLut, count,
                                 instance->GetEmitterPosition(), 1.0f, {0.0f, 0.0f, -3.0f}, identity, 1.0f, vertices);
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["particles"] = count;
  state.counters["s/particle"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  fx::AlignedFree(vertices);
  manager.StopAll();
}
BENCHMARK(BM_Vertices)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SpeedUp reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
