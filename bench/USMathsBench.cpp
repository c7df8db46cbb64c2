// Hot paths of the maths library that later subsystems run per prop and per
// particle, each next to a plain straightforward loop doing the same job:
// affine multiply and inverse, frustum culling of boxes, and colour conversion
// of a 1024x1024 image between pixel formats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "USAffine3D.h"
#include "USBox.h"
#include "USColor.h"
#include "USFloat.h"
#include "USFrustum.h"
#include "USMatrix4x4.h"

namespace {

// Matrices per timed pass; each is paired with the next, wrapping around.
constexpr int kMatrices = 1024;
// Boxes tested against the frustum per pass.
constexpr int kBoxes = 4096;
constexpr uint32_t kImagePixels = 1024 * 1024;

// Maps Rand()'s value r to low + (high - low) * r, so r from 0 to 1 gives low to high.
float RandomIn(float low, float high) { return low + (high - low) * USFloat::Rand(); }

std::vector<USAffine3D> RandomAffines() {
  // A fixed seed gives the engine and plain runs identical matrices.
  USFloat::SeedRand(99);
  std::vector<USAffine3D> affines(kMatrices);
  for (USAffine3D& m : affines) {
    // Three values each from 0.5 to 2, from -3 to 3 and from -9 to 9, in the order
    // ScaleRotateTranslate takes its arguments.
    m.ScaleRotateTranslate(RandomIn(0.5f, 2), RandomIn(0.5f, 2), RandomIn(0.5f, 2), RandomIn(-3, 3),
                           RandomIn(-3, 3), RandomIn(-3, 3), RandomIn(-9, 9), RandomIn(-9, 9),
                           RandomIn(-9, 9));
  }
  return affines;
}

// The 3x4 product written as the textbook triple loop over a homogeneous matrix.
void PlainMultiply(const USAffine3D& a, const USAffine3D& b, USAffine3D& out) {
  // m is read column by column, element m[col * 3 + row], with the translation in m[9] to m[11].
  // The result is b times a, so a is applied first.
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 3; ++row) {
      // The translation column starts from b's translation, because a's implied bottom row is (0,
      // 0, 0, 1).
      float sum = col == 3 ? b.m[9 + row] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += b.m[k * 3 + row] * a.m[col * 3 + k];
      out.m[col * 3 + row] = sum;
    }
  }
}

// Gauss-Jordan elimination with partial pivoting on the 3x4 system [A | t].
bool PlainInverse(const USAffine3D& source, USAffine3D& out) {
  // The augmented rows: columns 0 to 2 hold A, 3 to 5 the identity and 6 the translation t.
  float a[3][7];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      a[row][col] = source.m[col * 3 + row];
      a[row][col + 3] = row == col ? 1.0f : 0.0f;
    }
    a[row][6] = source.m[9 + row];
  }
  for (int col = 0; col < 3; ++col) {
    // Partial pivoting uses the row with the largest magnitude in this column; an exactly zero
    // pivot means a singular matrix, and false is returned before out is touched.
    int pivot = col;
    for (int row = col + 1; row < 3; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    if (a[pivot][col] == 0.0f) return false;
    for (int c = 0; c < 7; ++c) std::swap(a[col][c], a[pivot][c]);
    float k = 1.0f / a[col][col];
    for (int c = 0; c < 7; ++c) a[col][c] *= k;
    // Eliminating the column in every other row, not just those below, leaves the identity on the
    // left, A inverse in the middle and A inverse times t in column 6.
    for (int row = 0; row < 3; ++row) {
      if (row == col) continue;
      float f = a[row][col];
      for (int c = 0; c < 7; ++c) a[row][c] -= f * a[col][c];
    }
  }
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out.m[col * 3 + row] = a[row][col + 3];
    // The inverse translation is minus A inverse times t; for identity A and t = (1, 2, 3) it
    // comes out as (-1, -2, -3).
    out.m[9 + row] = -a[row][6];
  }
  return true;
}

void BM_AffineMultiply_Engine(benchmark::State& state) {
  const std::vector<USAffine3D> affines = RandomAffines();
  std::vector<USAffine3D> out(kMatrices);
  for (auto _ : state) {
    for (int i = 0; i < kMatrices; ++i) out[i].Multiply(affines[i], affines[(i + 1) % kMatrices]);
    // DoNotOptimize and ClobberMemory keep the stores to out from being dropped as dead.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

void BM_AffineMultiply_PlainLoop(benchmark::State& state) {
  const std::vector<USAffine3D> affines = RandomAffines();
  std::vector<USAffine3D> out(kMatrices);
  for (auto _ : state) {
    for (int i = 0; i < kMatrices; ++i) PlainMultiply(affines[i], affines[(i + 1) % kMatrices], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

void BM_AffineInverse_Engine(benchmark::State& state) {
  const std::vector<USAffine3D> affines = RandomAffines();
  std::vector<USAffine3D> out(kMatrices);
  for (auto _ : state) {
    for (int i = 0; i < kMatrices; ++i) out[i].Inverse(affines[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

void BM_AffineInverse_PlainLoop(benchmark::State& state) {
  const std::vector<USAffine3D> affines = RandomAffines();
  std::vector<USAffine3D> out(kMatrices);
  for (auto _ : state) {
    for (int i = 0; i < kMatrices; ++i) PlainInverse(affines[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

// Inverse of a 60-degree perspective looking down -z, near 1, far 200.
USFrustum ViewFrustum() {
  const float n = 1.0f, f = 200.0f, aspect = 16.0f / 9.0f;
  // 0.5235988 rad is half of the 60-degree field, so b is about 1.732; the entries are then about
  // 1.026, 0.577, -0.4975, -1 and 0.5025.
  const float b = 1.0f / std::tan(0.5235988f);
  USMatrix4x4 inverse{};
  inverse.m[0] = aspect / b;
  inverse.m[5] = 1.0f / b;
  inverse.m[11] = (n - f) / (2.0f * f * n);
  inverse.m[14] = -1.0f;
  inverse.m[15] = (f + n) / (2.0f * f * n);
  USFrustum frustum;
  // The frustum's planes are built from the inverse matrix.
  frustum.Init(inverse);
  return frustum;
}

std::vector<USBox> ScatteredBoxes() {
  // Seed 7 gives both cull versions the same boxes; z from -220 to 20 spans space behind the near
  // plane and past the far one.
  USFloat::SeedRand(7);
  std::vector<USBox> boxes(kBoxes);
  for (USBox& box : boxes) {
    float size = RandomIn(1, 5);
    box.mMin.Init(RandomIn(-150, 150), RandomIn(-150, 150), RandomIn(-220, 20));
    box.mMax = box.mMin;
    // Cubes with sides from 1 to 5, so mMin stays at or below mMax on every axis.
    box.mMax.Add(USVec3D{size, size, size});
  }
  return boxes;
}

// A box is out when all eight corners lie in front of one plane.
bool PlainCull(const USFrustum& frustum, const USBox& box) {
  // A corner is outside when n · p + d > 0. The corner loop stops at the first corner inside, so a
  // box crossing every plane is kept.
  for (const USPlane3D& plane : frustum.mPlanes) {
    bool allOutside = true;
    for (int corner = 0; corner < 8 && allOutside; ++corner) {
      // Bits 0, 1 and 2 of the corner index pick max or min x, y and z.
      const float x = (corner & 1) ? box.mMax.mX : box.mMin.mX;
      const float y = (corner & 2) ? box.mMax.mY : box.mMin.mY;
      const float z = (corner & 4) ? box.mMax.mZ : box.mMin.mZ;
      allOutside = plane.mNorm.mX * x + plane.mNorm.mY * y + plane.mNorm.mZ * z + plane.mDist > 0.0f;
    }
    if (allOutside) return true;
  }
  return false;
}

// A function-pointer template argument lets the call be inlined, and both versions share one loop.
template <bool (*Cull)(const USFrustum&, const USBox&)>
void RunCull(benchmark::State& state) {
  const USFrustum frustum = ViewFrustum();
  const std::vector<USBox> boxes = ScatteredBoxes();
  int culled = 0;
  for (auto _ : state) {
    culled = 0;
    for (const USBox& box : boxes) culled += Cull(frustum, box);
    benchmark::DoNotOptimize(culled);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
  // The last pass's cull count, so the two versions can be checked for the same answer.
  state.counters["culled"] = culled;
}

bool EngineCull(const USFrustum& frustum, const USBox& box) { return frustum.Cull(box); }

void BM_FrustumCullBoxes_Engine(benchmark::State& state) { RunCull<&EngineCull>(state); }
void BM_FrustumCullBoxes_PlainLoop(benchmark::State& state) { RunCull<&PlainCull>(state); }

// Indexed by the format value in FinishColorRun, so every format used must be a value from 0 to 5
// in this order.
const char* const kFormatNames[] = {"A_8", "RGB_888", "RGB_565", "RGBA_5551", "RGBA_4444", "RGBA_8888"};

struct Image {
  std::vector<uint8_t> mSource;
  std::vector<uint8_t> mDest;
};

Image MakeImage(uint32_t srcFormat, uint32_t dstFormat) {
  // Buffer sizes are pixel count times GetSize for each format.
  Image image{std::vector<uint8_t>(kImagePixels * USColor::GetSize(srcFormat)),
              std::vector<uint8_t>(kImagePixels * USColor::GetSize(dstFormat))};
  for (size_t i = 0; i < image.mSource.size(); ++i)
    image.mSource[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return image;
}

void FinishColorRun(benchmark::State& state, uint32_t srcFormat, uint32_t dstFormat) {
  state.SetItemsProcessed(state.iterations() * kImagePixels);
  // Bytes count both the source read and the destination written per pixel.
  state.SetBytesProcessed(state.iterations() * kImagePixels *
                          (USColor::GetSize(srcFormat) + USColor::GetSize(dstFormat)));
  state.SetLabel(std::string(kFormatNames[srcFormat]) + " -> " + kFormatNames[dstFormat]);
}

void BM_ColorConvert1024_Engine(benchmark::State& state) {
  const uint32_t src = static_cast<uint32_t>(state.range(0));
  const uint32_t dst = static_cast<uint32_t>(state.range(1));
  Image image = MakeImage(src, dst);
  for (auto _ : state) {
    // One call converts the whole image; ClobberMemory keeps the writes.
    USColor::Convert(image.mDest.data(), dst, image.mSource.data(), src, kImagePixels);
    benchmark::ClobberMemory();
  }
  FinishColorRun(state, src, dst);
}

// One pixel at a time: read a value, widen it, narrow it, write it.
void BM_ColorConvert1024_PlainLoop(benchmark::State& state) {
  const uint32_t src = static_cast<uint32_t>(state.range(0));
  const uint32_t dst = static_cast<uint32_t>(state.range(1));
  Image image = MakeImage(src, dst);
  const uint32_t srcSize = USColor::GetSize(src);
  const uint32_t dstSize = USColor::GetSize(dst);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kImagePixels; ++i) {
      // Each pixel sits at its index times the format's byte size.
      uint32_t color = USColor::ReadRGBA(&image.mSource[i * srcSize], src);
      USColor::WriteRGBA(&image.mDest[i * dstSize], color, dst);
    }
    benchmark::ClobberMemory();
  }
  FinishColorRun(state, src, dst);
}

void ColorFormatPairs(benchmark::internal::Benchmark* bench) {
  // The first argument becomes range(0), the source format, and the second range(1), the
  // destination.
  bench->Args({USColor::RGBA_8888, USColor::RGB_565});
  bench->Args({USColor::RGBA_8888, USColor::RGBA_4444});
  bench->Args({USColor::RGBA_8888, USColor::RGB_888});
  bench->Args({USColor::RGB_565, USColor::RGBA_8888});
  bench->Args({USColor::RGB_888, USColor::RGBA_5551});
  bench->Args({USColor::RGBA_4444, USColor::RGBA_8888});
}

}  // namespace

BENCHMARK(BM_AffineMultiply_Engine);
BENCHMARK(BM_AffineMultiply_PlainLoop);
BENCHMARK(BM_AffineInverse_Engine);
BENCHMARK(BM_AffineInverse_PlainLoop);
BENCHMARK(BM_FrustumCullBoxes_Engine);
BENCHMARK(BM_FrustumCullBoxes_PlainLoop);
BENCHMARK(BM_ColorConvert1024_Engine)->Apply(ColorFormatPairs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorConvert1024_PlainLoop)->Apply(ColorFormatPairs)->Unit(benchmark::kMicrosecond);

// BENCHMARK_MAIN supplies main with the default console reporter.
BENCHMARK_MAIN();
