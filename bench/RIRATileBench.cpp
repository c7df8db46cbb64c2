// Tile maps and path finding. Drawing: a prop shows a 40 x 30 window of a
// 256 x 256 grid of tiles with random flips through a tile deck (GL is a
// table that only counts the vertices drawn), beside a bare loop writing the
// same quads. Path finding: corner to corner across open square grids of 32
// to 512 cells a side, beside the same greedy search written the plain fast
// way (flat arrays and one binary heap).
#include "BenchGL.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRAGrid.h"
#include "RIRALuaClass.h"
#include "RIRAPathFinder.h"
#include "RIRAProp.h"
#include "RIRASystem.h"
#include "USAffine3D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kGridSize = 256;
constexpr int kViewWidth = 40;
constexpr int kViewHeight = 30;
constexpr float kCell = 16.0f;

uint64_t sVertices = 0;

const RIRAGLCalls kCountedGL = [] {
  RIRAGLCalls calls = SilentGLCalls();
  calls.DrawArrays = [](GLenum, GLint, GLsizei count) { sVertices += static_cast<uint64_t>(count); };
  // Shaders compile and link, so that the decks' shader lets the device draw.
  calls.GetShaderiv = [](GLuint, GLenum, GLint* value) { *value = GL_TRUE; };
  calls.GetProgramiv = [](GLuint, GLenum, GLint* value) { *value = GL_TRUE; };
  calls.CreateShader = [](GLenum) -> GLuint { return 1; };
  calls.CreateProgram = []() -> GLuint { return 1; };
  return calls;
}();

uint32_t RandomTile(std::mt19937& random) {
  const uint32_t flips[] = {0u, 0x20000000u, 0x40000000u, 0x60000000u};
  return (1 + random() % 256) | flips[random() % 4];
}

// A prop drawing the grid through a 16 x 16 tile sheet, its view the 40 x
// 30 cells from (100, 100), pulled in by a hair so that the cells beyond
// stay out.
RIRAProp* BuildTileMap() {
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  luaL_dostring(state, R"(
    sheet = RIRATileDeck2D.new() sheet:setSize(16, 16)
    map = RIRAGrid.new() map:setSize(256, 256, 16, 16)
    prop = RIRAProp.new() prop:setDeck(sheet) prop:setGrid(map)
  )");
  lua_getglobal(state, "map");
  RIRAGrid* grid = state.GetLuaObject<RIRAGrid>(-1, false);
  std::mt19937 random(kGridSize);
  for (uint32_t i = 0; i < grid->GetTileCount(); ++i) grid->SetTile(i, RandomTile(random));
  lua_getglobal(state, "prop");
  RIRAProp* prop = state.GetLuaObject<RIRAProp>(-1, false);
  lua_pop(state, 2);
  float halfWidth = kViewWidth * kCell * 0.5f - 1.0f;
  float halfHeight = kViewHeight * kCell * 0.5f - 1.0f;
  USAffine3D view;
  view.ScaleRotateTranslate(1.0f / halfWidth, 1.0f / halfHeight, 1.0f, 0.0f, 0.0f, 0.0f,
                            -(100.0f * kCell + halfWidth + 1.0f) / halfWidth,
                            -(100.0f * kCell + halfHeight + 1.0f) / halfHeight, 0.0f);
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetVertexTransformAffine(RIRAGfxDevice::VTX_VIEW_TRANSFORM, view);
  device->UpdateViewVolume();
  return prop;
}

void CountVertices(benchmark::State& state, uint64_t vertices) {
  state.counters["vertices_per_frame"] = static_cast<double>(vertices) / static_cast<double>(state.iterations());
  state.counters["vertices_per_second"] =
      benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}

void BM_TileMapWindow(benchmark::State& state) {
  static RIRAProp* prop = BuildTileMap();
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  sVertices = 0;
  for (auto _ : state) {
    prop->Draw(-1);
    device->FlushBuffer();
  }
  CountVertices(state, sVertices);
}

// The same window's quads written straight into a buffer of 28-byte
// vertices: position through a scale and offset, UVs of the tile's cell,
// flips as negated scales, drawn in the stream's batches.
void BM_BareTileWindow(benchmark::State& state) {
  struct Vertex {
    float mX, mY, mZ, mW, mU, mV;
    uint32_t mColor;
  };
  std::vector<uint32_t> tiles(kGridSize * kGridSize);
  std::mt19937 random(kGridSize);
  for (uint32_t& tile : tiles) tile = RandomTile(random);
  constexpr int kBatchQuads = 195;
  std::vector<Vertex> buffer(kBatchQuads * 6);
  uint64_t vertices = 0;
  for (auto _ : state) {
    size_t cursor = 0;
    for (int y = 100; y < 100 + kViewHeight; ++y) {
      for (int x = 100; x < 100 + kViewWidth; ++x) {
        uint32_t tile = tiles[y * kGridSize + x];
        uint32_t index = (tile & 0x0fffffff) - 1;
        float u = (index % 16) / 16.0f;
        float v = ((index / 16) % 16) / 16.0f;
        float sx = (tile & 0x20000000) ? -kCell : kCell;
        float sy = (tile & 0x40000000) ? -kCell : kCell;
        float cx = (x + 0.5f) * kCell;
        float cy = (y + 0.5f) * kCell;
        const Vertex corners[4] = {{cx - 0.5f * sx, cy + 0.5f * sy, 0, 1, u, v, ~0u},
                                   {cx + 0.5f * sx, cy + 0.5f * sy, 0, 1, u + 0.0625f, v, ~0u},
                                   {cx + 0.5f * sx, cy - 0.5f * sy, 0, 1, u + 0.0625f, v + 0.0625f, ~0u},
                                   {cx - 0.5f * sx, cy - 0.5f * sy, 0, 1, u, v + 0.0625f, ~0u}};
        for (int corner : {0, 3, 2, 0, 2, 1}) std::memcpy(&buffer[cursor++], &corners[corner], sizeof(Vertex));
        if (cursor == buffer.size()) {
          vertices += cursor;
          cursor = 0;
        }
      }
    }
    vertices += cursor;
    benchmark::DoNotOptimize(buffer.data());
  }
  CountVertices(state, vertices);
}

// An open square grid of unit cells, every tile 1.
std::vector<uint32_t> OpenTiles(int size) {
  return std::vector<uint32_t>(static_cast<size_t>(size) * size, 1u);
}

void CountSearch(benchmark::State& state, uint64_t expansions) {
  state.counters["expansions"] = static_cast<double>(expansions) / static_cast<double>(state.iterations());
  state.counters["us_per_1000_iterations"] = benchmark::Counter(
      static_cast<double>(expansions) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PathCornerToCorner(benchmark::State& state) {
  int size = static_cast<int>(state.range(0));
  RIRAScopedLuaState lua = RIRALuaRuntime::Get()->State();
  luaL_dostring(lua, "grid = RIRAGrid.new() finder = RIRAPathFinder.new() finder:setGraph(grid)");
  lua_getglobal(lua, "grid");
  RIRAGrid* grid = lua.GetLuaObject<RIRAGrid>(-1, false);
  lua_getglobal(lua, "finder");
  RIRAPathFinder* finder = lua.GetLuaObject<RIRAPathFinder>(-1, false);
  lua_pop(lua, 2);
  grid->Init(size, size, 1.0f, 1.0f);
  for (uint32_t i = 0; i < grid->GetTileCount(); ++i) grid->SetTile(i, 1);
  uint64_t expansions = 0;
  uint32_t target = static_cast<uint32_t>(size * size - 1);
  for (auto _ : state) {
    finder->Init(0, target);
    int32_t steps = 0;
    while (finder->FindPath(1)) ++steps;
    expansions += static_cast<uint64_t>(steps) + 1;
  }
  state.counters["path"] = finder->GetPathSize();
  CountSearch(state, expansions);
}

// The grid finder's search on a rectangle of unit cells, eight steps a cell,
// written plainly: a visited byte and a parent a cell, one binary heap of
// (score, push order), newest first on a tie. A state's score is its step's
// cost and its Manhattan distance to the target, as the finder's. The finder
// breaks ties in the order its definition's lists keep, so the two may expand
// different states: the summary compares them only where they expand as many
// and find paths as long.
class GreedyGridSearch {
 public:
  GreedyGridSearch(const std::vector<uint32_t>& tiles, int size)
      : mTiles(tiles), mSize(size), mVisited(tiles.size()), mParents(tiles.size()) {}

  // Answers the path's length in cells, start and target included; 0 when there is none.
  size_t Find(uint32_t start, uint32_t target) {
    std::fill(mVisited.begin(), mVisited.end(), 0);
    mOpen.clear();
    mExpansions = 0;
    mPushes = 0;
    Push(start, start, 0.0f);
    while (!mOpen.empty()) {
      std::pop_heap(mOpen.begin(), mOpen.end(), Later);
      uint32_t node = mOpen.back().mNode;
      mOpen.pop_back();
      ++mExpansions;
      if (node == target) return PathLength(start, target);
      PushNeighbours(node, target);
    }
    return 0;
  }

  uint32_t GetExpansions() const { return mExpansions; }

 private:
  struct Open {
    float mScore;
    uint32_t mOrder;
    uint32_t mNode;
  };

  static bool Later(const Open& a, const Open& b) {
    return a.mScore != b.mScore ? a.mScore > b.mScore : a.mOrder < b.mOrder;
  }

  void Push(uint32_t node, uint32_t parent, float score) {
    mVisited[node] = 1;
    mParents[node] = parent;
    mOpen.push_back({score, mPushes++, node});
    std::push_heap(mOpen.begin(), mOpen.end(), Later);
  }

  void PushNeighbours(uint32_t node, uint32_t target) {
    static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    static const float kDiagonal = std::sqrt(2.0f);
    int x = static_cast<int>(node % mSize), y = static_cast<int>(node / mSize);
    int tx = static_cast<int>(target % mSize), ty = static_cast<int>(target / mSize);
    for (int i = 0; i < 8; ++i) {
      int nx = x + kSteps[i][0], ny = y + kSteps[i][1];
      if (nx < 0 || ny < 0 || nx >= mSize || ny >= mSize) continue;
      uint32_t next = static_cast<uint32_t>(nx + ny * mSize);
      if (mTiles[next] == 0 || mVisited[next]) continue;
      float distance = static_cast<float>(std::abs(tx - nx) + std::abs(ty - ny));
      Push(next, node, distance + (i < 4 ? 1.0f : kDiagonal));
    }
  }

  size_t PathLength(uint32_t start, uint32_t target) const {
    size_t length = 1;
    for (uint32_t node = target; node != start; node = mParents[node]) ++length;
    return length;
  }

  const std::vector<uint32_t>& mTiles;
  int mSize;
  std::vector<uint8_t> mVisited;
  std::vector<uint32_t> mParents;
  std::vector<Open> mOpen;
  uint32_t mExpansions = 0;
  uint32_t mPushes = 0;
};

void BM_PathBareSearch(benchmark::State& state) {
  int size = static_cast<int>(state.range(0));
  std::vector<uint32_t> tiles = OpenTiles(size);
  GreedyGridSearch search(tiles, size);
  uint64_t expansions = 0;
  size_t path = 0;
  for (auto _ : state) {
    path = search.Find(0, static_cast<uint32_t>(size * size - 1));
    expansions += search.GetExpansions();
  }
  state.counters["path"] = static_cast<double>(path);
  CountSearch(state, expansions);
}

BENCHMARK(BM_TileMapWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTileWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathCornerToCorner)->RangeMultiplier(2)->Range(32, 512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathBareSearch)->RangeMultiplier(2)->Range(32, 512)->Unit(benchmark::kMicrosecond);

// Keeps the figures of each run for the summary.
class TileReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      Figures& figures = mFigures[run.benchmark_name()];
      figures.mMicros = run.GetAdjustedCPUTime();
      for (const auto& [name, counter] : run.counters) figures.mCounters[name] = counter.value;
    }
  }

  void PrintSummary() const {
    const Figures* map = Find("BM_TileMapWindow");
    const Figures* bare = Find("BM_BareTileWindow");
    if (map && bare) {
      std::printf("tile map window: %.0f vertices per frame, %.1f million vertices per second; bare loop writing "
                  "the same vertices %.1f million; time map / bare %.2f\n",
                  map->mCounters.at("vertices_per_frame"), map->mCounters.at("vertices_per_second") / 1e6,
                  bare->mCounters.at("vertices_per_second") / 1e6, map->mMicros / bare->mMicros);
    }
    for (int size = 32; size <= 512; size *= 2) {
      const Figures* ours = Find("BM_PathCornerToCorner/" + std::to_string(size));
      const Figures* bare = Find("BM_PathBareSearch/" + std::to_string(size));
      if (!ours || !bare) continue;
      std::printf("path %3d x %-3d: finder %5.0f expansions, path %4.0f, %8.1f us; bare heap search %5.0f expansions, "
                  "path %4.0f, %8.1f us; ",
                  size, size, ours->mCounters.at("expansions"), ours->mCounters.at("path"), ours->mMicros,
                  bare->mCounters.at("expansions"), bare->mCounters.at("path"), bare->mMicros);
      bool sameWork = ours->mCounters.at("expansions") == bare->mCounters.at("expansions") &&
                      ours->mCounters.at("path") == bare->mCounters.at("path");
      if (sameWork) {
        std::printf("finder / bare %.2f\n", ours->mMicros / bare->mMicros);
      } else {
        std::printf("no ratio: the searches expand different states\n");
      }
    }
  }

 private:
  struct Figures {
    double mMicros = 0.0;
    std::map<std::string, double> mCounters;
  };

  const Figures* Find(const std::string& name) const {
    auto it = mFigures.find(name);
    return it == mFigures.end() ? nullptr : &it->second;
  }

  std::map<std::string, Figures> mFigures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OpenBenchGlobals(kCountedGL);
  TileReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
