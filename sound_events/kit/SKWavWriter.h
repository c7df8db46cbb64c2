#ifndef SKWAVWRITER_H
#define SKWAVWRITER_H

// Writes mixed stereo float frames to a WAV file. The RIFF and data sizes
// are rewritten after every block, so the file stays readable however the
// program ends.

#include "SKTypes.h"

struct ZLFILE;

class SKWavWriter {
 public:
  static SKResult Open(const char* path, int rate, SKWavWriter** writer);
  static void Close(SKWavWriter* writer);
  SKResult Write(const float* frames, unsigned int count);

 private:
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);
  SKWavWriter() = default;
  ~SKWavWriter();

  ZLFILE* mFile = nullptr;
  uint32_t mDataBytes = 0;
};

#endif
