// The cost of the Lua binding: a Lua loop calling a bound instance method
// (argument check on, self looked up and cast) against the same loop calling
// a bare C function that is reached the same way, through the object's
// interface table. A third loop calls the bare function as a global, which
// also leaves out the object's method lookup (member table, per-instance
// table, interface table). Last, the same loop moving the props of a layer
// with setLoc, and the node manager's update that settles them (world
// matrix, bounds, partition), as a frame of moving sprites does.
#include "AKU.h"
#include "RIRALuaClass.h"
#include "RIRANodeMgr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kCallsPerLoop = 10000;

class BenchTarget : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(BenchTarget)

 public:
  BenchTarget() { RTTI_BEGIN(BenchTarget) RTTI_EXTEND(RIRALuaObject) RTTI_END }

  void RegisterLuaFuncs(RIRALuaState& state) override {
    RIRALuaObject::RegisterLuaFuncs(state);
    static const luaL_Reg kFunctions[] = {{"touch", _touch}, {"bareTouch", BareTouch}, {nullptr, nullptr}};
    luaL_register(state, nullptr, kFunctions);
  }

  static int BareTouch(lua_State* L) {
    benchmark::DoNotOptimize(lua_touserdata(L, 1));
    return 0;
  }

 private:
  static int _touch(lua_State* L) {
    RIRALuaState state(L);
    if (!state.CheckParams(1, "U")) return 0;
    BenchTarget* self = state.GetLuaObject<BenchTarget>(1, true);
    benchmark::DoNotOptimize(self);
    return 0;
  }
};

void RunLoop(benchmark::State& state, const char* loop) {
  lua_State* L = AKUGetLuaState();
  lua_getglobal(L, loop);
  int function = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, function);
    lua_pushnumber(L, kCallsPerLoop);
    lua_call(L, 1, 0);
  }
  lua_settop(L, function - 1);
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void BM_BoundMethod(benchmark::State& state) {
  RunLoop(state, "boundLoop");
}

void BM_BareMethod(benchmark::State& state) {
  RunLoop(state, "bareMethodLoop");
}

void BM_BareGlobal(benchmark::State& state) {
  RunLoop(state, "bareGlobalLoop");
}

void BM_SetLoc(benchmark::State& state) {
  RunLoop(state, "setLocLoop");
}

void BM_SetLocAndSettle(benchmark::State& state) {
  RIRANodeMgr* nodes = RIRANodeMgr::Get();
  lua_State* L = AKUGetLuaState();
  lua_getglobal(L, "setLocLoop");
  int function = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, function);
    lua_pushnumber(L, kCallsPerLoop);
    lua_call(L, 1, 0);
    nodes->Update();
  }
  lua_settop(L, function - 1);
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_BareMethod);
BENCHMARK(BM_BareGlobal);
BENCHMARK(BM_SetLoc);
BENCHMARK(BM_SetLocAndSettle);

// Keeps each run's CPU time per call so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) mNanosPerCall[run.run_name.function_name] = PerCall(run);
      if (run.aggregate_name == "median") mNanosPerCall[run.run_name.function_name] = PerCall(run);
    }
  }

  void PrintRatio(const char* label, const std::string& bound, const std::string& bare) const {
    if (!mNanosPerCall.count(bound) || !mNanosPerCall.count(bare)) return;
    double boundTime = mNanosPerCall.at(bound);
    double bareTime = mNanosPerCall.at(bare);
    std::printf("%s: bound method %.1f ns per call, bare C function %.1f ns per call, ratio %.2f\n", label, boundTime,
                bareTime, boundTime / bareTime);
  }

 private:
  static double PerCall(const Run& run) { return run.GetAdjustedCPUTime() / kCallsPerLoop; }

  std::map<std::string, double> mNanosPerCall;
};

void SetUpLua() {
  CreateContext();
  BenchTarget::LuaClass::Get()->Register();
  lua_State* L = AKUGetLuaState();
  lua_register(L, "bareTouch", BenchTarget::BareTouch);
  luaL_dostring(L, "target = BenchTarget.new()\n"
                   "function boundLoop(n) local o = target for i = 1, n do o:touch() end end\n"
                   "function bareMethodLoop(n) local o = target for i = 1, n do o:bareTouch() end end\n"
                   "function bareGlobalLoop(n) local o = target for i = 1, n do bareTouch(o) end end\n"
                   "props, layer = {}, RIRALayer.new()\n"
                   "local deck = RIRAGfxQuad2D.new()\n"
                   "deck:setRect(0, 0, 32, 32)\n"
                   "for i = 1, 10000 do\n"
                   "  props[i] = RIRAProp.new()\n"
                   "  props[i]:setDeck(deck)\n"
                   "  layer:insertProp(props[i])\n"
                   "end\n"
                   "function setLocLoop(n) local p = props for i = 1, n do p[i]:setLoc(i, -i) end end\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetUpLua();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("binding (same loop)", "BM_BoundMethod", "BM_BareMethod");
  reporter.PrintRatio("binding and method lookup", "BM_BoundMethod", "BM_BareGlobal");
  reporter.PrintRatio("setLoc", "BM_SetLoc", "BM_BareMethod");
  reporter.PrintRatio("setLoc and the node update", "BM_SetLocAndSettle", "BM_BareMethod");
  benchmark::Shutdown();
  return 0;
}
