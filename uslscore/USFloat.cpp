/*
 * Supplies float maths helpers and a 15-bit pseudo-random generator over a process-wide atomic
 * state. Every random function draws from RandRaw, which advances the state by one
 * compare-and-swap per number; the other helpers compute in double and round to float.
 */
#include "USFloat.h"

#include <atomic>
#include <cmath>

namespace {

// Constant-initialised, so start-up code in other files may draw numbers before main.
std::atomic<uint32_t> sRandState{1};

uint32_t NextRandState(uint32_t state) { return state * 1103515245u + 12345u; }

}  // namespace

namespace USFloat {

void SeedRand(uint32_t seed) { sRandState.store(seed, std::memory_order_relaxed); }

int RandRaw() {
  uint32_t state = sRandState.load(std::memory_order_relaxed);
  uint32_t next = NextRandState(state);
  // A failed compare_exchange_weak reloads state with another thread's value, so the step is
  // recomputed from it and none is lost.
  while (!sRandState.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
    next = NextRandState(state);
  }
  return static_cast<int>((next >> 16) & RAND_MAX_15);
}

float Rand() { return static_cast<float>(RandRaw() / static_cast<double>(RAND_MAX_15)); }

int RandInt(int min, int max) {
  // u is 1.0 when RandRaw returns 32767; with min 0 and max 9 that gives floor(10) = 10, which the
  // clamp below turns into 9.
  float u = static_cast<float>(RandRaw()) / static_cast<float>(RAND_MAX_15);
  float span = static_cast<float>(static_cast<int64_t>(max) - min + 1);
  int64_t result = min + static_cast<int64_t>(std::floor(u * span));
  return result > max ? max : static_cast<int>(result);
}

float Sin(float radians) {
  // At or above π, sin(x) = -sin(x - π) is used: Sin(4.0) returns -sin(0.858) = -0.757.
  if (radians < 3.141592653589793) return static_cast<float>(std::sin(static_cast<double>(radians)));
  float folded = radians - 3.1415927410125732f;
  return static_cast<float>(-std::sin(static_cast<double>(folded)));
}

float Cos(float radians) {
  float shifted = radians + 1.5707963705062866f;
  return Sin(shifted);
}

float Tan(float radians) { return static_cast<float>(std::tan(static_cast<double>(radians))); }
float Cot(float radians) { return static_cast<float>(1.0 / std::tan(static_cast<double>(radians))); }
float ACos(float value) { return static_cast<float>(std::acos(static_cast<double>(value))); }
float ASin(float value) { return static_cast<float>(std::asin(static_cast<double>(value))); }
float ATan(float value) { return static_cast<float>(std::atan(static_cast<double>(value))); }
float Sqrt(float value) { return static_cast<float>(std::sqrt(static_cast<double>(value))); }
float Log(float value) { return static_cast<float>(std::log(static_cast<double>(value))); }

float Log2(float value) {
  float ln = Log(value);
  // Log2(8): ln 8 = 2.0794 times 1.4427 gives 3.
  return static_cast<float>(ln * 1.4426950408889634);
}

float Log10(float value) {
  float ln = Log(value);
  return static_cast<float>(ln * 0.4342944819032518);
}

float SmoothStep(float t) { return (3.0f - 2.0f * t) * t * t; }

}  // namespace USFloat
