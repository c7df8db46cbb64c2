#ifndef EVENTIMPLCOMPLEX_H
#define EVENTIMPLCOMPLEX_H

// The implementation of an event made of layers of sounds, parameters that
// choose among them and envelopes that shape them. Each update decides per
// sound whether it starts, spawns, keeps playing or stops, and sends the
// channel settings that changed.

#include "EventImpl.h"

class EventLayer;
class EventParameter;
class EventSound;
class LayerEnvelope;
class SKChannelGroup;

class EventImplComplex : public EventImpl {
 public:
  static EventImplComplex* Create();

  void Free(SimpleMemPool* pool) override;
  SKResult StopAllSounds() override;
  SKResult Stop() override;
  SKResult BuildBankSummary(EventBankSummary* summary) override;
  SKResult GetLength(int* milliseconds) override;
  SKResult GetBaseVolume(float* volume) override;
  SKResult Start() override;
  SKResult GetNumParameters(int* count) override;
  SKResult GetUserProperty(const char* name, void* value) override;
  SKResult GetUserPropertyByIndex(int index, void* value) override;
  SKResult GetNumUserProperties(int* count) override;
  SKResult GetUserPropertyInfo(int* index, const char** name, int32_t* type) override;
  SKResult GetPlayState(uint32_t* state) override;
  SKResult EndsByItself(int* ends) override;
  SKResult CopyForInstance(Event* instance, SimpleMemPool* pool, EventImpl** copy) override;
  SKResult Relink(Event* instance) override;
  SKResult ReadRecord(ProjectFileReader& reader, uint32_t version) override;
  SKResult ResolveSoundDefs(uint32_t version) override;
  SKResult SetUserProperty(const char* name, const void* value) override;
  SKResult SetUserPropertyByIndex(int index, const void* value) override;
  SKResult Update(unsigned int elapsedMs, uint32_t updateFlags) override;
  void AccountMemory(SKMemoryTracker* tracker) override;
  SKResult Accept(EventProjectVisitor& visitor) override;

  SKResult FrameStep(unsigned int elapsedMs) override;
  SKResult ResolveProjectData(EventProject* project) override;
  SKResult SetupInstance(SKChannelGroup* group) override;
  SKResult ReleaseInstanceDSP() override;
  SKResult GetParameterByName(const char* name, EventParameter** parameter) override;
  SKResult GetParameterAt(int position, EventParameter** parameter) override;
  int ParameterPosition(const EventParameter* parameter) const override;
  SKResult EvaluateBuiltInParameters() override;
  SKResult ApplyReverb() override;
  SKResult ReplaceEnvelopePoints(const unsigned char* block, uint32_t size) override;
  bool IsSoftwareSound(const EventSound* sound) const override;
  int SoundPriority(const EventSound* sound) const override;
  SKChannelGroup* ChannelGroupFor(const EventSound* sound) const override;
  bool HasPanEnvelope(const EventSound* sound) const override;
  float StartOffsetSeconds(const EventSound* sound) const override;
  void SoundStarted(EventSound* sound) override;

  void VisitHeadSounds(void (*visit)(EventSound* head, void* context), void* context) override;
  SKResult Set3DMinMaxDistance() override;
  SKResult Set3DAttributes() override;
  SKResult Reschedule() override;
  SKResult ReplaceSoundReference(EventSound* sound, EventSound* replacement) override;
  SKResult SoundAt(int layer, int id, EventSound** sound) override;
  SKResult ParameterOfDefinition(const EventParameterDef* definition, EventParameter** parameter) const override;
  SKResult ParameterForHandle(int position, EventParameter** parameter) const override;

  // Computes and sends the channel settings of one sound; *frequencyChanged
  // is set when its frequency was sent anew; with sendCone the cone goes too.
  SKResult UpdateSoundProperties(EventSound* sound, bool sendReverb, bool* frequencyChanged, bool sendCone);
  SKResult UpdateChannel(EventSound* sound, bool* frequencyChanged, bool sendCone) override {
    return UpdateSoundProperties(sound, false, frequencyChanged, sendCone);
  }
  // The volume factor of a sound's region fade at the value x of its layer's parameter.
  static float RegionFade(const EventSound* sound, float x);

  const USLeanList& Layers() const { return mLayers; }
  const USLeanList& Parameters() const { return mParameters; }
  const USLeanList& UserProperties() const { return mProperties; }

 private:
  EventImplComplex() = default;
  SKResult ReadParameters(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool);
  void LinkParameter(EventParameter* parameter, int position, bool byName);
  SKResult UpdateLayer(EventLayer* layer, UpdatePass& pass);
  SKResult UpdateSound(EventLayer* layer, EventSound* sound, UpdatePass& pass);
  SKResult FinishUpdate(const UpdatePass& pass);
  // 1 when the parameter cannot keep any looping sound in its region, 2 when
  // its sweep crosses one, 0 otherwise.
  int SilenceClass(const EventParameter* parameter) const;

  USLeanList mLayers;
  USLeanList mParameters;
  USLeanList mProperties;
  EventParameter* mPrimary = nullptr;
};

#endif
