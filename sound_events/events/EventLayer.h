#ifndef EVENTLAYER_H
#define EVENTLAYER_H

// A layer of a complex event: its sounds, the effect envelopes that act on
// them, the parameter whose value chooses which sounds are inside their
// region, and the channel group the sounds play in (the instance's own, or
// one of the layer's own for layers with DSP envelopes).

#include "EventTypes.h"

class Event;
struct EventEnvelope;
class EventParameter;
class EventSound;
class LayerEnvelope;
class ProjectFileReader;
class SimpleMemPool;
class SKChannelGroup;
class SKMemoryTracker;

class EventLayer {
 public:
  enum : uint16_t { FLAG_NO_STARTS = 0x1, FLAG_SOFTWARE = 0x2, FLAG_DISABLED = 0x8, FLAG_DSP = 0x10 };
  static constexpr uint16_t kNoParameter = 0xFFFF;

  // Reads a layer record of a complex event owned by `event`.
  static SKResult Read(ProjectFileReader& reader, uint32_t version, Event* event, SimpleMemPool* pool,
                       EventLayer** out);
  // A layer for an instance on the template layer's sounds and envelopes.
  static SKResult Copy(const EventLayer* templ, Event* instance, SimpleMemPool* pool, EventLayer** out);
  void Free(SimpleMemPool* pool);

  SKResult SetupChannelGroup(SKChannelGroup* group);
  SKResult ReleaseDSP();
  SKResult ApplyDSPEnvelopes(bool starting);
  // Once per update before the sounds: DSP envelopes and the spawn factor.
  void UpdateEnvelopes();
  // The first envelope whose effect bits share one with `bits`.
  LayerEnvelope* FindEnvelope(uint32_t bits) const;
  LayerEnvelope* NextEnvelope(const LayerEnvelope* link) const;
  // The latest scheduled end over every spawn group (0 when a looping channel plays).
  uint64_t FindLatestEnd(EventSound** sound) const;
  void Reschedule();
  // Sounds of the layer that follow `before` follow `after` instead.
  void ReplaceReference(const EventSound* before, EventSound* after);
  bool OthersPlaying(const EventSound* sound) const;
  bool AllPlainOneShots() const;
  bool HasSpawnIntensityEnvelope() const;
  void AccountMemory(SKMemoryTracker* tracker) const;

  bool IsSoftware() const { return flags & FLAG_SOFTWARE; }
  bool IsDisabled() const { return flags & FLAG_DISABLED; }

  USLeanLink link{this};
  Event* event = nullptr;
  uint16_t flags = 0;
  int16_t priority = -1;
  int32_t playing = 0;
  EventParameter* parameter = nullptr;
  uint16_t parameterIndex = kNoParameter;
  char* parameterName = nullptr;  // files before 0x270000 name the parameter
  SKChannelGroup* group = nullptr;
  SKChannelGroup* ownGroup = nullptr;
  EventSound* chainHead = nullptr;
  USLeanList sounds;
  USLeanList envelopes;
  EventEnvelope* definitions = nullptr;  // the template layer's, shared by its copies
  LayerEnvelope* links = nullptr;
  int32_t envelopeCount = 0;
  bool ownsDefinitions = false;
  float spawnFactor = 0.0f;

 private:
  EventLayer() = default;
  SKResult ReadSounds(ProjectFileReader& reader, uint32_t version, uint32_t count, SimpleMemPool* pool);
  SKResult ReadEnvelopes(ProjectFileReader& reader, uint32_t version, uint32_t count, SimpleMemPool* pool);
  SKResult ResolveEnvelopeParents();
};

#endif
