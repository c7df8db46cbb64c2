#ifndef SKOUTPUT_H
#define SKOUTPUT_H

// The outputs that drive the mixer: an SDL audio device, a kit thread that
// mixes in real time (no sound, or into a WAV file), or nothing at all for
// the non-real-time outputs, whose update mixes one block.

#include "SKTypes.h"

class SKSystem;
class SKWavWriter;
class USThread;

class SKOutput {
 public:
  // Starts the output of `type` (never SK_OUTPUT_AUTODETECT) for the system.
  static SKResult Start(SKSystem* system, int type, int driver, void* extraDriverData, SKOutput** output);
  static void Stop(SKOutput* output);

  // Non-real-time outputs mix one block here.
  void Update();

  // Drivers of an output type: SDL's devices (0 is the default device), else
  // a single driver named after the output.
  static int NumDrivers(int type);
  static SKResult DriverName(int type, int id, char* name, int length);

 private:
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);
  SKOutput(SKSystem* system, int type);
  ~SKOutput();

  SKResult StartSDL(int driver);
  SKResult StartThread();
  static void SDLCallback(void* userData, unsigned char* stream, int length);
  static void ThreadMain(void* param, USThread* thread);
  void MixAndWrite(float* buffer, unsigned int frames);

  SKSystem* mSystem;
  int mType;
  uint32_t mDevice = 0;
  bool mSDLAudio = false;
  USThread* mThread = nullptr;
  SKWavWriter* mWriter = nullptr;
  float* mBuffer = nullptr;
};

#endif
