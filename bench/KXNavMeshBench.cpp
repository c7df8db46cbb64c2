// Navigation mesh: paths along a zigzag corridor of 1,000 vertices, where the
// straight line leaves the mesh at every bend. Beside it, the part of the
// search that tests which vertices the start and the goal see (one segment
// test from each to every vertex, as the search makes them), to show where a
// query's time goes; no other program answers the same query here, so no
// speed ratio is printed.
#include "KXNavMesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kColumns = 500;

// Bottom chain b_i = (10 i, 20 (i % 2)), top chain t_i = b_i + (0, 8).
const std::vector<USVec2D>& CorridorVertices() {
  static const std::vector<USVec2D> vertices = [] {
    std::vector<USVec2D> chains(2 * kColumns);
    for (uint32_t i = 0; i < kColumns; ++i) {
      float y = 20.0f * (i % 2);
      chains[i] = USVec2D{10.0f * i, y};
      chains[kColumns + i] = USVec2D{10.0f * i, y + 8.0f};
    }
    return chains;
  }();
  return vertices;
}

// Each vertex is linked to its chain neighbours and to the other chain's i - 1, i, i + 1.
KXNavMesh& Corridor() {
  static KXNavMesh mesh;
  static bool built = false;
  if (built) return mesh;
  built = true;
  const std::vector<USVec2D>& vertices = CorridorVertices();
  uint32_t count = static_cast<uint32_t>(vertices.size());
  std::vector<uint32_t> contour;
  for (uint32_t i = 0; i < kColumns; ++i) contour.push_back(i);
  for (uint32_t i = kColumns; i-- > 0;) contour.push_back(kColumns + i);
  std::vector<uint32_t> triangles;
  for (uint32_t i = 0; i + 1 < kColumns; ++i) {
    uint32_t b0 = i, b1 = i + 1, t0 = kColumns + i, t1 = kColumns + i + 1;
    triangles.insert(triangles.end(), {b0, b1, t1, b0, t1, t0});
  }
  std::vector<bool> links(static_cast<size_t>(count) * (count - 1) / 2);
  auto link = [&](uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    size_t row = static_cast<size_t>(a) * (2 * count - a - 1) / 2;
    links[row + (b - a - 1)] = true;
  };
  for (uint32_t i = 0; i < kColumns; ++i) {
    if (i + 1 < kColumns) {
      link(i, i + 1);
      link(kColumns + i, kColumns + i + 1);
      link(i, kColumns + i + 1);
      link(i + 1, kColumns + i);
    }
    link(i, kColumns + i);
  }
  std::string error;
  if (!mesh.SetData(vertices, {contour}, triangles, links, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  return mesh;
}

// From the corridor's middle, 100 columns along.
void BM_FindPath(benchmark::State& state) {
  KXNavMesh& mesh = Corridor();
  std::vector<USVec2D> points;
  for (auto _ : state) {
    bool found = mesh.FindPath(USVec2D{2005.0f, 4.0f}, USVec2D{3005.0f, 4.0f}, points);
    benchmark::DoNotOptimize(found);
  }
  state.counters["points"] = static_cast<double>(points.size());
}

void BM_VisibilityTests(benchmark::State& state) {
  KXNavMesh& mesh = Corridor();
  const std::vector<USVec2D>& vertices = CorridorVertices();
  for (auto _ : state) {
    uint32_t seen = 0;
    for (const USVec2D& from : {USVec2D{2005.0f, 4.0f}, USVec2D{3005.0f, 4.0f}}) {
      for (uint32_t i = 0; i < vertices.size(); ++i)
        seen += mesh.IsSegmentInside(from, vertices[i], static_cast<uint16_t>(i));
    }
    benchmark::DoNotOptimize(seen);
  }
  state.counters["segment_tests"] = static_cast<double>(2 * vertices.size());
}

BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibilityTests)->Unit(benchmark::kMillisecond);

class NavMeshReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.benchmark_name() == "BM_FindPath") mPath = seconds;
      if (run.benchmark_name() == "BM_VisibilityTests") mVisibility = seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (mPath > 0.0) std::printf("findPath on 1,000 vertices: %.1f queries per second\n", 1.0 / mPath);
    if (mPath > 0.0 && mVisibility > 0.0)
      std::printf("of a findPath's %.1f us, its 2,000 visibility segment tests take %.1f us (%.0f %%)\n", mPath * 1e6,
                  mVisibility * 1e6, std::min(100.0, 100.0 * mVisibility / mPath));
  }

 private:
  double mPath = 0.0;
  double mVisibility = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  NavMeshReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
