#ifndef SKSAMPLECONVERT_H
#define SKSAMPLECONVERT_H

// Conversions between the decoded sample formats of codecs and the formats
// the kit keeps (16-bit integers, floats).

#include <cstdint>

// `count` samples of a decoded format (PCM8 signed, PCM16, PCM24, PCM32 or
// float, little-endian) into floats in -1..1.
void SKConvertToFloat(const void* source, int format, uint32_t count, float* destination);
// The same into 16-bit samples; formats wider than 16 bits are rounded.
void SKConvertToInt16(const void* source, int format, uint32_t count, int16_t* destination);

#endif
