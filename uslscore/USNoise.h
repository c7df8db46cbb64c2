#ifndef USNOISE_H
#define USNOISE_H

// One-dimensional value noise over a table of random values in 0..1.
namespace USNoise {

constexpr int TABLE_SIZE = 512;

// The process-wide table, filled once while the program starts.
const float* Table();

float Sample(const float* table, float a, float b);
float Value1D(float a, float b);

}  // namespace USNoise

#endif
