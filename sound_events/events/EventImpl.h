#ifndef EVENTIMPL_H
#define EVENTIMPL_H

// What an event is made of and how it plays: every event (template or
// instance) owns one implementation. The simple implementation holds one
// sound; events of layers, parameters and envelopes have their own.

#include "EventTypes.h"

class Event;
class EventLayer;
class EventParameter;
struct EventParameterDef;
class EventProject;
class EventSound;
class ProjectFileReader;
class SKChannelGroup;
class SimpleMemPool;
class EventProjectVisitor;
class SKMemoryTracker;
class SoundBank;
class EventUserProperty;

// The sound banks an event's sounds use: per bank the usage word (software
// sounds in the low 16 bits, others in the high 16) and the wave indices,
// each list ending with -1.
struct EventBankSummary {
  int count = 0;
  SoundBank** banks = nullptr;
  uint32_t* words = nullptr;
  int32_t** waves = nullptr;

  void Free();
  int Find(const SoundBank* bank) const;
};

class EventImpl {
 public:
  virtual ~EventImpl() = default;
  virtual void Attach(Event* event) { mEvent = event; }
  // Frees the object (its contents first).
  virtual void Free(SimpleMemPool* pool) = 0;
  virtual SKResult StopAllSounds() = 0;
  virtual SKResult Stop() = 0;
  virtual SKResult BuildBankSummary(EventBankSummary* summary) = 0;
  virtual SKResult GetLength(int* milliseconds) = 0;
  virtual SKResult GetBaseVolume(float* volume) = 0;
  virtual SKResult Start() = 0;
  virtual SKResult GetNumParameters(int* count) = 0;
  virtual SKResult GetUserProperty(const char* name, void* value) = 0;
  virtual SKResult GetUserPropertyByIndex(int index, void* value) = 0;
  virtual SKResult GetNumUserProperties(int* count) = 0;
  virtual SKResult GetUserPropertyInfo(int* index, const char** name, int32_t* type) = 0;
  virtual SKResult GetPlayState(uint32_t* state) = 0;
  virtual SKResult EndsByItself(int* ends) = 0;
  virtual SKResult CopyForInstance(Event* instance, SimpleMemPool* pool, EventImpl** copy) = 0;
  virtual SKResult Relink(Event* instance) = 0;
  virtual SKResult ReadRecord(ProjectFileReader& reader, uint32_t version) = 0;
  virtual SKResult ResolveSoundDefs(uint32_t version) = 0;
  virtual SKResult SetUserProperty(const char* name, const void* value) = 0;
  virtual SKResult SetUserPropertyByIndex(int index, const void* value) = 0;
  // One update; update flags (Event::STATE_SEND_CONE) say what else goes to the channels.
  virtual SKResult Update(unsigned int elapsedMs, uint32_t updateFlags) = 0;
  virtual void AccountMemory(SKMemoryTracker* tracker) = 0;
  // Hands the implementation and what it owns to the visitor, in walk order.
  virtual SKResult Accept(EventProjectVisitor& visitor) = 0;

  // The frame's step: parameters move, then the event updates.
  virtual SKResult FrameStep(unsigned int elapsedMs);
  // Fix-ups once the whole project file was read (names and points by index).
  virtual SKResult ResolveProjectData(EventProject*) { return SK_OK; }
  // An instance's channel group was made, or is about to go.
  virtual SKResult SetupInstance(SKChannelGroup*) { return SK_OK; }
  virtual SKResult ReleaseInstanceDSP() { return SK_OK; }
  virtual SKResult GetParameterByName(const char*, EventParameter**) { return SK_ERR_EVENT_NOTFOUND; }
  // -1 names the primary parameter.
  virtual SKResult GetParameterAt(int, EventParameter**) { return SK_ERR_EVENT_NOTFOUND; }
  virtual int ParameterPosition(const EventParameter*) const { return -1; }
  // The parameter of this event on `definition` (SK_ERR_INTERNAL when none is).
  virtual SKResult ParameterOfDefinition(const EventParameterDef*, EventParameter**) const { return SK_ERR_INTERNAL; }
  // The parameter at a parameter handle's position (no primary shortcut).
  virtual SKResult ParameterForHandle(int, EventParameter**) const { return SK_ERR_INVALID_PARAM; }
  virtual SKResult EvaluateBuiltInParameters() { return SK_OK; }
  // Replaces envelope points from a message block: u32 N, then N entries of
  // {s8 layer, s8 envelope, u32 P, P x {f32 position, f32 value, u32 shape}}.
  virtual SKResult ReplaceEnvelopePoints(const unsigned char*, uint32_t) { return SK_OK; }
  // Sends the event's reverb levels and records to the channels of its sounds.
  virtual SKResult ApplyReverb();
  // What starting a sound asks of the implementation.
  virtual bool IsSoftwareSound(const EventSound*) const { return false; }
  virtual int SoundPriority(const EventSound* sound) const;
  virtual SKChannelGroup* ChannelGroupFor(const EventSound* sound) const;
  virtual bool HasPanEnvelope(const EventSound*) const { return false; }
  virtual float StartOffsetSeconds(const EventSound* sound) const;
  virtual void SoundStarted(EventSound*) {}

  // Sends a playing sound's channel settings; *frequencyChanged when its frequency changed.
  // With sendCone the event's cone settings go out too.
  virtual SKResult UpdateChannel(EventSound* sound, bool* frequencyChanged, bool sendCone) = 0;
  // Visits the head of every spawn group (the children come with their head).
  virtual void VisitHeadSounds(void (*visit)(EventSound* head, void* context), void* context) = 0;

  // A setting of the event changed: it goes to the channels of its sounds now.
  virtual SKResult SetChannelMode();
  virtual SKResult Set3DMinMaxDistance();
  virtual SKResult Set3DAttributes();
  virtual SKResult Set3DConeSettings();
  virtual SKResult Set3DDopplerLevel();
  virtual SKResult SetReverbWetLevel();
  virtual SKResult SetReverbDryLevel();
  // Chained starts are worked out again on the mixer clock (after a pitch change).
  virtual SKResult Reschedule();
  // The sound of the layer at `layer` whose definition index is `id` (a simple
  // event's one sound); SK_ERR_INVALID_PARAM when there is none.
  virtual SKResult SoundAt(int layer, int id, EventSound** sound) = 0;
  // Sounds that follow `sound` (in its layer) follow `replacement` instead.
  virtual SKResult ReplaceSoundReference(EventSound* sound, EventSound* replacement);
  // Sounds holding a channel and the sum of what the listener hears of them.
  int CountChannels();
  float SumAudibility();

  Event* Owner() const { return mEvent; }

 protected:
  // What one update keeps while it runs over the sounds.
  struct UpdatePass {
    unsigned int elapsed = 0;
    bool active = false;        // something plays or was started
    bool childPlaying = false;  // a spawned child sounds
    bool noHold = true;
    uint64_t end = 0;  // the latest scheduled end, for chained starts
    EventSound* endSound = nullptr;
    bool frequencyChanged = false;
    bool dropped = false;
    bool sendCone = false;
  };

  // The spawn rule of a one-shot sound: counts its countdown down and starts
  // a free child when it fires. `layer` may be null (simple events).
  SKResult SpawnChild(EventLayer* layer, EventSound* head, UpdatePass& pass, EventSound** started);
  // The pass over a one-shot's children: started, counted down, or ended and given back.
  SKResult UpdateChildren(EventLayer* layer, bool software, EventSound* head, UpdatePass& pass);
  // Sample-accurate starts on the mixer clock.
  void ScheduleStart(EventSound* sound, const UpdatePass& pass, bool chained);
  void SoundEnded(EventSound* sound);

  template <typename F>
  void ForEachHead(F&& visit) {
    VisitHeadSounds([](EventSound* head, void* context) { (*static_cast<F*>(context))(head); }, &visit);
  }
  // Runs `set` on every head until one fails.
  template <typename Set>
  SKResult SetOnEveryHead(Set set);

  Event* mEvent = nullptr;
};

#endif
