/*
 * Turns codec samples into the kit's float or 16-bit buffers. Both entry points take a sample
 * count, not a frame count, so callers multiply frames by channels. SKConvertToInt16 copies or
 * widens PCM8 and PCM16 directly, and sends every other format through SKConvertToFloat one sample
 * at a time.
 */
#include "SKSampleConvert.h"

#include "SKCodec.h"

#include <cstring>

namespace {

// Puts the three little-endian bytes in the top 24 bits, then shifts right by 8 so the sign bit
// comes down. For example, FF FF FF becomes 0xFFFFFF00, then -1.
int32_t Read24(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 24) >>
         8;
}

// Saturates at the int16 limits and rounds half away from zero. For example, 1.0f * 32768
// saturates to 32767, and -0.4 rounds to 0.
int16_t Clamp16(float value) {
  if (value >= 32767.0f) return 32767;
  if (value <= -32768.0f) return -32768;
  return static_cast<int16_t>(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

}  // namespace

void SKConvertToFloat(const void* source, int format, uint32_t count, float* destination) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  switch (format) {
    case SK_FORMAT_PCM8:
      // Source bytes are read as signed 8-bit, so -128 maps to -1.0 and 127 maps to about 0.992.
      for (uint32_t i = 0; i < count; ++i) destination[i] = static_cast<int8_t>(bytes[i]) * (1.0f / 128.0f);
      break;
    case SK_FORMAT_PCM16:
      for (uint32_t i = 0; i < count; ++i) {
        int16_t sample;
        std::memcpy(&sample, bytes + i * 2, 2);
        destination[i] = sample * (1.0f / 32768.0f);
      }
      break;
    case SK_FORMAT_PCM24:
      for (uint32_t i = 0; i < count; ++i) destination[i] = Read24(bytes + i * 3) * (1.0f / 8388608.0f);
      break;
    case SK_FORMAT_PCM32:
      for (uint32_t i = 0; i < count; ++i) {
        int32_t sample;
        std::memcpy(&sample, bytes + i * 4, 4);
        // Scales in double, because float cannot hold every 32-bit sample exactly before scaling.
        destination[i] = static_cast<float>(sample * (1.0 / 2147483648.0));
      }
      break;
    case SK_FORMAT_PCMFLOAT:
      std::memcpy(destination, source, sizeof(float) * count);
      break;
    default:
      // Unknown formats produce silence instead of leaving the destination unwritten.
      std::memset(destination, 0, sizeof(float) * count);
      break;
  }
}

void SKConvertToInt16(const void* source, int format, uint32_t count, int16_t* destination) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  switch (format) {
    case SK_FORMAT_PCM8:
      // Widens by 256, so -128 becomes -32768 and 127 becomes 32512.
      for (uint32_t i = 0; i < count; ++i) destination[i] = static_cast<int16_t>(static_cast<int8_t>(bytes[i]) * 256);
      break;
    case SK_FORMAT_PCM16:
      std::memcpy(destination, source, 2u * count);
      break;
    default:
      for (uint32_t i = 0; i < count; ++i) {
        float sample;
        // The source step is one sample of the format. An unknown format goes through
        // SKConvertToFloat's silence path and writes 0.
        SKConvertToFloat(bytes + i * SKFormatFrameBytes(format, 1), format, 1, &sample);
        destination[i] = Clamp16(sample * 32768.0f);
      }
      break;
  }
}
