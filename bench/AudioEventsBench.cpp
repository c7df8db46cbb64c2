// One second of game time with 200 events played per second and 32 alive at
// once: a script plays a one-shot through RIRAAudioEventMgr.playEvent2D and
// stops the oldest of its 32 instances each time, while the manager's frame
// update runs at 60 frames per second. Beside it, the same plays and stops
// through the bare event system calls, which update the event system when the
// manager ticks (its countdown of a thirtieth of a second starts again at each
// tick, so at 60 frames a second it ticks every third frame) on the same clock
// (the mixed frames). Both mix one block a tick through the kit's
// non-real-time output, so both mix the same audio; the ratio is printed at the
// end.
#include "AudioEvents.h"
#include "CpuTimeReporter.h"
#include "Event.h"
#include "EventHandle.h"
#include "EventManager.h"
#include "EventSystem.h"
#include "RIRAGlobals.h"
#include "RIRALuaRuntime.h"
#include "RIRASystem.h"
#include "SKSystem.h"
#include "USFileUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPlaysPerSecond = 200;
constexpr int kAlive = 32;
constexpr int kFramesPerSecond = 60;
constexpr unsigned int kBlock = 1600;  // 1/30 s at 48 kHz: one block per tick
constexpr float kTickLength = EventManager::kTickLength;
const char kEvent[] = "audio/main/high";

const char kScript[] = R"(
  local alive, oldest = {}, 1
  function playSome(count)
    for i = 1, count do
      if #alive == 32 then
        alive[oldest]:stop()
        alive[oldest] = RIRAAudioEventMgr.playEvent2D('audio/main/high')
        oldest = oldest % 32 + 1
      else
        alive[#alive + 1] = RIRAAudioEventMgr.playEvent2D('audio/main/high')
      end
    end
  end
  function countAlive()
    local n = 0
    for _, instance in ipairs(alive) do if instance:isValid() then n = n + 1 end end
    return n
  end
)";

void RunLua(lua_State* L, const char* code) {
  if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

void BM_LuaApi(benchmark::State& state) {
  RIRAGlobals* globals = CreateGlobals();
  std::string folder = USFileUtil::GetCurrentPath();
  USFileUtil::SetCurrentPath(AUDIO_BENCH_FIXTURES);
  EventManager::SetNonRealTimeOutputForTesting(nullptr, kBlock);
  AudioEventsInit();
  lua_State* L = RIRALuaRuntime::Get()->GetMainState();
  RunLua(L, "assert(RIRAAudioEventMgr.init({})) assert(RIRAAudioEventMgr.loadProject('audio.fev'))");
  RunLua(L, kScript);
  int plays = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kFramesPerSecond; ++frame) {
      int due = (frame + 1) * kPlaysPerSecond / kFramesPerSecond - frame * kPlaysPerSecond / kFramesPerSecond;
      lua_getglobal(L, "playSome");
      lua_pushinteger(L, due);
      lua_pcall(L, 1, 0, 0);
      plays += due;
      AudioEventsUpdate(1.0f / kFramesPerSecond);
    }
  }
  lua_getglobal(L, "countAlive");
  lua_pcall(L, 0, 1, 0);
  state.counters["alive"] = lua_tonumber(L, -1);
  lua_pop(L, 1);
  state.counters["plays"] = benchmark::Counter(plays, benchmark::Counter::kAvgIterations);
  EventManager::ResetForTesting();
  EventManager::SetNonRealTimeOutputForTesting(nullptr, 0);
  RIRAGlobalsMgr::Delete(globals);
  USFileUtil::SetCurrentPath(folder.c_str());
}

SKSystem* gKit = nullptr;

// The manager's clock under a non-real-time output: milliseconds mixed, from 1.
unsigned int MixedMilliseconds() {
  return static_cast<unsigned int>(gKit->getDSPClock64() * 1000 / 48000) + 1;
}

void BM_BareEventSystem(benchmark::State& state) {
  std::string folder = USFileUtil::GetCurrentPath();
  USFileUtil::SetCurrentPath(AUDIO_BENCH_FIXTURES);
  EventSystemHandle handle = nullptr;
  EventSystemCreate(&handle);
  EventSystem* system = EventSystem::FromHandle(handle);
  system->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
  system->LowLevelSystem()->setDSPBufferSize(kBlock, 4);
  system->EventSystemInit(192, 0, nullptr, 0);
  gKit = system->LowLevelSystem();
  system->SetClock(MixedMilliseconds);
  uint32_t templ = 0;
  Event* event = nullptr;
  if (system->EventSystemLoad("audio.fev", nullptr, nullptr) != SK_OK ||
      system->FindEventByPath(kEvent, ES_MODE_INFO_ONLY, &templ) != SK_OK ||
      EventHandle::Resolve(templ, &event) != SK_OK) {
    state.SkipWithError("the project did not load");
    EventSystem_Release(handle);
    USFileUtil::SetCurrentPath(folder.c_str());
    return;
  }
  int index = static_cast<int>(event->SystemIndex());
  std::vector<uint32_t> alive;
  size_t oldest = 0;
  float tickCountdown = kTickLength;
  for (auto _ : state) {
    for (int frame = 0; frame < kFramesPerSecond; ++frame) {
      int due = (frame + 1) * kPlaysPerSecond / kFramesPerSecond - frame * kPlaysPerSecond / kFramesPerSecond;
      for (int i = 0; i < due; ++i) {
        uint32_t instance = 0;
        if (alive.size() == kAlive) EventHandle::Stop(alive[oldest], false);
        if (system->EventAtSystemIndex(index, 0, &instance) != SK_OK || EventHandle::Start(instance) != SK_OK) continue;
        if (alive.size() < kAlive) {
          alive.push_back(instance);
        } else {
          alive[oldest] = instance;
          oldest = (oldest + 1) % kAlive;
        }
      }
      tickCountdown -= 1.0f / kFramesPerSecond;
      if (tickCountdown < 0.0f) {
        tickCountdown = kTickLength;
        system->EventSystemUpdate();
      }
    }
  }
  int playing = 0;
  for (uint32_t instance : alive) {
    uint32_t played = 0;
    playing += EventHandle::GetPlayState(instance, &played) == SK_OK && (played & Event::PLAY_PLAYING);
  }
  state.counters["alive"] = playing;
  EventSystem_Release(handle);
  USFileUtil::SetCurrentPath(folder.c_str());
}

}  // namespace

BENCHMARK(BM_LuaApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEventSystem)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double lua = reporter.mSeconds["BM_LuaApi"], bare = reporter.mSeconds["BM_BareEventSystem"];
  if (lua > 0.0 && bare > 0.0) {
    std::printf("one second of 200 plays with 32 alive: %.2f ms of CPU (%.2f%% of a core) through Lua; "
                "bare event system calls %.2f ms; Lua / bare %.2f\n",
                lua, lua / 10.0, bare, lua / bare);
  }
  benchmark::Shutdown();
  return 0;
}
