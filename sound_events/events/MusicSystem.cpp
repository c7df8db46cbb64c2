/*
 * Keeps the music's volume, reverb level and four per-instance reverb blocks in MusicSettings, and
 * puts a MusicSystem front on a MusicEngine that Build creates. Volume and reverb level become
 * millibel offsets that are added onto the stored reverb blocks. The blocks are then pushed to the
 * engine's channel group and to each new channel. A MusicPrompt made by PrepareCue calls back into
 * the system's BeginPrompt and EndPrompt. These raise and lower the engine's count for the cue and
 * start or end the cue's theme. Calls made before Build, or after ShutdownEngine, either do
 * nothing and return SK_OK or return SK_ERR_MUSIC_UNINITIALIZED.
 */
#include "MusicSystem.h"

#include "EventTypes.h"
#include "MusicEngine.h"
#include "SKChannel.h"
#include "SKChannelGroup.h"
#include "SKMemory.h"
#include "SKSystem.h"

#include <cmath>

// Settings.

int MusicMillibels(float linear) {
  // Levels at or below 0.001 (-60 dB) go straight to the -10000 floor, which also keeps zero and
  // negative levels away from log10.
  if (linear <= 0.001f) return -10000;
  // Worked values: 0.5 gives about -6.02 dB and so -602 millibels; 1.0 gives 0; 2.0 gives +602.
  double decibels = 20.0 * std::log10(static_cast<double>(linear));
  // A second guard in the decibel domain keeps the -60 dB floor for levels that pass the linear
  // test.
  if (decibels <= -60.0) return -10000;
  return static_cast<int>(std::lround(decibels * 100.0));
}

MusicSettings::MusicSettings() {
  // Each block starts tagged with its own instance bit (INSTANCE0 shifted by its index), which is
  // what GetReverbProperties later selects by.
  for (int i = 0; i < kBlocks; ++i) mBlocks[i].Flags = SK_REVERB_CHANNELFLAGS_INSTANCE0 << i;
}

// The caller's Direct and Room are relative values. The current volume and reverb-level offsets
// are added before anything is stored or sent.
SKResult MusicSettings::SetReverbProperties(const SKReverbChannelProperties* properties) {
  if (!properties) return SK_ERR_INVALID_PARAM;
  int direct = properties->Direct + mDirectOffset;
  int room = properties->Room + mRoomOffset;
  // This mask is cleared from the flags a block stores, so each block keeps only its own instance
  // bit.
  const unsigned int instanceBits = 0xF0;
  for (int i = 0; i < kBlocks; ++i) {
    unsigned int bit = SK_REVERB_CHANNELFLAGS_INSTANCE0 << i;
    // Direct is shared: every block takes the new direct level, whichever instance bits the caller
    // set.
    mBlocks[i].Direct = direct;
    // Room and flags change only for blocks whose instance bit is set. If no instance bit is set
    // at all, block 0 takes them. For example, only INSTANCE0<<2 set updates block 2's room alone.
    if ((properties->Flags & bit) || (i == 0 && !(properties->Flags & instanceBits))) {
      mBlocks[i].Room = room;
      mBlocks[i].Flags = (properties->Flags & ~instanceBits) | bit;
      mBlocks[i].ConnectionPoint = nullptr;
    }
  }
  // Without a group the values are only stored. SetChannelGroup sends them later.
  if (!mGroup) return SK_OK;
  // The group gets one combined override carrying the caller's full flags, not the per-block
  // values.
  SKReverbChannelProperties whole{direct, room, properties->Flags, nullptr};
  return mGroup->overrideReverbProperties(&whole);
}

// On input, the caller's Flags choose the block: the first whose instance bit is set, or block 0
// if none is set. The offsets are then taken off so the caller reads back the values it gave.
SKResult MusicSettings::GetReverbProperties(SKReverbChannelProperties* properties) const {
  if (!properties) return SK_ERR_INVALID_PARAM;
  int block = 0;
  for (int i = 0; i < kBlocks; ++i) {
    if (properties->Flags & (SK_REVERB_CHANNELFLAGS_INSTANCE0 << i)) {
      block = i;
      break;
    }
  }
  *properties = mBlocks[block];
  properties->Direct -= mDirectOffset;
  properties->Room -= mRoomOffset;
  return SK_OK;
}

// Each block is shifted by the change in offset rather than by the new offset. For example, a
// direct offset going from 0 to -602 adds -602, and going back to 0 adds +602, so caller-set
// values survive.
SKResult MusicSettings::Reoffset(int direct, int room) {
  for (SKReverbChannelProperties& block : mBlocks) {
    block.Direct += direct - mDirectOffset;
    block.Room += room - mRoomOffset;
  }
  // The members must be updated only after the loop, because the loop needs the old offsets to
  // form the change.
  mDirectOffset = direct;
  mRoomOffset = room;
  return ApplyToGroup();
}

SKResult MusicSettings::SetVolume(float volume) {
  mVolume = volume;
  // Example: volume 0.5 with reverb level 0.5 gives a direct offset of -602 and a room offset of
  // MusicMillibels(0.25) = -1204.
  return Reoffset(MusicMillibels(volume), MusicMillibels(volume * mReverbLevel));
}

SKResult MusicSettings::SetReverbLevel(float level) {
  mReverbLevel = level;
  // Only the room offset depends on the reverb level, so the direct offset is passed through
  // unchanged.
  return Reoffset(mDirectOffset, MusicMillibels(mVolume * level));
}

SKResult MusicSettings::ApplyToGroup() const {
  if (!mGroup) return SK_OK;
  for (const SKReverbChannelProperties& block : mBlocks) {
    // Stops at the first failing block. Later blocks are not sent.
    SKResult result = mGroup->overrideReverbProperties(&block);
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

SKResult MusicSettings::SetChannelGroup(SKChannelGroup* group) {
  mGroup = group;
  // Re-sends all four blocks to the new group. A null group just detaches and returns SK_OK.
  return ApplyToGroup();
}

SKResult MusicSettings::ApplyToChannel(const SKChannel& channel) const {
  for (const SKReverbChannelProperties& block : mBlocks) {
    SKResult result = channel.setReverbProperties(&block);
    // SK_ERR_REVERB_INSTANCE is tolerated so that an unavailable reverb instance does not fail the
    // channel. The remaining blocks are still applied.
    if (result != SK_OK && result != SK_ERR_REVERB_INSTANCE) return result;
  }
  return SK_OK;
}

// Prompts.

SKResult MusicPrompt::Release() {
  // Frees the prompt's own memory, so the pointer must not be used afterwards.
  SKDelete(this);
  return SK_OK;
}

SKResult MusicPrompt::Begin() {
  // Begin on an active prompt and End on an inactive one are no-ops, so the engine's cue count is
  // raised at most once per begun prompt.
  return mActive ? SK_OK : mSystem->BeginPrompt(*this);
}

SKResult MusicPrompt::End() {
  return mActive ? mSystem->EndPrompt(*this) : SK_OK;
}

SKResult MusicPrompt::IsActive(bool* active) const {
  return SKAnswer(active, mActive);
}

SKResult MusicPrompt::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                    SKMemoryTracker* details) const {
  SKMemoryTracker tracker;
  // Only the prompt's own size is counted.
  tracker.AddEvent(ES_MEM_MUSIC, sizeof(*this));
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}

// The system.

namespace {

// The cue-to-theme mapping is always read from the scene with id 1. Returns null when there is no
// registry or no such scene.
MusicScene* SceneOne() {
  CompositionRegistry* registry = CompositionRegistry::Instance();
  uint32_t id = 1;
  return registry ? registry->Scenes()->Find(id) : nullptr;
}

}  // namespace

MusicSystem* MusicSystem::Create(SKSystem* kit) {
  MusicSystem* system = SKNew<MusicSystem>();
  // Returns null if allocation fails. The kit pointer is kept for Build.
  if (system) system->mKit = kit;
  return system;
}

SKResult MusicSystem::Build(SKChannelGroup* parent, MusicSettings* settings) {
  MusicEngine* engine = SKNew<MusicEngine>();
  if (!engine) return SK_ERR_MEMORY;
  // A default settings object is allocated only when the caller gives none.
  MusicSettings* own = settings ? nullptr : SKNew<MusicSettings>();
  if (!settings && !own) {
    SKDelete(engine);
    return SK_ERR_MEMORY;
  }
  MusicSettings* used = settings ? settings : own;
  SKResult result = engine->Init(mKit, used);
  // The engine's group is attached under the parent only after Init succeeds. A failure here
  // undoes both allocations.
  if (result == SK_OK && parent) result = parent->addGroup(engine->Group());
  if (result != SK_OK) {
    SKDelete(engine);
    // Only the settings made here are freed on failure. A caller's settings are not taken over
    // unless the build succeeds.
    SKDelete(own);
    return result;
  }
  // The members are set last, so a failed build leaves the system unbuilt. After success,
  // ShutdownEngine frees the settings even when the caller supplied them.
  engine->Start();
  mSettings = used;
  mEngine = engine;
  return SK_OK;
}

SKResult MusicSystem::Update() {
  return mEngine ? mEngine->Update() : SK_OK;
}

void MusicSystem::ShutdownEngine() {
  // The engine is stopped before it is deleted.
  if (mEngine) mEngine->Stop();
  SKDelete(mEngine);
  SKDelete(mSettings);
  // The pointers are cleared so later calls take the no-engine branches.
  mEngine = nullptr;
  mSettings = nullptr;
}

void MusicSystem::Release() {
  ShutdownEngine();
  SKDelete(this);
}

SKResult MusicSystem::Reset() {
  // The segment selectors are reset even without an engine. The result returned is the engine's.
  SKResult result = mEngine ? mEngine->Reset() : SK_OK;
  CompositionRegistry* registry = CompositionRegistry::Instance();
  if (registry && registry->ExistingSegments()) registry->ExistingSegments()->ResetSelectors();
  return result;
}

SKResult MusicSystem::SetVolume(float volume) {
  return mEngine ? mEngine->Group()->setVolume(volume) : SK_OK;
}

SKResult MusicSystem::GetVolume(float* volume) {
  return mEngine ? mEngine->Group()->getVolume(volume) : SK_OK;
}

SKResult MusicSystem::SetReverbProperties(const SKReverbChannelProperties* properties) {
  // Checks mEngine rather than mSettings, because Build sets both together and ShutdownEngine
  // clears both together.
  return mEngine ? mSettings->SetReverbProperties(properties) : SK_OK;
}

SKResult MusicSystem::GetReverbProperties(SKReverbChannelProperties* properties) {
  return mEngine ? mSettings->GetReverbProperties(properties) : SK_OK;
}

SKResult MusicSystem::SetPaused(bool paused) {
  return mEngine ? mEngine->SetPaused(paused) : SK_OK;
}

SKResult MusicSystem::GetPaused(bool* paused) {
  if (!paused) return SK_ERR_INVALID_PARAM;
  // Without an engine, *paused is left untouched and SK_OK is still returned.
  if (mEngine) *paused = mEngine->Paused();
  return SK_OK;
}

SKResult MusicSystem::SetMute(bool mute) {
  return mEngine ? mEngine->Group()->setMute(mute) : SK_OK;
}

SKResult MusicSystem::GetMute(bool* mute) {
  return mEngine ? mEngine->Group()->getMute(mute) : SK_OK;
}

SKResult MusicSystem::GetInfo(MusicInfo* info) {
  if (!info) return SK_ERR_INVALID_PARAM;
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  info->starving = mEngine->Starving();
  SegmentRepository* segments = CompositionRegistry::Instance()->ExistingSegments();
  // Having no segment repository counts as all samples loaded.
  info->allSamplesLoaded = !segments || segments->AllSamplesLoaded();
  return SK_OK;
}

// A one-shot cue: the count is raised, the cue's theme is started (third argument true) and at
// once ended through its handle, and then the count is lowered.
SKResult MusicSystem::PromptCue(uint32_t cue) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  MusicScene* scene = SceneOne();
  if (!scene) return SK_ERR_INTERNAL;
  SKResult result = mEngine->AddCueCount(cue, 1);
  if (result != SK_OK) return result;
  uint32_t theme = scene->ThemeForCue(cue);
  if (theme) {
    MusicThemeHandle handle;
    result = mEngine->StartTheme(theme, &handle, true);
    // EndTheme runs even if StartTheme failed. The start failure takes precedence over the end
    // result.
    SKResult ended = mEngine->EndTheme(handle);
    if (result == SK_OK) result = ended;
  }
  // The cue count is lowered whether or not a theme was started.
  mEngine->AddCueCount(cue, -1);
  return result;
}

SKResult MusicSystem::PrepareCue(uint32_t cue, MusicPrompt** prompt) {
  if (!prompt) return SK_ERR_INVALID_PARAM;
  *prompt = nullptr;
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  CueRepository* cues = CompositionRegistry::Instance()->ExistingCues();
  // Only cues that exist in the registry can be prepared. The prompt is returned not yet begun.
  if (!cues || !cues->Exists(cue)) return SK_ERR_MUSIC_NOTFOUND;
  MusicPrompt* made = SKNew<MusicPrompt>();
  if (!made) return SK_ERR_MEMORY;
  made->mSystem = this;
  made->mCue = cue;
  *prompt = made;
  return SK_OK;
}

SKResult MusicSystem::BeginPrompt(MusicPrompt& prompt) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  MusicScene* scene = SceneOne();
  if (!scene) return SK_ERR_INTERNAL;
  SKResult result = mEngine->AddCueCount(prompt.mCue, 1);
  if (result != SK_OK) return result;
  // A cue with no theme still becomes active, keeping an empty theme handle.
  uint32_t theme = scene->ThemeForCue(prompt.mCue);
  if (theme && (result = mEngine->StartTheme(theme, &prompt.mTheme, false)) != SK_OK) return result;
  prompt.mActive = true;
  return SK_OK;
}

SKResult MusicSystem::EndPrompt(MusicPrompt& prompt) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  SKResult result = mEngine->EndTheme(prompt.mTheme);
  // The handle is reset so a later end cannot end the same theme twice.
  prompt.mTheme = MusicThemeHandle();
  mEngine->AddCueCount(prompt.mCue, -1);
  prompt.mActive = false;
  return result;
}

SKResult MusicSystem::GetParameterValue(uint32_t id, float* value) {
  if (!value) return SK_ERR_INVALID_PARAM;
  *value = 0.0f;
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  ParameterRepository* parameters = CompositionRegistry::Instance()->ExistingParameters();
  MusicParameter* parameter = parameters ? parameters->Find(id) : nullptr;
  if (!parameter) return SK_ERR_MUSIC_NOTFOUND;
  *value = parameter->value;
  return SK_OK;
}

SKResult MusicSystem::SetParameterValue(uint32_t id, float value) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  ParameterRepository* parameters = CompositionRegistry::Instance()->ExistingParameters();
  MusicParameter* parameter = parameters ? parameters->Find(id) : nullptr;
  if (!parameter) return SK_ERR_MUSIC_NOTFOUND;
  // Writes directly into the registry's parameter, where the engine reads it.
  parameter->value = value;
  return SK_OK;
}

namespace {

const MusicEntityList* CueList() {
  CueRepository* cues = CompositionRegistry::Instance()->ExistingCues();
  return cues ? &cues->List() : nullptr;
}

const MusicEntityList* ParameterList() {
  ParameterRepository* parameters = CompositionRegistry::Instance()->ExistingParameters();
  return parameters ? &parameters->List() : nullptr;
}

// Used when no repository exists, so iteration simply finds nothing.
const MusicEntityList kEmptyList;

}  // namespace

SKResult MusicSystem::GetCues(MusicIterator* iterator, const char* filter) {
  if (!iterator) return SK_ERR_INVALID_PARAM;
  // The entity is cleared before the engine check, so a caller's loop stops on any failure.
  iterator->entity = nullptr;
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  const MusicEntityList* list = CueList();
  return MusicListFirst(list ? *list : kEmptyList, filter, iterator);
}

SKResult MusicSystem::GetNextCue(MusicIterator* iterator) {
  if (!iterator) return SK_ERR_INVALID_PARAM;
  if (!mEngine) {
    iterator->entity = nullptr;
    return SK_ERR_MUSIC_UNINITIALIZED;
  }
  const MusicEntityList* list = CueList();
  return MusicListNext(list ? *list : kEmptyList, iterator);
}

SKResult MusicSystem::GetParameters(MusicIterator* iterator, const char* filter) {
  if (!iterator) return SK_ERR_INVALID_PARAM;
  iterator->entity = nullptr;
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  const MusicEntityList* list = ParameterList();
  return MusicListFirst(list ? *list : kEmptyList, filter, iterator);
}

SKResult MusicSystem::GetNextParameter(MusicIterator* iterator) {
  if (!iterator) return SK_ERR_INVALID_PARAM;
  if (!mEngine) {
    iterator->entity = nullptr;
    return SK_ERR_MUSIC_UNINITIALIZED;
  }
  const MusicEntityList* list = ParameterList();
  return MusicListNext(list ? *list : kEmptyList, iterator);
}

SKResult MusicSystem::LoadSoundData(int resourceKind, uint32_t loadMode) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  SegmentRepository* segments = CompositionRegistry::Instance()->ExistingSegments();
  // With no segment repository there is nothing to load, and SK_OK is returned.
  return segments ? segments->LoadSoundData(resourceKind, loadMode) : SK_OK;
}

SKResult MusicSystem::FreeSoundData() {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  SegmentRepository* segments = CompositionRegistry::Instance()->ExistingSegments();
  return segments ? segments->FreeSoundData() : SK_OK;
}

SKResult MusicSystem::SetCallback(MusicCallback callback, void* userData) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  mEngine->SetCallback(callback, userData);
  return SK_OK;
}

void MusicSystem::AccountMemory(SKMemoryTracker* tracker) const {
  // The tracker must not be null. The settings are counted as a fixed size only while an engine
  // exists, alongside the engine and the composition registry.
  tracker->AddEvent(ES_MEM_MUSIC, sizeof(*this));
  if (!mEngine) return;
  tracker->AddEvent(ES_MEM_MUSIC, sizeof(MusicSettings));
  mEngine->AccountMemory(tracker);
  if (CompositionRegistry::Instance()) CompositionRegistry::Instance()->AccountMemory(tracker);
}

SKResult MusicSystem::GetMemoryInfo(uint32_t kitBits, uint32_t eventBits, unsigned int* used,
                                    SKMemoryTracker* details) {
  if (!mEngine) return SK_ERR_MUSIC_UNINITIALIZED;
  SKMemoryTracker tracker;
  AccountMemory(&tracker);
  if (details) *details = tracker;
  if (used) *used = tracker.Total(kitBits, eventBits);
  return SK_OK;
}
