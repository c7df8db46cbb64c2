/*
 * Reads the monotonic clock as nanosecond ticks and converts ticks to seconds or microseconds
 * using a fixed frequency of 10^9.
 */
#include "USDeviceTime.h"

#include "zl_system.h"

namespace {

constexpr int64_t kTicksPerSecond = 1000000000;

// Ticks are nanoseconds.
bool ReadTicks(uint64_t& ticks) {
  return zl_monotonic_ns(ticks);
}

}  // namespace

double USDeviceTime::GetTimeInSeconds() {
  uint64_t ticks;
  // A failed clock read gives 0 seconds.
  if (!ReadTicks(ticks)) return 0.0;
  return static_cast<double>(ticks) / GetFrequencyReal();
}

bool USDeviceTime::GetTimeStamp(uint64_t& stamp) {
  stamp = 0;
  // On failure the stamp is left at 0.
  return ReadTicks(stamp);
}

int64_t USDeviceTime::TicksToMicroseconds(const uint64_t& ticks) {
  // Converts through double and truncates: 1500 ticks give 1.5 microseconds, returned as 1.
  return static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(ticks)) / GetFrequencyReal() * 1000000.0);
}

uint64_t USDeviceTime::TicksToMicrosecondsUnsigned(const uint64_t& ticks) {
  return static_cast<uint64_t>(TicksToMicroseconds(ticks));
}

int64_t USDeviceTime::GetFrequency() {
  return kTicksPerSecond;
}

double USDeviceTime::GetFrequencyReal() {
  return static_cast<double>(kTicksPerSecond);
}
