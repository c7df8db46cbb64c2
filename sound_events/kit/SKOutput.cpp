/*
 * Creates and tears down the output that pulls mixed audio from SKSystem::MixBlock. The type picks
 * one of three paths: an SDL device whose callback mixes straight into SDL's buffer, a named
 * thread that mixes whole blocks into mBuffer paced by the device clock, or no driver at all for
 * the non-real-time types, where each Update mixes one block. The WAV writer types also open a
 * writer, which MixAndWrite feeds after each block. The static driver queries bring SDL's audio
 * subsystem up and down around each question.
 */
#include "SKOutput.h"

#include "SKSystem.h"
#include "SKWavWriter.h"
#include "USDeviceTime.h"
#include "USThread.h"

#include <SDL.h>

#include <cstring>

namespace {

bool InitSDLAudio() {
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

const char* NameOf(int type) {
  switch (type) {
    case SK_OUTPUT_NOSOUND:
    case SK_OUTPUT_NRT:
      return "No sound";
    case SK_OUTPUT_WAVWRITER:
    case SK_OUTPUT_WAVWRITER_NRT:
      return "WAV writer";
    default:
      return "Unknown";
  }
}

}  // namespace

SKOutput::SKOutput(SKSystem* system, int type) : mSystem(system), mType(type) {}

SKOutput::~SKOutput() {
  // The device is closed first so its callback stops before the subsystem goes, and the thread is
  // stopped and joined before the buffer it mixes into is freed.
  if (mDevice) SDL_CloseAudioDevice(mDevice);
  if (mSDLAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (mThread) {
    mThread->Stop();
    mThread->Join();
    delete mThread;
  }
  SKWavWriter::Close(mWriter);
  SKFree(mBuffer);
}

SKResult SKOutput::Start(SKSystem* system, int type, int driver, void* extraDriverData, SKOutput** output) {
  *output = nullptr;
  SKOutput* started = SKNew<SKOutput>(system, type);
  if (!started) return SK_ERR_MEMORY;
  started->mBuffer = static_cast<float*>(SKAlloc(sizeof(float) * 2 * system->mBufferLength));
  SKResult result = started->mBuffer ? SK_OK : SK_ERR_MEMORY;
  if (result == SK_OK && (type == SK_OUTPUT_WAVWRITER || type == SK_OUTPUT_WAVWRITER_NRT)) {
    // extraDriverData, when given, is taken as the WAV file path.
    const char* path = extraDriverData ? static_cast<const char*>(extraDriverData) : "audiokit.wav";
    result = SKWavWriter::Open(path, system->mRate, &started->mWriter);
  }
  if (result == SK_OK) {
    if (type == SK_OUTPUT_SDL)
      result = started->StartSDL(driver);
    else if (type == SK_OUTPUT_NOSOUND || type == SK_OUTPUT_WAVWRITER)
      result = started->StartThread();
    else if (type != SK_OUTPUT_NRT && type != SK_OUTPUT_WAVWRITER_NRT)
      result = SK_ERR_INVALID_PARAM;
  }
  if (result != SK_OK) {
    // The destructor undoes whatever part of the start succeeded.
    SKDelete(started);
    return result;
  }
  *output = started;
  return SK_OK;
}

void SKOutput::Stop(SKOutput* output) {
  SKDelete(output);
}

SKResult SKOutput::StartSDL(int driver) {
  if (!InitSDLAudio()) return SK_ERR_OUTPUT_CREATEBUFFER;
  mSDLAudio = true;
  SDL_AudioSpec wanted;
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.freq = mSystem->mRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(mSystem->mBufferLength);
  wanted.callback = &SKOutput::SDLCallback;
  wanted.userdata = this;
  // Driver 0 means SDL's default device (a null name), and driver n opens SDL's device n - 1,
  // matching the numbering NumDrivers gives.
  const char* name = driver > 0 ? SDL_GetAudioDeviceName(driver - 1, 0) : nullptr;
  SDL_AudioSpec obtained;
  // With no changes allowed, SDL converts as needed, so the callback sees the wanted stereo float
  // format.
  mDevice = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
  if (!mDevice) return SK_ERR_OUTPUT_CREATEBUFFER;
  SDL_PauseAudioDevice(mDevice, 0);
  return SK_OK;
}

void SKOutput::SDLCallback(void* userData, unsigned char* stream, int length) {
  auto* self = static_cast<SKOutput*>(userData);
  auto* out = reinterpret_cast<float*>(stream);
  // length is in bytes, and each stereo frame takes two floats, eight bytes.
  const unsigned int frames = static_cast<unsigned int>(length) / (2 * sizeof(float));
  self->mSystem->MixBlock(out, frames);
  for (unsigned int i = 0; i < 2 * frames; ++i) {
    if (out[i] > 1.0f) out[i] = 1.0f;
    if (out[i] < -1.0f) out[i] = -1.0f;
  }
}

SKResult SKOutput::StartThread() {
  mThread = new USThread;
  mThread->SetName(USHashedString("SK Mixer"));
  mThread->Start(&SKOutput::ThreadMain, this, static_cast<uint32_t>(mSystem->mAdvanced.stackSizeMixer));
  return SK_OK;
}

void SKOutput::ThreadMain(void* param, USThread* thread) {
  auto* self = static_cast<SKOutput*>(param);
  const unsigned int block = self->mSystem->mBufferLength;
  const double rate = self->mSystem->mRate;
  const double start = USDeviceTime::GetTimeInSeconds();
  uint64_t mixed = 0;
  // Sleeps half a block between checks, at least 1 ms: 1024 frames at 48000 Hz give 1024 x 500 /
  // 48000, so 10 ms, against a block of about 21 ms.
  unsigned int pause = static_cast<unsigned int>(block * 500.0 / rate);
  if (pause < 1) pause = 1;
  while (thread->IsStateRunning()) {
    // due is how many frames real time calls for since the thread began; whole blocks are mixed
    // until mixed catches up, so a late wake-up mixes several blocks in a row instead of drifting.
    const double due = (USDeviceTime::GetTimeInSeconds() - start) * rate;
    while (static_cast<double>(mixed + block) <= due && thread->IsStateRunning()) {
      self->MixAndWrite(self->mBuffer, block);
      mixed += block;
    }
    SKSleep(pause);
  }
}

void SKOutput::MixAndWrite(float* buffer, unsigned int frames) {
  mSystem->MixBlock(buffer, frames);
  if (mWriter) mWriter->Write(buffer, frames);
}

void SKOutput::Update() {
  // Real-time types ignore Update, since their thread or device does the mixing.
  if (mType == SK_OUTPUT_NRT || mType == SK_OUTPUT_WAVWRITER_NRT) MixAndWrite(mBuffer, mSystem->mBufferLength);
}

int SKOutput::NumDrivers(int type) {
  if (type != SK_OUTPUT_SDL && type != SK_OUTPUT_AUTODETECT) return 1;
  if (!InitSDLAudio()) return 0;
  int count = SDL_GetNumAudioDevices(0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // Entry 0 is the default device, so n SDL devices give n + 1 drivers; when SDL can't list
  // devices only the default remains.
  return count > 0 ? count + 1 : 1;
}

SKResult SKOutput::DriverName(int type, int id, char* name, int length) {
  if (!name || length <= 0) return SK_ERR_INVALID_PARAM;
  if (type != SK_OUTPUT_SDL && type != SK_OUTPUT_AUTODETECT) {
    if (id != 0) return SK_ERR_INVALID_PARAM;
    SKStrCopy(name, NameOf(type), static_cast<size_t>(length));
    return SK_OK;
  }
  if (!InitSDLAudio()) return SK_ERR_INVALID_PARAM;
  SKResult result = SK_OK;
  if (id == 0) {
    const char* driver = SDL_GetCurrentAudioDriver();
    char text[256];
    SDL_snprintf(text, sizeof(text), "Default output (%s)", driver ? driver : "none");
    SKStrCopy(name, text, static_cast<size_t>(length));
  } else if (id - 1 < SDL_GetNumAudioDevices(0)) {
    const char* device = SDL_GetAudioDeviceName(id - 1, 0);
    SKStrCopy(name, device ? device : "", static_cast<size_t>(length));
  } else {
    result = SK_ERR_INVALID_PARAM;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return result;
}
