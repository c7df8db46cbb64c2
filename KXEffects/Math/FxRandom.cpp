/*
 * Implements the 624-word generator and keeps three process-wide instances of it, which fill the
 * noise and variance tables. Next hands out tempered state words and, when it takes the last one,
 * regenerates the whole state in place. It also reads the device clock.
 */
#include "FxRandom.h"

#include "USDeviceTime.h"
#include "zl_assert.h"

#include <cmath>

namespace fx {

namespace {

constexpr uint32_t M = 397;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;
constexpr uint32_t kMatrixA = 0x9908b0dfu;

RandomNumberGenerator sGenerators[3];

}  // namespace

alignas(16) float sm_varianceScaleLut[kVarianceTableSize];

RandomNumberGenerator::RandomNumberGenerator(uint32_t seed) {
  m_state[0] = seed;
  // Each seeding word is the previous one times 69069, wrapping modulo 2^32.
  for (uint32_t i = 1; i < N; ++i) m_state[i] = m_state[i - 1] * 69069u;
  m_uMTI = 0;
  m_seeded = 1;
}

void RandomNumberGenerator::Regenerate() {
  for (uint32_t k = 0; k < N; ++k) {
    // Indices wrap modulo N, so from k = N - M onward the mixed-in word (k + M) % N has already
    // been replaced in this pass.
    uint32_t y = (m_state[k] & kUpperMask) | (m_state[(k + 1) % N] & kLowerMask);
    m_state[k] = m_state[(k + M) % N] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  }
}

uint32_t RandomNumberGenerator::Next() {
  ZL_ASSERT(m_uMTI < N);
  uint32_t y = m_state[m_uMTI++];
  if (m_uMTI == N) {
    Regenerate();
    m_uMTI = 0;
  }
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

RandomNumberGenerator& Generator(uint32_t number) {
  ZL_ASSERT(number >= 1 && number <= 3);
  return sGenerators[number - 1];
}

float NextSigned() {
  return SignedFromBits(Generator(2).Next());
}

void InitNoiseTables(NoiseTables& tables, bool useGenerator1) {
  RandomNumberGenerator& generator = Generator(useGenerator1 ? 1 : 2);
  for (int32_t i = 0; i < 256; ++i) {
    tables.m_permutation[i] = i;
    tables.m_values[i] = SignedFromBits(generator.Next());
    float x = SignedFromBits(generator.Next());
    float y = SignedFromBits(generator.Next());
    float length = std::sqrt(x * x + y * y);
    if (length >= 0.00001f) {
      x /= length;
      y /= length;
    }
    tables.m_gradients[i][0] = x;
    tables.m_gradients[i][1] = y;
  }
  for (int32_t i = 0; i < 256; ++i) {
    // Swaps each slot with a random one from all 256; the two loops draw 3 * 256 + 256 = 1024
    // outputs in all.
    uint32_t j = generator.Next() & 255u;
    int32_t swap = tables.m_permutation[j];
    tables.m_permutation[j] = tables.m_permutation[i];
    tables.m_permutation[i] = swap;
  }
}

void InitVarianceTable() {
  ZL_ASSERT((reinterpret_cast<uintptr_t>(sm_varianceScaleLut) & 15u) == 0);
  // Takes 136 draws from generator 2, so the table depends on how many draws came before it.
  for (float& value : sm_varianceScaleLut) value = NextSigned();
}

uint64_t CurrentTicks() {
  uint64_t stamp = 0;
  USDeviceTime::GetTimeStamp(stamp);
  return stamp;
}

uint64_t CurrentTimeMicroseconds() {
  return USDeviceTime::TicksToMicrosecondsUnsigned(CurrentTicks());
}

}  // namespace fx
