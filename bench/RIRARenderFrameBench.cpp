// One render frame of a render table of 10,000 renderables, each drawing one
// quad through the quad brush, and the same with the blend mode changing every
// ten renderables. GL is a table that only counts the calls, so the figures
// are the engine's own CPU time and the GL calls it would make. Beside them, a
// bare loop writes the same vertices and draws them in the same batches.
#include "BenchGL.h"
#include "RIRABlendMode.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaClass.h"
#include "RIRAQuadBrush.h"
#include "RIRARenderMgr.h"
#include "RIRARenderable.h"
#include "RIRASystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRenderables = 10000;
constexpr int kStateRun = 10;

const RIRAGLCalls kCounted = CountingGLCalls();

// A quad at its own place; with state changes on, every run of ten shares a blend mode.
class BenchQuad : public virtual RIRARenderable {
  RIRA_LUA_FACTORY(BenchQuad)

 public:
  BenchQuad() { RTTI_BEGIN(BenchQuad) RTTI_EXTEND(RIRARenderable) RTTI_END }

  void Render() override {
    RIRAGfxDevice* device = RIRAGfxDevice::Get();
    if (sChangeState) {
      device->SetBlendMode((mIndex / kStateRun) % 2 ? RIRABlendMode(GL_SRC_ALPHA, GL_ONE) : RIRABlendMode());
    }
    RIRAQuadBrush::BindVertexFormat(*device);
    mBrush.Draw();
  }

  static bool sChangeState;
  RIRAQuadBrush mBrush;
  int mIndex = 0;
};

bool BenchQuad::sChangeState = false;

void BuildRenderTable() {
  BenchQuad::LuaClass::Get()->Register();
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  lua_createtable(state, kRenderables, 0);
  for (int i = 0; i < kRenderables; ++i) {
    auto* quad = new BenchQuad();
    float x = static_cast<float>(i % 100) * 8.0f;
    float y = static_cast<float>(i / 100) * 6.0f;
    quad->mBrush.SetVerts(x, y, x + 8.0f, y + 6.0f);
    quad->mBrush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
    quad->mIndex = i;
    state.Push(static_cast<RIRALuaObject*>(quad));
    lua_rawseti(state, -2, i + 1);
  }
  lua_setglobal(state, "quads");
  luaL_dostring(state, "RIRARenderMgr.setRenderTable(quads)");
}

void RenderFrames(benchmark::State& state, bool changeState) {
  BenchQuad::sChangeState = changeState;
  RIRARenderMgr* mgr = RIRARenderMgr::Get();
  mgr->Render();
  BenchGLCalls() = 0;
  for (auto _ : state) mgr->Render();
  state.counters["gl_calls_per_frame"] = static_cast<double>(BenchGLCalls()) / static_cast<double>(state.iterations());
}

void BM_RenderTable(benchmark::State& state) {
  RenderFrames(state, false);
}

void BM_RenderTableStateEvery10(benchmark::State& state) {
  RenderFrames(state, true);
}

// The same vertices written straight into a buffer and drawn in batches of
// 390 triangles, as the stream does, with no state, brush or render table.
void BM_BareQuads(benchmark::State& state) {
  struct Vertex {
    float mX, mY, mZ, mW, mU, mV;
    uint32_t mColor;
  };
  constexpr int kBatchQuads = 195;
  std::vector<Vertex> buffer(kBatchQuads * 6);
  BenchGLCalls() = 0;
  for (auto _ : state) {
    size_t cursor = 0;
    for (int i = 0; i < kRenderables; ++i) {
      float x = static_cast<float>(i % 100) * 8.0f;
      float y = static_cast<float>(i / 100) * 6.0f;
      const Vertex corners[4] = {{x, y + 6, 0, 1, 0, 1, ~0u}, {x + 8, y + 6, 0, 1, 1, 1, ~0u},
                                 {x + 8, y, 0, 1, 1, 0, ~0u}, {x, y, 0, 1, 0, 0, ~0u}};
      for (int corner : {0, 3, 2, 0, 2, 1}) std::memcpy(&buffer[cursor++], &corners[corner], sizeof(Vertex));
      if (cursor == buffer.size()) {
        kCounted.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(cursor));
        cursor = 0;
      }
    }
    if (cursor) kCounted.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(cursor));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["gl_calls_per_frame"] = static_cast<double>(BenchGLCalls()) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RenderTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTableStateEvery10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuads)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time and GL calls per frame for the summary.
class FrameReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      Figures& figures = mFigures[run.run_name.function_name];
      figures.mMillis = run.GetAdjustedCPUTime();
      figures.mCalls = run.counters.at("gl_calls_per_frame").value;
    }
  }

  void PrintSummary() const {
    for (const auto& [name, figures] : mFigures) {
      std::printf("%s: %.2f ms per frame, %.0f GL calls per frame\n", name.c_str(), figures.mMillis,
                  figures.mCalls);
    }
    if (mFigures.count("BM_RenderTable") && mFigures.count("BM_BareQuads")) {
      std::printf("render table against the bare loop: ratio %.2f\n",
                  mFigures.at("BM_RenderTable").mMillis / mFigures.at("BM_BareQuads").mMillis);
    }
  }

 private:
  struct Figures {
    double mMillis = 0.0;
    double mCalls = 0.0;
  };
  std::map<std::string, Figures> mFigures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OpenBenchGlobals(kCounted);
  BuildRenderTable();
  FrameReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
