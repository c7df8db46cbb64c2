// One second of game time for 100 layered events of 4 layers each: the event
// system updated at 30 Hz while every event's parameter moves, so sounds cross
// their regions, fade and switch. Beside it, the bare kit playing the same
// 400 channels and updated as often, its volumes set as often. Both mix
// through the kit's non-real-time output; the ratio is printed at the end.
#include "CpuTimeReporter.h"
#include "Event.h"
#include "EventHandle.h"
#include "EventParameter.h"
#include "EventSystem.h"
#include "SKChannel.h"
#include "SKSound.h"
#include "SKSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 100;
constexpr int kUpdatesPerSecond = 30;

// The event system reads time only through GameClock, which starts at 1. Each update adds 1000 /
// 30 = 33 ms in integer division, so one benchmark iteration advances it 990 ms.
unsigned int gNow = 1;
unsigned int GameClock() { return gNow; }

void BM_LayeredEvents(benchmark::State& state) {
  EventSystemHandle handle = nullptr;
  EventSystemCreate(&handle);
  EventSystem* system = EventSystem::FromHandle(handle);
  system->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
  system->EventSystemInit(512, 0, nullptr, 0);
  system->SetClock(GameClock);
  if (system->EventSystemLoad(EVENT_BENCH_TONES, nullptr, nullptr) != SK_OK) {
    state.SkipWithError("the project did not load");
    EventSystem_Release(handle);
    return;
  }
  std::vector<EventParameter*> parameters;
  for (int i = 0; i < kEvents; ++i) {
    uint32_t event = 0;
    Event* instance = nullptr;
    EventParameter* speed = nullptr;
    system->FindEventByPath("tones/sounds/quad", 0, &event);
    EventHandle::Resolve(event, &instance);
    instance->Start();
    instance->GetParameter("speed", &speed);
    parameters.push_back(speed);
  }
  int step = 0;
  for (auto _ : state) {
    // step is never reset, so later iterations keep moving the parameters instead of replaying the
    // same values.
    for (int u = 0; u < kUpdatesPerSecond; ++u, ++step) {
      for (int i = 0; i < kEvents; ++i)
        parameters[i]->SetValue(0.5f + 0.5f * std::sin(0.05f * static_cast<float>(step + 7 * i)));
      gNow += 1000 / kUpdatesPerSecond;
      system->EventSystemUpdate();
    }
  }
  int playing = 0;
  // Reported after the run, so the counter shows how many channels are still playing after all the
  // parameter sweeps.
  system->LowLevelSystem()->getChannelsPlaying(&playing);
  state.counters["channels"] = playing;
  // One item is one simulated second, so items per second is simulated seconds per CPU second.
  state.SetItemsProcessed(state.iterations());
  EventSystem_Release(handle);
}

void BM_BareKitChannels(benchmark::State& state) {
  SKSystem* kit = nullptr;
  SKSystemCreate(&kit);
  kit->setOutput(SK_OUTPUT_NRT);
  kit->init(512, 0, nullptr);
  SKSound* sound = nullptr;
  kit->createSound(EVENT_BENCH_STEPS, SK_LOOP_NORMAL | SK_SOFTWARE, nullptr, &sound);
  SKSound* low = nullptr;
  // If createSound failed, low stays null and no channel is started, so the loop below only sets
  // volumes on idle channel objects.
  if (sound) sound->getSubSound(0, &low);
  // Four channels for each event, matching the four layers of each of the 100 events in
  // BM_LayeredEvents.
  std::vector<SKChannel> channels(kEvents * 4);
  for (SKChannel& channel : channels) {
    if (low) kit->playSound(SK_CHANNEL_FREE, low, false, &channel);
  }
  int step = 0;
  for (auto _ : state) {
    for (int u = 0; u < kUpdatesPerSecond; ++u, ++step) {
      for (size_t i = 0; i < channels.size(); ++i)
        channels[i].setVolume(0.5f + 0.5f * std::sin(0.05f * static_cast<float>(step + 7 * static_cast<int>(i))));
      kit->update();
    }
  }
  int playing = 0;
  kit->getChannelsPlaying(&playing);
  state.counters["channels"] = playing;
  state.SetItemsProcessed(state.iterations());
  if (sound) sound->release();
  kit->release();
}

}  // namespace

BENCHMARK(BM_LayeredEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareKitChannels)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double events = reporter.mSeconds["BM_LayeredEvents"], bare = reporter.mSeconds["BM_BareKitChannels"];
  if (events > 0.0 && bare > 0.0) {
    // The times are milliseconds for one simulated second, so dividing by 10 gives a percentage of
    // one core: for example, 25 ms is 2.5%.
    std::printf("one second of 100 layered events: %.2f ms of CPU (%.2f%% of a core); bare kit %.2f ms; ratio %.2f\n",
                events, events / 10.0, bare, events / bare);
  }
  benchmark::Shutdown();
  return 0;
}
