#ifndef USDEVICETIME_H
#define USDEVICETIME_H

#include <cstdint>

// The monotonic high-resolution clock. Stamps are raw ticks; a duration is the
// difference of two stamps, converted with one of the tick conversions.
class USDeviceTime {
 public:
  static double GetTimeInSeconds();
  static bool GetTimeStamp(uint64_t& stamp);
  static int64_t TicksToMicroseconds(const uint64_t& ticks);
  static uint64_t TicksToMicrosecondsUnsigned(const uint64_t& ticks);
  static int64_t GetFrequency();
  static double GetFrequencyReal();
};

#endif
