#ifndef USFLOAT_H
#define USFLOAT_H

#include <cstdint>

// Single-precision scalar functions. The random functions run on the library's
// own 15-bit generator, so their range does not depend on the C library's rand().
namespace USFloat {

constexpr int RAND_MAX_15 = 32767;

void SeedRand(uint32_t seed);
int RandRaw();  // 0 .. RAND_MAX_15
float Rand();   // 0 .. 1, both ends included
int RandInt(int min, int max);

float Sin(float radians);
float Cos(float radians);
float Tan(float radians);
float Cot(float radians);
float ACos(float value);
float ASin(float value);
float ATan(float value);
float Sqrt(float value);
float Log(float value);
float Log2(float value);
float Log10(float value);
float SmoothStep(float t);

}  // namespace USFloat

#endif
