#ifndef SKSYSTEM_H
#define SKSYSTEM_H

// The audio kit's system object: the engine's software mixer and the only
// code that talks to SDL audio.
//
// Life of a system:
//   SKSystemCreate(&system);                       // SKPrepareGlobals runs here
//   system->setOutput(...), setSoftwareFormat(...), setDSPBufferSize(...),
//   setAdvancedSettings(...), setSpeakerMode(...)  // before init only
//   system->init(maxChannels, SK_INIT_*, extraDriverData);
//   ... createSound / createStream, playSound, channel and group settings ...
//   system->update();                              // once per game frame
//   system->release();                             // frees everything it made
//
// The mixer renders interleaved stereo float frames at the software format's
// rate (48000 Hz unless set) in blocks of the DSP buffer length (1024).
// Outputs (setOutput):
// - SK_OUTPUT_SDL: an SDL audio device (the driver index picks it; driver 0
//   is the default device); SK_OUTPUT_AUTODETECT tries it and falls back to
//   SK_OUTPUT_NOSOUND.
// - SK_OUTPUT_NOSOUND: a kit thread mixes in real time and discards.
// - SK_OUTPUT_WAVWRITER: the same into a WAV file; extraDriverData of init
//   is the file name ("audiokit.wav" when null).
// - SK_OUTPUT_NRT, SK_OUTPUT_WAVWRITER_NRT: nothing runs by itself; every
//   update() waits for the non-blocking opens queued before it, fills the
//   streams' buffers and mixes exactly one DSP buffer, so the clock follows
//   the updates, opens never fall behind it and streams never starve.
// Besides any output, the environment variable QUILLMOOR_AUDIO_CAPTURE names
// a WAV file that receives every mixed block, and setCaptureCallback hands
// every block to the caller. Capture WAV files are 32-bit float stereo whose
// RIFF sizes are rewritten after every block.
//
// The mixer clock (getDSPClock) counts output frames mixed since init.
// Threads: the mixer (SDL's audio thread or a kit thread), one stream thread
// that decodes streams ahead, and up to five loader threads for non-blocking
// opens and for callers' loader callbacks. Channel and system callbacks run
// on the thread that calls update().
//
// All objects the system makes (sounds, channel groups, DSP units, 3D
// reverbs) are released with it.

#include "SKChannel.h"
#include "SKChannelGroup.h"
#include "SKDSP.h"
#include "SKFile.h"
#include "SKMemory.h"
#include "SKReverb3D.h"
#include "SKSound.h"
#include "SKTypes.h"

#include <atomic>
#include <mutex>

class SKDecoderPool;
class SKMixer;
class SKStream;
class SKOutput;
class SKWavWriter;
class USThread;
class USSemaphore;

// One of the system's five loader threads. Callers may install one callback
// that runs (on the thread) every time the thread is woken; the kit's own
// non-blocking opens run on the same threads before it.
class SKLoaderThread {
 public:
  typedef void (*Callback)(void* userData);
  SKResult setCallback(Callback callback, void* userData);
  SKResult wake();

 private:
  friend class SKSystem;
  struct Job;
  SKLoaderThread(SKSystem* system, int index);
  ~SKLoaderThread();
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);
  static void Main(void* param, USThread* thread);
  void Queue(Job* job);

  SKSystem* mSystem;
  int mIndex;
  USThread* mThread;
  USSemaphore* mWake;
  std::mutex mLock;
  Job* mJobs = nullptr;
  Callback mCallback = nullptr;
  void* mCallbackData = nullptr;
};

// The most channels init accepts: nothing the kit plays can sound on more.
constexpr int SK_MAX_CHANNELS = 4096;

// The loudest a channel's dry or wet level plays, in millibels: +10 dB.
constexpr int SK_MAX_LEVEL_MILLIBELS = 1000;

class SKSystem {
 public:
  SKResult init(int maxChannels, uint32_t flags, void* extraDriverData);
  // Mixes one block on the non-real-time outputs, then runs the callbacks the
  // mixer queued (channel end and sync points, occlusion, memory failures).
  SKResult update();
  // Stops the output and every channel; the system may be initialised again.
  SKResult close();
  SKResult release();

  SKResult setOutput(int output);
  SKResult getOutput(int* output);
  SKResult getNumDrivers(int* count);
  SKResult getDriverInfo(int id, char* name, int nameLength);
  SKResult getDriverCaps(int id, uint32_t* caps, int* minFrequency, int* maxFrequency, int* speakerMode);
  SKResult setDriver(int driver);
  SKResult getDriver(int* driver);
  SKResult setSpeakerMode(int mode);
  SKResult getSpeakerMode(int* mode);
  // Rate of the mix and the mixer's limit on channels per sound. format,
  // output channels, resampler (0 nearest, 1 and up linear) and bits are kept
  // for callers; the mix is always stereo float.
  SKResult setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler,
                             int bits = 32);
  SKResult getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler,
                             int* bits);
  SKResult setDSPBufferSize(unsigned int length, int count);
  SKResult getDSPBufferSize(unsigned int* length, int* count);
  SKResult setAdvancedSettings(const SKAdvancedSettings* settings);
  SKResult getAdvancedSettings(SKAdvancedSettings* settings);
  SKResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
  SKResult get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale);
  SKResult set3DNumListeners(int count);  // 1..4
  SKResult get3DNumListeners(int* count);
  SKResult set3DListenerAttributes(int listener, const SKVector* position, const SKVector* velocity,
                                   const SKVector* forward, const SKVector* up);
  SKResult get3DListenerAttributes(int listener, SKVector* position, SKVector* velocity, SKVector* forward,
                                   SKVector* up);
  SKResult set3DSpeakerPosition(int speaker, float x, float y, bool active);
  SKResult get3DSpeakerPosition(int speaker, float* x, float* y, bool* active);
  // Size of the file buffer of streams (SK_TIMEUNIT_RAWBYTES, or MS / PCM of
  // the stream's format).
  SKResult setStreamBufferSize(unsigned int size, unsigned int unit);
  SKResult getStreamBufferSize(unsigned int* size, unsigned int* unit);
  // Every later file the kit opens goes through these (null open restores the
  // platform file layer); reads are made in multiples of blockAlign.
  SKResult setFileSystem(SKFileOpenCallback open, SKFileCloseCallback close, SKFileReadCallback read,
                         SKFileSeekCallback seek, int blockAlign);
  // The callbacks set above, for callers that open files the way the kit does.
  SKResult getFileSystem(SKFileCallbacks* callbacks);
  SKResult setCallback(SKSystemCallback callback);
  SKResult setCaptureCallback(SKCaptureCallback callback, void* userData);
  SKResult setFormatAcceptCallback(SKFormatAcceptCallback callback);
  SKResult setUserData(void* data);
  SKResult getUserData(void** data);

  SKResult getDSPClock(unsigned int* high, unsigned int* low);
  uint64_t getDSPClock64();
  SKResult getHardwareChannels(int* num2D, int* num3D, int* total);
  SKResult getChannelsPlaying(int* count);
  // Occlusion by geometry between two points; the kit has no geometry (0, 0).
  SKResult getGeometryOcclusion(const SKVector* listener, const SKVector* source, float* direct, float* reverb);

  // Opens a file (or, with SK_OPENMEMORY, the bytes at nameOrData of
  // info->length). Blocking unless SK_NONBLOCKING.
  SKResult createSound(const char* nameOrData, uint32_t mode, const SKCreateSoundInfo* info, SKSound** sound);
  SKResult createStream(const char* nameOrData, uint32_t mode, const SKCreateSoundInfo* info, SKSound** sound);
  // Plays on channel `index` (or SK_CHANNEL_FREE / SK_CHANNEL_REUSE with
  // *channel). With no free channel the least important one playing (highest
  // priority number, then lowest audibility, not more important than the new
  // sound) is stolen; else SK_ERR_CHANNEL_ALLOC.
  SKResult playSound(int index, SKSound* sound, bool paused, SKChannel* channel);
  SKResult playDSP(int index, SKDSP* dsp, bool paused, SKChannel* channel);
  SKResult getChannel(int index, SKChannel* channel);

  SKResult createChannelGroup(const char* name, SKChannelGroup** group);
  SKResult getMasterChannelGroup(SKChannelGroup** group);
  SKResult createDSPByType(int type, SKDSP** dsp);
  SKResult createReverb(SKReverb3D** reverb);

  // Plug-ins: the kit's built-in DSP units and codecs are listed as plug-ins;
  // native plug-ins are never loaded (SK_ERR_UNSUPPORTED).
  SKResult getNumPlugins(int type, int* count);
  SKResult getPluginHandle(int type, int index, unsigned int* handle);
  SKResult getPluginInfo(unsigned int handle, int* type, char* name, int nameLength, unsigned int* version);
  SKResult loadPlugin(const char* file, unsigned int* handle);
  SKResult createDSPByPlugin(unsigned int handle, SKDSP** dsp);

  // Global reverb instances 0..3 (each on its own channel send) and the
  // ambient reverb (on send 0 where no 3D reverb covers the listener).
  SKResult setReverbProperties(const SKReverbProperties* properties);
  SKResult getReverbProperties(SKReverbProperties* properties);
  SKResult setReverbAmbientProperties(const SKReverbProperties* properties);
  SKResult getReverbAmbientProperties(SKReverbProperties* properties);

  SKResult getLoaderThread(int index, SKLoaderThread** thread);
  SKResult getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);

  static constexpr int kMaxListeners = 4;
  static constexpr int kLoaderThreads = 5;
  static constexpr int kReverbInstances = 4;

 private:
  friend SKResult SKSystemCreate(SKSystem** system);
  friend class SKChannel;
  friend class SKChannelGroup;
  friend class SKDSP;
  friend class SKSound;
  friend class SKReverb3D;
  friend class SKMixer;
  friend class SKOutput;
  friend class SKLoaderThread;
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  template <typename T>
  friend void SKDelete(T* object);

  // A channel as the game thread sees it (guarded by mLock).
  struct ChannelState {
    enum Phase { FREE, PLAYING, ENDED };
    Phase phase = FREE;
    uint32_t serial = 0;
    SKSound* sound = nullptr;
    SKDSP* dsp = nullptr;
    SKChannelGroup* group = nullptr;
    bool connected = true;
    bool paused = false;
    bool mute = false;
    float volume = 1.0f;
    float frequency = 48000.0f;
    float pan = 0.0f;
    bool speakerMixSet = false;
    float speakerMix[SK_SPEAKER_MAX] = {};
    float inputMix[16] = {};
    int priority = 128;
    uint32_t mode = 0;
    int loopCount = -1;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint64_t startClock = 0;
    uint64_t endClock = 0;
    void* userData = nullptr;
    SKChannelCallback callback = nullptr;
    SKVector position3D, velocity, coneOrientation{0.0f, 0.0f, 1.0f};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    const SKVector* rolloffPoints = nullptr;
    int rolloffCount = 0;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    float dopplerLevel = 1.0f;
    float occlusionDirect = 0.0f;
    float occlusionReverb = 0.0f;
    float spread = 0.0f;
    float panLevel = 1.0f;
    bool distanceFilterCustom = false;
    float distanceFilterLevel = 1.0f;
    float distanceFilterCenter = 1500.0f;
    SKReverbChannelProperties reverb[kReverbInstances];
    // Published by the mixer.
    uint32_t position = 0;      // frames in the sound
    float audibility = 0.0f;
    bool started = false;
    // Asked of the mixer.
    bool seekPending = false;
    uint32_t seekFrame = 0;
  };

  struct QueuedCallback {
    int index;
    uint32_t serial;
    int type;
    int data;
  };

  struct Listener {
    SKVector position, velocity;
    SKVector forward{0.0f, 0.0f, 1.0f};
    SKVector up{0.0f, 1.0f, 0.0f};
  };

  SKSystem();
  ~SKSystem();

  template <typename T>
  static void Link(T*& head, T* object);
  template <typename T>
  static void Unlink(T*& head, T* object);
  bool IsInitialised() const { return mInitialised; }
  // Resolves a handle under mLock: its state, or null with the handle's error.
  ChannelState* Resolve(const SKChannel& channel, SKResult* result);
  SKResult StartChannel(int index, SKSound* sound, SKDSP* dsp, bool paused, SKChannel* channel);
  int FindChannelSlot(int priority);
  void StopSlot(int index);
  SKResult OpenSound(SKSound* sound, const char* nameOrData, uint32_t mode, SKCreateSoundInfo info);
  SKResult OpenSubsounds(SKSound* sound, SKCodec* codec, const SKCreateSoundInfo& info, bool stream);
  SKResult LoadSampleData(SKSound* sound, SKCodec* codec, int subsound);
  // Keeps a compressed sample's data as stored, for the decoder pools.
  SKResult LoadCompressedData(SKSound* sound, SKCodec* codec, int subsound);
  SKResult EnsureDecoderPool(int format);
  SKResult CreateStreamState(SKSound* sound, SKCodec* codec, SKFile* file, const SKCreateSoundInfo& info);
  void ReleaseSound(SKSound* sound);
  void ReleaseGroup(SKChannelGroup* group);
  void ReleaseDSP(SKDSP* dsp);
  void ReleaseReverb(SKReverb3D* reverb);
  void LinkSound(SKSound* sound);
  void StopChannelsOf(SKSound* sound);
  bool IsStreamPlaying(const SKStream* stream);
  SKResult StartOutput(void* extraDriverData);
  void StopOutput();
  void StartThreads();
  void StopThreads();
  static void StreamMain(void* param, USThread* thread);
  // Non-real-time outputs decode streams on the updating thread, so that every
  // update mixes the same frames however fast it is called.
  void FillStreams();
  void FinishOpens();
  void RegisterStream(SKStream* stream);
  void UnregisterStream(SKStream* stream);
  // The mixer entry: renders `frames` interleaved stereo frames.
  void MixBlock(float* out, unsigned int frames);
  void QueueCallback(int index, uint32_t serial, int type, int data);
  void RunCallbacks();
  unsigned int StreamFileBufferBytes() const;

  // Settings.
  int mOutputType = SK_OUTPUT_AUTODETECT;
  int mDriver = 0;
  int mSpeakerMode = SK_SPEAKERMODE_STEREO;
  int mRate = 48000;
  int mFormat = SK_FORMAT_PCMFLOAT;
  int mOutputChannels = 2;
  int mMaxInputChannels = 8;
  int mResampler = 1;
  int mBits = 32;
  unsigned int mBufferLength = 1024;
  int mBufferCount = 4;
  SKAdvancedSettings mAdvanced;
  float mDopplerScale = 1.0f;
  float mDistanceFactor = 1.0f;
  float mRolloffScale = 1.0f;
  int mNumListeners = 1;
  Listener mListeners[kMaxListeners];
  float mSpeakerX[SK_SPEAKER_MAX] = {};
  float mSpeakerY[SK_SPEAKER_MAX] = {};
  bool mSpeakerActive[SK_SPEAKER_MAX] = {true, true, true, true, true, true, true, true};
  unsigned int mStreamBufferSize = 16384;
  unsigned int mStreamBufferUnit = SK_TIMEUNIT_RAWBYTES;
  SKFileCallbacks mFileCallbacks;
  SKSystemCallback mCallback = nullptr;
  SKCaptureCallback mCaptureCallback = nullptr;
  void* mCaptureData = nullptr;
  SKFormatAcceptCallback mAcceptFormat = nullptr;
  void* mUserData = nullptr;
  uint32_t mInitFlags = 0;
  SKReverbProperties mReverb[kReverbInstances];
  bool mReverbSet[kReverbInstances] = {true, false, false, false};
  SKReverbProperties mAmbientReverb;

  // State.
  bool mInitialised = false;
  std::mutex mRenderLock;  // held while a block renders; taken before mLock
  std::mutex mLock;        // channels, settings the mixer reads, queued callbacks
  ChannelState* mChannels = nullptr;
  int mNumChannels = 0;
  std::atomic<uint64_t> mClock{0};
  QueuedCallback* mQueued = nullptr;
  int mQueuedCount = 0;
  int mQueuedCapacity = 0;
  unsigned int mMemoryFailuresSeen = 0;

  SKChannelGroup* mMaster = nullptr;
  SKSound* mSounds = nullptr;
  SKChannelGroup* mGroups = nullptr;
  SKDSP* mDSPs = nullptr;
  SKReverb3D* mReverbs = nullptr;
  SKDecoderPool* mDecoderPools[2] = {};  // IMA ADPCM, MPEG
  SKMixer* mMixer = nullptr;
  SKOutput* mOutput = nullptr;
  SKWavWriter* mCapture = nullptr;

  USThread* mStreamThread = nullptr;
  USSemaphore* mStreamWake = nullptr;
  std::mutex mStreamsLock;
  SKStream** mStreams = nullptr;
  int mNumStreams = 0;
  int mStreamCapacity = 0;
  SKLoaderThread* mLoaders[kLoaderThreads] = {};
  std::atomic<int> mPendingOpens{0};  // non-blocking opens queued and not yet done
  std::mutex mLoaderLock;
};

// Creates a system (and prepares the kit's globals).
SKResult SKSystemCreate(SKSystem** system);

#endif
