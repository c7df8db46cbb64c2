/*
 * Declares the single-sound event implementation: its EventImpl overrides, read access to its one
 * sound and its flags word, and the private helper that lets paused channels start.
 */
#ifndef EVENTIMPLSIMPLE_H
#define EVENTIMPLSIMPLE_H

// The implementation of an event made of exactly one sound (with its spawn
// group): no layers, parameters, envelopes or user properties.

#include "EventImpl.h"

class EventSound;

class EventImplSimple : public EventImpl {
 public:
  // Bit of mFlags read from the project record; when set, starts are scheduled on the mixer clock
  // and bank usage is counted in the low half of the word.
  enum : uint32_t { FLAG_SOFTWARE = 0x1 };

  static EventImplSimple* Create();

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

  SKResult UpdateChannel(EventSound* sound, bool* frequencyChanged, bool sendCone) override;
  void VisitHeadSounds(void (*visit)(EventSound* head, void* context), void* context) override;
  SKResult SoundAt(int layer, int id, EventSound** sound) override;
  SKResult ApplyReverb() override;
  // The argument is ignored, since every sound here shares the same flags.
  bool IsSoftwareSound(const EventSound*) const override { return mFlags & FLAG_SOFTWARE; }

  EventSound* Sound() const { return mSound; }
  uint32_t Flags() const { return mFlags; }

 private:
  // Private so that objects come only from Create, which pairs with Free.
  EventImplSimple() = default;
  void StartPaused(EventSound* sound, const UpdatePass& pass);

  // Read by ReadRecord and copied by CopyForInstance and Relink.
  uint32_t mFlags = 0;
  // Owned by this object and freed in Free; null until ReadRecord, and most methods return early
  // while it is null.
  EventSound* mSound = nullptr;
};

#endif
