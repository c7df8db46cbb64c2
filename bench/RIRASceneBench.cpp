// Scene: a transform tree of 10,000 nodes, ten deep, whose root moves every
// step, beside a bare loop composing the same matrices in an array; and a
// graph of 100,000 tables saved and loaded back, beside a bare walk writing
// the same entries and beside Lua itself running the saved text. Ratios and
// throughputs are printed at the end.
#include "AKU.h"
#include "RIRADeserializer.h"
#include "RIRALuaRuntime.h"
#include "RIRANodeMgr.h"
#include "RIRASerializer.h"
#include "RIRATransform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLevels = 10;
constexpr int kPerLevel = 1111;
// One root plus nine levels of 1,111 nodes: 1 + 9 × 1111 = 10,000 transforms, the count the bare
// tree's arrays are sized to and the summary divides by.
constexpr int kTransforms = 1 + (kLevels - 1) * kPerLevel;
// Must equal the 100000 in MakeGraph's script, since the bare walk reads entries 1 to kTables by
// index.
constexpr int kTables = 100000;

// Node j of a level hangs from node j of the level above, wrapped.
int ParentIndex(int level, int j) {
  // Level 1 hangs from the root; level L starts at 1 + (L - 1) × kPerLevel, so for level 3, j = 5
  // the parent is 1 + 1111 + 5 = 1117, node 5 of level 2.
  if (level == 1) return 0;
  return 1 + (level - 2) * kPerLevel + j % kPerLevel;
}

void BM_TransformTree(benchmark::State& state) {
  std::vector<RIRATransform*> nodes;
  // Nodes are pushed root first and then level by level, so a node's index is 1 + (level - 1) ×
  // kPerLevel + j, the same indices the bare tree uses.
  nodes.push_back(new RIRATransform());
  for (int level = 1; level < kLevels; ++level) {
    for (int j = 0; j < kPerLevel; ++j) {
      auto* node = new RIRATransform();
      node->SetLoc(1.0f, 0.5f, 0.0f);
      node->SetRot(0.0f, 0.0f, 10.0f);
      // Each node inherits its parent's transform through an attribute link, so moving the root
      // reaches all 10,000 nodes.
      node->SetAttrLink(RIRATransform::AttrID(RIRATransform::INHERIT_TRANSFORM), nodes[ParentIndex(level, j)],
                        RIRATransformBase::AttrID(RIRATransformBase::TRANSFORM_TRAIT));
      nodes.push_back(node);
    }
  }
  // Each node is retained for the run and released at the end.
  for (RIRATransform* node : nodes) node->Retain();
  RIRANodeMgr* manager = RIRANodeMgr::Get();
  float x = 0.0f;
  for (auto _ : state) {
    // The root moves by 0.01 each step, so every step has a changed root to propagate; the update
    // is scheduled and then run by the node manager.
    nodes[0]->SetLoc(x += 0.01f, 0.0f, 0.0f);
    nodes[0]->ScheduleUpdate();
    manager->Update();
  }
  // Reading the deepest node's world matrix keeps the result in use.
  benchmark::DoNotOptimize(nodes.back()->GetLocalToWorldMtx().m[9]);
  for (RIRATransform* node : nodes) node->Release();
}

// The same matrices built and multiplied by their parents' in array order.
void BM_BareTransformTree(benchmark::State& state) {
  // Every parent index is smaller than its child's, so one pass in array order always finds the
  // parent's world matrix already built for this step.
  std::vector<USAffine3D> worlds(kTransforms);
  std::vector<int> parents(kTransforms, -1);
  for (int level = 1; level < kLevels; ++level) {
    for (int j = 0; j < kPerLevel; ++j) parents[1 + (level - 1) * kPerLevel + j] = ParentIndex(level, j);
  }
  float x = 0.0f;
  for (auto _ : state) {
    worlds[0].ScaleRotateTranslate(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, x += 0.01f, 0.0f, 0.0f);
    for (int i = 1; i < kTransforms; ++i) {
      USAffine3D local;
      // The local matrix is rebuilt every step as the engine's nodes are, with the 10 degrees
      // turned into radians by π / 180.
      local.ScaleRotateTranslate(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 10.0f * 0.017453292f, 1.0f, 0.5f, 0.0f);
      worlds[i].Multiply(local, worlds[parents[i]]);
    }
    benchmark::DoNotOptimize(worlds.back().m[9]);
  }
}

// The graph as the global `graph`: a list of tables, each with a number, a
// string and a fraction.
void MakeGraph(lua_State* L) {
  // Each table holds two array entries and one string key; for i = 7 that is { 7, 'item7', x =
  // 1.75 }.
  luaL_dostring(L,
                "graph = {} for i = 1, 100000 do graph[i] = { i, 'item' .. (i % 100), x = i * 0.25 } end");
}

// Size of the last exported text; the byte rate multiplies it by the iteration count, taking every
// iteration to export the same size.
size_t gSavedBytes = 0;

void BM_SaveTables(benchmark::State& state) {
  RIRAScopedLuaState lua = RIRALuaRuntime::Get()->State();
  MakeGraph(lua);
  for (auto _ : state) {
    // A fresh serializer each iteration, cleared after export, so no ids or state carry over
    // between iterations.
    RIRASerializer serializer;
    lua_getglobal(lua, "graph");
    serializer.SerializeValue(lua, -1);
    lua.Pop(1);
    const std::string text = serializer.ExportToString(lua);
    gSavedBytes = text.size();
    serializer.Clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gSavedBytes));
}

void AppendNumber(std::string& out, double number) {
  char text[32];
  // With %.14g, 7 prints as 7 and 1.75 as 1.75; 32 bytes hold any double in this form.
  std::snprintf(text, sizeof(text), "%.14g", number);
  out += text;
}

// The entries written by a plain walk: no ids, no collection, no escapes.
void BM_BareSaveTables(benchmark::State& state) {
  RIRAScopedLuaState lua = RIRALuaRuntime::Get()->State();
  MakeGraph(lua);
  for (auto _ : state) {
    std::string out;
    lua_getglobal(lua, "graph");
    // The graph's stack slot is kept as an absolute index because each table and key pushed
    // afterwards moves the top.
    const int graph = lua.GetTop();
    for (int i = 1; i <= kTables; ++i) {
      lua_rawgeti(lua, graph, i);
      const int table = lua.GetTop();
      out += "{";
      lua_pushnil(lua);
      while (lua_next(lua, table)) {
        // Numeric keys are read with lua_tonumber: lua_tostring would turn the key into a string
        // in place and upset the following lua_next.
        if (lua_type(lua, -2) == LUA_TNUMBER) {
          out += "[";
          AppendNumber(out, lua_tonumber(lua, -2));
          out += "]=";
        } else {
          out += lua_tostring(lua, -2);
          out += "=";
        }
        if (lua_type(lua, -1) == LUA_TNUMBER) {
          AppendNumber(out, lua_tonumber(lua, -1));
        } else {
          out += "\"";
          out += lua_tostring(lua, -1);
          out += "\"";
        }
        out += ",";
        // Only the value is popped; the key stays for lua_next to continue from, and lua_next pops
        // it when the table ends.
        lua.Pop(1);
      }
      // One table comes out as {[1]=7,[2]="item7",x=1.75,}, its entries in the order lua_next
      // gives.
      out += "},\n";
      lua.Pop(1);
    }
    // Pops the graph, leaving the stack as it was for the next iteration.
    lua.Pop(1);
    benchmark::DoNotOptimize(out.data());
  }
}

// Serializes the graph once and then sets the global to nil, so the load benchmarks start from the
// saved text alone and the original tables are left to the collector.
std::string SavedGraph(RIRALuaState& lua) {
  MakeGraph(lua);
  RIRASerializer serializer;
  lua_getglobal(lua, "graph");
  serializer.SerializeValue(lua, -1);
  lua.Pop(1);
  std::string text = serializer.ExportToString(lua);
  serializer.Clear();
  lua_pushnil(lua);
  lua_setglobal(lua, "graph");
  return text;
}

void BM_LoadTables(benchmark::State& state) {
  RIRAScopedLuaState lua = RIRALuaRuntime::Get()->State();
  const std::string text = SavedGraph(lua);
  for (auto _ : state) {
    RIRADeserializer deserializer;
    int results = 0;
    // A failed load marks the run as an error but still pops whatever the deserializer reported
    // leaving on the stack; results starts at 0.
    if (deserializer.LoadText(lua, text.data(), text.size(), &results) != RIRADeserializer::LOAD_OK) {
      state.SkipWithError("the saved text did not load");
    }
    // Keeps the stack level across iterations so the loads do not pile up results.
    lua.Pop(results);
    deserializer.Clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Lua compiling and running the same text, the way an unchecked load would.
void BM_LuaRunsTables(benchmark::State& state) {
  RIRAScopedLuaState lua = RIRALuaRuntime::Get()->State();
  const std::string text = SavedGraph(lua);
  for (auto _ : state) {
    // One result is asked for; on failure the error message is left at the top instead, so the
    // Pop(1) below removes one value either way.
    if (luaL_loadbuffer(lua, text.data(), text.size(), "saved") != 0 || lua_pcall(lua, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(lua, -1));
    }
    lua.Pop(1);
    // A full collection inside the timed loop, so each run's tables do not pile up; its cost is
    // part of the figure.
    lua_gc(lua, LUA_GCCOLLECT, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The units chosen here are the ones SceneReporter::Scale turns back into nanoseconds.
BENCHMARK(BM_TransformTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTransformTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSaveTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaRunsTables)->Unit(benchmark::kMillisecond);

// Keeps each run's time and byte rate so that the comparisons can be printed at the end.
class SceneReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Plain runs are kept, and when repetitions are asked for, only the median of the
      // aggregates.
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;
      // CPU time comes in the run's own unit; 2.5 ms becomes 2.5 × 10^6 ns.
      mNanos[name] = run.GetAdjustedCPUTime() * Scale(run.time_unit);
      // This counter exists only for runs that called SetBytesProcessed, the save and load
      // benchmarks.
      if (run.counters.count("bytes_per_second")) mBytesPerSecond[name] = run.counters.at("bytes_per_second");
    }
  }

  void PrintRatio(const char* label, const std::string& engine, const std::string& bare, double items) const {
    if (!mNanos.count(engine) || !mNanos.count(bare)) return;
    // Divided per item: 500 µs for 10,000 transforms is 5 × 10^5 / 10^4 = 50 ns each.
    const double engineTime = mNanos.at(engine) / items;
    const double bareTime = mNanos.at(bare) / items;
    std::printf("%s: engine %.1f ns, bare %.1f ns, ratio %.2f\n", label, engineTime, bareTime,
                engineTime / bareTime);
  }

  void PrintRate(const char* label, const std::string& engine, const std::string& bare) const {
    // Prints nothing unless both runs were reported, as when a filter leaves one out.
    if (!mBytesPerSecond.count(engine) || !mNanos.count(bare)) return;
    const double rate = mBytesPerSecond.at(engine) / 1.0e6;
    // The engine's byte rate is in megabytes per second; both times go from nanoseconds to
    // milliseconds for display.
    std::printf("%s: %.1f MB/s of saved text; %.1f ms against %.1f ms for the bare form, ratio %.2f\n", label,
                rate, mNanos.at(engine) / 1.0e6, mNanos.at(bare) / 1.0e6, mNanos.at(engine) / mNanos.at(bare));
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      // Only milliseconds and microseconds are registered in this file; anything else is taken as
      // nanoseconds.
      case benchmark::kMillisecond:
        return 1.0e6;
      case benchmark::kMicrosecond:
        return 1.0e3;
      default:
        return 1.0;
    }
  }

  std::map<std::string, double> mNanos;
  std::map<std::string, double> mBytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The context must exist before any benchmark creates Lua objects or nodes.
  CreateContext();
  SceneReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Per-transform time for both trees, divided by kTransforms.
  reporter.PrintRatio("transform tree, per transform and step", "BM_TransformTree", "BM_BareTransformTree",
                      kTransforms);
  reporter.PrintRate("saving 100,000 tables (bare: a plain walk)", "BM_SaveTables", "BM_BareSaveTables");
  reporter.PrintRate("loading them back (bare: Lua running the text)", "BM_LoadTables", "BM_LuaRunsTables");
  benchmark::Shutdown();
  return 0;
}
