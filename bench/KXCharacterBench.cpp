// Animated characters. The controllers' step of 50 characters (80 joints, four
// layers of clips over the rest pose) on thread pools of 1, 2 and 8 workers,
// beside the same joint matrices made by bare matrix calls on one thread; and
// the before-render work of 100 dynamic meshes of 40 subsets each (bounds,
// culling, sorting and index lists on a pool), their draw calls on a GL table
// that only counts, and the index uploads per frame of a scene that stands still.
#include "AKU.h"
#include "BenchGL.h"
#include "KXAnimController.h"
#include "KXDynamicMesh.h"
#include "KXStartup.h"
#include "KXVyl.h"
#include "RIRAGLCalls.h"
#include "RIRALuaRuntime.h"
#include "USAffine3D.h"
#include "USThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 50;
constexpr int kJoints = 80;
constexpr int kLayers = 4;
constexpr int kMeshes = 100;
constexpr int kSubsets = 40;

uint64_t sDrawCalls = 0;
uint64_t sIndexUploads = 0;

// Built once at static initialization from the silent table. As a global it outlives every use of
// the pointer that main passes to RIRAGLCalls::Use.
const RIRAGLCalls kCounted = [] {
  RIRAGLCalls calls = SilentGLCalls();
  calls.DrawElements = [](GLenum, GLsizei, GLenum, const void*) { ++sDrawCalls; };
  // Buffers get names, so that vertex and index buffers count as made.
  calls.GenBuffers = [](GLsizei n, GLuint* names) {
    // Names start at 1 and never repeat across calls, so no buffer gets name 0.
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
  };
  calls.BufferData = [](GLenum target, GLsizeiptr, const void*, GLenum) {
    // Only index-buffer uploads are counted; vertex data goes through uncounted.
    if (target == GL_ELEMENT_ARRAY_BUFFER) ++sIndexUploads;
  };
  return calls;
}();

// Writes the description to out.json and runs the game-data writer, which makes out from it in the
// current folder. A failed run aborts, so no benchmark loads a missing file.
void Generate(const std::string& kind, const std::string& out, const std::string& description) {
  std::ofstream(out + ".json") << description;
  std::string command = std::string("python3 ") + RIRA_SOURCE_DIR + "/game/tests/gamedata_writer.py " + kind + " " +
                        out + ".json " + out;
  if (std::system(command.c_str()) != 0) std::abort();
}

// A chain of 80 joints, and a mesh of 40 subsets skinned to 16 of them.
std::string RigDescription() {
  std::string joints;
  for (int j = 0; j < kJoints; ++j) {
    // From j = 1 on, each joint names j - 1 as its parent, making a chain. For example, j = 2
    // gives {"name": "j2", ..., "parent": 1}.
    joints += std::string(j ? ", " : "") + "{\"name\": \"j" + std::to_string(j) + "\", \"loc\": [0.01, 0.002, 0]" +
              (j ? ", \"parent\": " + std::to_string(j - 1) : "") + "}";
  }
  std::string skin;
  // Joints 0, 5, 10 and so on up to 75.
  for (int j = 0; j < 16; ++j) skin += std::string(j ? ", " : "") + std::to_string(j * 5);
  std::string subsets;
  for (int s = 0; s < kSubsets; ++s) {
    // std::to_string of a double gives six decimals, so s = 6 writes "sort": 0.060000.
    subsets += std::string(s ? ", " : "") + "{\"name\": \"s" + std::to_string(s) + "\", \"dominant\": " +
               std::to_string(s % 16) + ", \"max\": [0.01, 0.01, 0.001], \"sort\": " + std::to_string(s % 7 * 0.01) +
               ", \"indices\": [0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4]}";
  }
  return "{\"joints\": [" + joints + "], \"meshes\": [{\"flags\": 2, \"skin\": [" + skin +
         "], \"attrs\": [[3, 3], [2, 2], [4, 4]], \"vertex_count\": 8, \"subsets\": [" + subsets + "]}]}";
}

// Every joint's location and rotation keyed 30 times over a second.
std::string ClipDescription(int layer) {
  std::string keys;
  for (int k = 0; k < 30; ++k) {
    // The values cycle through five steps, shifted by the layer, so the four clips differ. For
    // example, layer 1 at k = 0 writes [0, 0.010000].
    keys += std::string(k ? ", " : "") + "[" + std::to_string(k * 2259) + ", " + std::to_string((k + layer) % 5 * 0.01) + "]";
  }
  std::string curves;
  // Six curves, for attributes 3 to 8, each with the same 30 keys.
  for (int attr = 3; attr < 9; ++attr) {
    curves += std::string(attr > 3 ? ", " : "") + "{\"attr\": " + std::to_string(attr) + ", \"keys\": [" + keys + "]}";
  }
  std::string joints;
  for (int j = 0; j < kJoints; ++j) {
    joints += std::string(j ? ", " : "") + "{\"joint\": " + std::to_string(j) + ", \"curves\": [" + curves + "]}";
  }
  return "{\"duration\": 1.0, \"joints\": [" + joints + "]}";
}

void Lua(const std::string& code) {
  lua_State* L = RIRALuaRuntime::Get()->GetMainState();
  if (luaL_dostring(L, code.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
}

// Needs bench.rig and clip1.anm to clip4.anm in the current folder. rig and characters stay as Lua
// globals that BuildMeshes uses later.
void BuildCharacters() {
  Lua("rig = KXRigData.new() rig:load('bench.rig') clips = {} "
      "for i = 1, " + std::to_string(kLayers) + " do clips[i] = KXAnimData.new() clips[i]:load('clip' .. i .. '.anm') end "
      "characters = {} "
      "for i = 1, " + std::to_string(kCharacters) + " do "
      "  local c = KXAnimController.new() c:initJointHierarchy(rig) c:reserveLayers(5) c:initRestPose(0) "
      "  for l = 1, #clips do "
      "    c:addLayerAndTracks({{'layer' .. l, clips[l], RIRATimer.LOOP, 0, 100 + l, false, true, false}}) "
      "  end "
      "  c:setAnimationFrameRate(30) c:start() characters[i] = c "
      "end");
}

void ControllerStep(benchmark::State& state) {
  KXVyl* vyl = KXVyl::Get();
  // The worker count comes from the Arg. The run is timed on the wall clock (UseRealTime) because
  // the workers do the work off the benchmark thread.
  USThreadPool pool(static_cast<uint32_t>(state.range(0)), "Bench Pool", false);
  // Must run before BuildMeshes, which stops the 50 characters' controllers.
  for (auto _ : state) vyl->StepControllers(pool, 1.0f / 60.0f);
}

// The joint matrices alone: each joint's local matrix and its product with its parent's and the root's.
void BM_BareJointMatrices(benchmark::State& state) {
  std::vector<USAffine3D> local(kJoints), model(kJoints), world(kJoints);
  USAffine3D root;
  root.Ident();
  // t keeps growing across iterations, so each step builds new matrices.
  float t = 0.0f;
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    for (int c = 0; c < kCharacters; ++c) {
      for (int j = 0; j < kJoints; ++j) {
        local[j].ScaleRotateTranslate(1, 1, 1, t, 0.5f * t, 0.25f * t, 0.01f, 0.002f, 0.0f);
        if (j) {
          // Each joint's model matrix combines its local matrix with its parent's model matrix, as
          // in the rig's chain. The root here is the identity.
          model[j].Multiply(local[j], model[j - 1]);
        } else {
          model[j] = local[j];
        }
        world[j].Multiply(model[j], root);
      }
      benchmark::DoNotOptimize(world.data());
    }
  }
}

// 100 meshes, each with its own controller standing still, in one partition in view; subsets take three textures in turn.
void BuildMeshes() {
  Lua("for _, c in ipairs(characters) do c:stop() end "
      "partition = RIRAPartition.new() textures = {RIRATexture.new(), RIRATexture.new(), RIRATexture.new()} "
      "meshes = {} "
      "for i = 1, " + std::to_string(kMeshes) + " do "
      "  local c = KXAnimController.new() c:initJointHierarchy(rig) "
      "  local root = RIRATransform.new() root:setLoc((i % 10) * 0.15 - 0.8, math.floor(i / 10) * 0.15 - 0.8, 0) "
      "  root:forceUpdate() c:setRootTransform(root) "
      "  local m = KXDynamicMesh.new() m:setAnimController(c) m:setRigData(rig) partition:insertProp(m) "
      "  local looks = {} for s = 1, " + std::to_string(kSubsets) + " do looks[s] = {textures[s % 3 + 1]} end "
      "  m:setSubsetAppearance(looks) "
      "  meshes[i] = {m, c, root} "
      "end");
}

// Takes element 1 of each meshes[i] entry, which is the mesh. Each pass pushes the entry and the
// mesh and pops both, and the final pop removes the table, leaving the Lua stack as it was.
std::vector<KXDynamicMesh*> Meshes() {
  std::vector<KXDynamicMesh*> meshes;
  lua_State* L = RIRALuaRuntime::Get()->GetMainState();
  lua_getglobal(L, "meshes");
  for (int i = 1; i <= kMeshes; ++i) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 1);
    meshes.push_back(RIRALuaState(L).GetLuaObject<KXDynamicMesh>(-1, false));
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return meshes;
}

void BM_BeforeRender(benchmark::State& state) {
  KXVyl* vyl = KXVyl::Get();
  USThreadPool pool(4, "Bench Pool", false);
  for (auto _ : state) {
    vyl->PrepareMeshes(pool);
    // Waiting inside the iteration puts all the pool's jobs into the timed work.
    vyl->WaitForMeshJobs();
  }
}

// Before-render work, then every mesh's draw; counts per frame after the first.
void BM_RenderFrame(benchmark::State& state) {
  KXVyl* vyl = KXVyl::Get();
  USThreadPool pool(4, "Bench Pool", false);
  std::vector<KXDynamicMesh*> meshes = Meshes();
  auto frame = [&] {
    vyl->PrepareMeshes(pool);
    for (KXDynamicMesh* mesh : meshes) mesh->Draw(-1);
  };
  // One frame before the reset keeps the first frame's buffer creation and uploads out of the
  // per-frame counts.
  frame();
  sDrawCalls = sIndexUploads = 0;
  for (auto _ : state) frame();
  double frames = static_cast<double>(state.iterations());
  state.counters["draw_calls_per_frame"] = static_cast<double>(sDrawCalls) / frames;
  state.counters["index_uploads_per_frame"] = static_cast<double>(sIndexUploads) / frames;
}

// What each mesh's preparation must do at least: 40 boxes moved, sorted by depth, indices gathered.
void BM_BareSortAndGather(benchmark::State& state) {
  struct Item {
    float mKey;
    const uint16_t* mIndices;
  };
  const uint16_t indices[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
  USAffine3D move;
  move.ScaleRotateTranslate(1, 1, 1, 0.1f, 0.2f, 0.3f, 1, 2, 3);
  std::vector<Item> items(kSubsets);
  std::vector<uint16_t> gathered(kSubsets * 12);
  for (auto _ : state) {
    for (int m = 0; m < kMeshes; ++m) {
      for (int s = 0; s < kSubsets; ++s) {
        // The depth of the box's top steps like the rig's sort values: 0.001 times s % 7.
        USVec3D low{0, 0, 0}, high{0.01f, 0.01f, 0.001f * static_cast<float>(s % 7)};
        move.Transform(low);
        move.Transform(high);
        items[s] = {std::max(low.mZ, high.mZ), indices};
      }
      // A stable sort keeps subsets with equal depth in their original order.
      std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.mKey < b.mKey; });
      for (int s = 0; s < kSubsets; ++s) std::copy(items[s].mIndices, items[s].mIndices + 12, &gathered[s * 12]);
      benchmark::DoNotOptimize(gathered.data());
    }
  }
}

BENCHMARK(ControllerStep)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareJointMatrices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeforeRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSortAndGather)->Unit(benchmark::kMillisecond);

// Keys times by full benchmark name, which includes the argument and the real-time suffix, such as
// "ControllerStep/2/real_time". Counters are keyed by name alone, so the last run that reports one
// wins.
class CharacterReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      mMillis[run.benchmark_name()] = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) mCounters[name] = counter.value;
    }
  }

  void PrintSummary() const {
    const double bare = Get("BM_BareJointMatrices");
    for (const char* workers : {"1", "2", "8"}) {
      double step = Get(std::string("ControllerStep/") + workers + "/real_time");
      // Prints 0 as the ratio when the bare run is missing.
      std::printf("50 controllers x 80 joints x 4 layers, %s worker(s): %.3f ms per step, %.2f x the bare matrices\n",
                  workers, step, bare > 0 ? step / bare : 0.0);
    }
    double before = Get("BM_BeforeRender/real_time");
    double sortBare = Get("BM_BareSortAndGather");
    std::printf("100 meshes x 40 subsets: before-render %.3f ms, %.2f x the bare sort and gather\n", before,
                sortBare > 0 ? before / sortBare : 0.0);
    std::printf("draw calls per frame: %.0f; index uploads per frame after the first: %.2f\n",
                Counter("draw_calls_per_frame"), Counter("index_uploads_per_frame"));
  }

 private:
  double Get(const std::string& name) const { return mMillis.count(name) ? mMillis.at(name) : 0.0; }
  double Counter(const std::string& name) const { return mCounters.count(name) ? mCounters.at(name) : 0.0; }

  std::map<std::string, double> mMillis;
  std::map<std::string, double> mCounters;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Made the working folder so that Generate's files and the Lua loads can use bare relative
  // names.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "rira_character_bench";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  Generate("rig", "bench.rig", RigDescription());
  for (int layer = 1; layer <= kLayers; ++layer) {
    Generate("anm", "clip" + std::to_string(layer) + ".anm", ClipDescription(layer));
  }
  // Made current before the context and startup, so every GL call the engine makes goes through
  // the counting table.
  RIRAGLCalls::Use(&kCounted);
  CreateContext();
  const char* arguments[] = {"bench"};
  KXStartup(1, arguments);
  StartBenchDevice();
  BuildCharacters();
  CharacterReporter reporter;
  // The first pass runs only the controller and bare joint benchmarks, while the characters'
  // controllers are still running; the mesh benchmarks need BuildMeshes first.
  benchmark::RunSpecifiedBenchmarks(&reporter, "^(ControllerStep|BM_BareJoint)");
  BuildMeshes();
  benchmark::RunSpecifiedBenchmarks(&reporter, "^BM_(BeforeRender|RenderFrame|BareSort)");
  reporter.PrintSummary();
  benchmark::Shutdown();
  // Leaves the folder before removing it along with all the generated files.
  std::filesystem::current_path(folder.parent_path());
  std::filesystem::remove_all(folder);
  return 0;
}
