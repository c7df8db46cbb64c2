#ifndef MUSICSYSTEM_H
#define MUSICSYSTEM_H

// The public face of the interactive music: made with the event system,
// built into a working music engine when the first project with composition
// data loads, updated with the event system and shut down with the music
// data. Without an engine every operation that needs one answers
// SK_ERR_MUSIC_UNINITIALIZED.

#include "Composition.h"
#include "SKTypes.h"

#include <cstdint>

class MusicEngine;
class MusicSystem;
class SKChannel;
class SKChannelGroup;
class SKMemoryTracker;
class SKSystem;

// Volume, reverb level and the four reverb blocks of the music's channels.
class MusicSettings {
 public:
  static constexpr int kBlocks = 4;
  MusicSettings();

  SKResult SetReverbProperties(const SKReverbChannelProperties* properties);
  SKResult GetReverbProperties(SKReverbChannelProperties* properties) const;
  SKResult SetVolume(float volume);
  float Volume() const { return mVolume; }
  SKResult SetReverbLevel(float level);
  float ReverbLevel() const { return mReverbLevel; }
  SKResult SetChannelGroup(SKChannelGroup* group);
  SKResult ApplyToChannel(const SKChannel& channel) const;

  int DirectOffset() const { return mDirectOffset; }
  int RoomOffset() const { return mRoomOffset; }
  const SKReverbChannelProperties& Block(int index) const { return mBlocks[index]; }

 private:
  SKResult Reoffset(int direct, int room);
  SKResult ApplyToGroup() const;

  float mVolume = 1.0f;
  float mReverbLevel = 1.0f;
  int mDirectOffset = 0;
  int mRoomOffset = 0;
  SKReverbChannelProperties mBlocks[kBlocks];
  SKChannelGroup* mGroup = nullptr;
};

// Millibels of a linear level: -10000 at -60 dB or below (0.001 or less).
int MusicMillibels(float linear);

struct MusicInfo {
  bool starving = false;
  bool allSamplesLoaded = false;
};

typedef SKResult (*MusicCallback)(int type, void* parameter1, void* parameter2, void* userData);

// Which theme a begun prompt started, to end it again.
struct MusicThemeHandle {
  void* owner = nullptr;  // the engine's theme stack, or a slot's own theme state
  uint32_t id = 0;        // stack serial, or theme id
};

class MusicPrompt {
 public:
  SKResult Release();
  SKResult Begin();
  SKResult End();
  SKResult IsActive(bool* active) const;
  // What the prompt itself takes (it owns nothing else).
  SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details) const;

 private:
  friend class MusicSystem;
  MusicSystem* mSystem = nullptr;
  uint32_t mCue = 0;
  bool mActive = false;
  MusicThemeHandle mTheme;
};

class MusicSystem {
 public:
  enum { RESOURCE_STREAMS = 1, RESOURCE_SAMPLES = 2 };

  static MusicSystem* Create(SKSystem* kit);
  MusicSystem() = default;
  // Builds the engine below `parent`; takes `settings` (or makes a default
  // one) when it succeeds.
  SKResult Build(SKChannelGroup* parent, MusicSettings* settings);
  bool IsBuilt() const { return mEngine != nullptr; }
  SKResult Update();
  // Frees the settings and the engine (every player reset first).
  void ShutdownEngine();
  void Release();
  MusicEngine* Engine() const { return mEngine; }

  SKResult Reset();
  SKResult SetVolume(float volume);
  SKResult GetVolume(float* volume);
  SKResult SetReverbProperties(const SKReverbChannelProperties* properties);
  SKResult GetReverbProperties(SKReverbChannelProperties* properties);
  SKResult SetPaused(bool paused);
  SKResult GetPaused(bool* paused);
  SKResult SetMute(bool mute);
  SKResult GetMute(bool* mute);
  SKResult GetInfo(MusicInfo* info);
  SKResult PromptCue(uint32_t cue);
  SKResult PrepareCue(uint32_t cue, MusicPrompt** prompt);
  SKResult GetParameterValue(uint32_t id, float* value);
  SKResult SetParameterValue(uint32_t id, float value);
  SKResult GetCues(MusicIterator* iterator, const char* filter);
  SKResult GetNextCue(MusicIterator* iterator);
  SKResult GetParameters(MusicIterator* iterator, const char* filter);
  SKResult GetNextParameter(MusicIterator* iterator);
  SKResult LoadSoundData(int resourceKind, uint32_t loadMode);
  SKResult FreeSoundData();
  SKResult SetCallback(MusicCallback callback, void* userData);
  // The music system, its engine with the players' instances, and the composition data.
  SKResult GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used, SKMemoryTracker* details);
  void AccountMemory(SKMemoryTracker* tracker) const;

 private:
  SKResult BeginPrompt(MusicPrompt& prompt);
  SKResult EndPrompt(MusicPrompt& prompt);
  friend class MusicPrompt;

  SKSystem* mKit = nullptr;
  MusicEngine* mEngine = nullptr;
  MusicSettings* mSettings = nullptr;
};

#endif
