#ifndef FXRANDOM_H
#define FXRANDOM_H

#include <cstdint>

namespace fx {

// A Mersenne Twister whose first 624 outputs are its tempered seeding words;
// the effects library relies on that exact sequence for repeatable effects.
class RandomNumberGenerator {
 public:
  static constexpr uint32_t kuMax = 0xFFFFFFFFu;
  static constexpr uint32_t N = 624;

  explicit RandomNumberGenerator(uint32_t seed = 1);
  uint32_t Next();

 private:
  void Regenerate();

  uint32_t m_state[N];
  uint32_t m_uMTI = 0;
  uint32_t m_seeded = 0;
};

// The process-wide generators, numbered 1 to 3; every draw of the library uses the second.
RandomNumberGenerator& Generator(uint32_t number);

// Uniform values from one 32-bit output.
inline float UnitFromBits(uint32_t u) {
  return static_cast<float>(static_cast<double>(u) * (1.0 / 4294967296.0));
}
inline float SignedFromBits(uint32_t u) {
  return static_cast<float>(static_cast<double>(u) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

// The next value of generator 2 in [-1, 1].
float NextSigned();

struct NoiseTables {
  int32_t m_permutation[256];
  float m_values[256];
  float m_gradients[256][2];
};

void InitNoiseTables(NoiseTables& tables, bool useGenerator1);

// Random factors in [-1, 1] that particles index by their variance slot.
constexpr uint32_t kVarianceTableSize = 136;
extern float sm_varianceScaleLut[kVarianceTableSize];
void InitVarianceTable();

// The high-resolution clock in microseconds.
uint64_t CurrentTimeMicroseconds();
// The raw counter, for job cursors.
uint64_t CurrentTicks();

}  // namespace fx

#endif
