// Motion: a 64-key curve evaluated at a million sample times, and ten
// thousand ease drivers, each moving one attribute, through one simulation
// step. Each runs beside a bare loop doing the same arithmetic on plain
// arrays, and the ratios are printed at the end.
#include "AKU.h"
#include "RIRAActionMgr.h"
#include "RIRAAnimCurve.h"
#include "RIRAEaseDriver.h"
#include "RIRANode.h"
#include "RIRANodeMgr.h"
#include "USInterpolate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 64;
constexpr int kSamples = 1000000;
constexpr int kDrivers = 10000;
constexpr float kStep = 1.0f / 60.0f;

float KeyValue(int i) {
  return static_cast<float>((i * 37) % 11) - 5.0f;
}

// Sample times spread over the keys in a scrambled order, so the search
// cannot follow one cached path.
std::vector<float> SampleTimes(float length) {
  std::vector<float> times(kSamples);
  for (int i = 0; i < kSamples; ++i) times[i] = length * static_cast<float>((static_cast<int64_t>(i) * 7919) % kSamples) / kSamples;
  return times;
}

void BM_CurveSamples(benchmark::State& state) {
  auto* curve = new RIRAAnimCurve();
  curve->Retain();
  curve->ReserveKeys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    curve->SetKey(i, static_cast<float>(i), USInterpolate::SMOOTH, 1.0f);
    curve->SetSample(i, KeyValue(i));
  }
  const std::vector<float> times = SampleTimes(curve->GetLength());
  for (auto _ : state) {
    float sum = 0.0f;
    for (float time : times) sum += curve->GetValue(time);
    benchmark::DoNotOptimize(sum);
  }
  curve->Release();
}

// The same keys as two plain arrays: a binary search and one eased step.
void BM_BareCurveSamples(benchmark::State& state) {
  std::vector<float> keyTimes(kKeys);
  std::vector<float> keyValues(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    keyTimes[i] = static_cast<float>(i);
    keyValues[i] = KeyValue(i);
  }
  const std::vector<float> times = SampleTimes(keyTimes.back());
  for (auto _ : state) {
    float sum = 0.0f;
    for (float time : times) {
      const auto next = std::upper_bound(keyTimes.begin(), keyTimes.end() - 1, time);
      const size_t i = static_cast<size_t>(next - keyTimes.begin()) - 1;
      const float t = (time - keyTimes[i]) / (keyTimes[i + 1] - keyTimes[i]);
      sum += USInterpolate::Interpolate(USInterpolate::SMOOTH, keyValues[i], keyValues[i + 1], t);
    }
    benchmark::DoNotOptimize(sum);
  }
}

class Target : public virtual RIRANode {
 public:
  Target() { RTTI_BEGIN(Target) RTTI_EXTEND(RIRANode) RTTI_END }

  static uint32_t ValueAttr() { return RIRAAttrClass<Target>::Pack(0); }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override {
    if (!RIRAAttrOp::SameAttr(attrID, ValueAttr())) return RIRANode::ApplyAttrOp(attrID, op, opCode);
    mValue = op.Apply(mValue, opCode, RIRAAttrOp::ATTR_READ_WRITE);
    return true;
  }

  float mValue = 0.0f;
};

// Drivers with a span far longer than the run, so that each step moves all.
void BM_EaseDriverStep(benchmark::State& state) {
  std::vector<Target*> targets;
  for (int i = 0; i < kDrivers; ++i) {
    auto* target = new Target();
    target->Retain();
    targets.push_back(target);
    auto* driver = new RIRAEaseDriver();
    driver->ReserveLinks(1);
    driver->SetLink(0, *target, Target::ValueAttr(), 10.0f, USInterpolate::SMOOTH);
    driver->SetSpan(1.0e6f);
    driver->Start();
  }
  RIRAActionMgr* actions = RIRAActionMgr::Get();
  RIRANodeMgr* nodes = RIRANodeMgr::Get();
  actions->Update(kStep);
  nodes->Update();
  for (auto _ : state) {
    actions->Update(kStep);
    nodes->Update();
  }
  actions->AffirmRoot()->ClearChildren();
  nodes->Update();
  for (Target* target : targets) target->Release();
}

// The arithmetic of the drivers' step alone: one eased delta added per value.
void BM_BareEaseStep(benchmark::State& state) {
  std::vector<float> values(kDrivers, 0.0f);
  std::vector<float> times(kDrivers, 0.0f);
  for (auto _ : state) {
    for (int i = 0; i < kDrivers; ++i) {
      const float t0 = times[i] / 1.0e6f;
      times[i] += kStep;
      const float t1 = times[i] / 1.0e6f;
      values[i] += USInterpolate::Interpolate(USInterpolate::SMOOTH, 0.0f, 10.0f, t1) -
                   USInterpolate::Interpolate(USInterpolate::SMOOTH, 0.0f, 10.0f, t0);
    }
    benchmark::DoNotOptimize(values.data());
  }
}

BENCHMARK(BM_CurveSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCurveSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EaseDriverStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEaseStep)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per item so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        mNanos[run.run_name.function_name] = run.GetAdjustedCPUTime() * Scale(run.time_unit);
      }
    }
  }

  void PrintRatio(const char* label, const std::string& engine, const std::string& bare, double items) const {
    if (!mNanos.count(engine) || !mNanos.count(bare)) return;
    const double engineTime = mNanos.at(engine) / items;
    const double bareTime = mNanos.at(bare) / items;
    std::printf("%s: engine %.1f ns, bare loop %.1f ns, ratio %.2f\n", label, engineTime, bareTime,
                engineTime / bareTime);
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kMillisecond:
        return 1.0e6;
      case benchmark::kMicrosecond:
        return 1.0e3;
      default:
        return 1.0;
    }
  }

  std::map<std::string, double> mNanos;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CreateContext();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("curve, per sample", "BM_CurveSamples", "BM_BareCurveSamples", kSamples);
  reporter.PrintRatio("ease drivers, per driver and step", "BM_EaseDriverStep", "BM_BareEaseStep", kDrivers);
  benchmark::Shutdown();
  return 0;
}
