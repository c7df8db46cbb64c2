#include "USNoise.h"

#include <array>
#include <cmath>

#include "USFloat.h"

namespace {

// The index wraps at one below the table size, so the right-hand neighbour stays inside.
constexpr int WRAP = USNoise::TABLE_SIZE - 1;

std::array<float, USNoise::TABLE_SIZE> FillTable() {
  std::array<float, USNoise::TABLE_SIZE> table;
  for (float& entry : table) entry = static_cast<float>(USFloat::RandRaw() % 100001) * 0.00001f;
  return table;
}

// Taken as a remainder of the truncated value rather than of an integer cast, so that
// negative, huge and non-finite products still land inside the table.
int WrappedIndex(float truncated) {
  double k = std::fmod(static_cast<double>(truncated), static_cast<double>(WRAP));
  if (std::isnan(k)) return 0;
  if (k < 0.0) k += WRAP;
  return static_cast<int>(k);
}

// Fills the table at start-up, before any script can seed the generator.
[[maybe_unused]] const float* const sTableAtStartUp = USNoise::Table();

}  // namespace

namespace USNoise {

const float* Table() {
  static const std::array<float, TABLE_SIZE> table = FillTable();
  return table.data();
}

float Sample(const float* table, float a, float b) {
  float x = a * b;
  float truncated = std::trunc(x);
  float f = x - truncated;
  float s = USFloat::SmoothStep(f);
  int k = WrappedIndex(truncated);
  return (1.0f - s) * table[k] + s * table[k + 1];
}

float Value1D(float a, float b) { return Sample(Table(), a, b); }

}  // namespace USNoise
