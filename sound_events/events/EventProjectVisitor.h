#ifndef EVENTPROJECTVISITOR_H
#define EVENTPROJECTVISITOR_H

// A pass over every object of a loaded project, one operation per kind of
// object; the loader's post-load passes run as one. Each operation answers
// a result, and the walk ends at the first one that is not SK_OK.

#include "EventTypes.h"

class Event;
class EventGroup;
class EventImplComplex;
class EventImplSimple;
class EventLayer;
class EventParameter;
class EventProject;
class EventSound;
class EventUserProperty;
class LayerEnvelope;
class ReverbPreset;
class SoundBank;
class SoundDef;
class SoundDefRef;
struct EnvelopePointValue;
struct EventEnvelope;
struct EventParameterDef;
struct SoundDefEntry;
struct SoundDefProperties;

class EventProjectVisitor {
 public:
  virtual ~EventProjectVisitor() = default;

  // The project; its groups with their subgroups, events and implementations
  // and the groups' user properties; its sound definitions; its banks; and
  // the system's reverb presets that belong to it.
  SKResult Walk(EventProject& project);

  virtual SKResult VisitProject(EventProject&) { return SK_OK; }
  virtual SKResult VisitSoundBank(SoundBank&) { return SK_OK; }
  virtual SKResult VisitEventGroup(EventGroup&) { return SK_OK; }
  virtual SKResult VisitEvent(Event&) { return SK_OK; }
  virtual SKResult VisitSimpleImpl(EventImplSimple&) { return SK_OK; }
  virtual SKResult VisitComplexImpl(EventImplComplex&) { return SK_OK; }
  virtual SKResult VisitLayer(EventLayer&) { return SK_OK; }
  virtual SKResult VisitParameter(EventParameter&) { return SK_OK; }
  virtual SKResult VisitParameterDef(EventParameterDef&) { return SK_OK; }
  virtual SKResult VisitUserProperty(EventUserProperty&) { return SK_OK; }
  virtual SKResult VisitEnvelopeLink(LayerEnvelope&) { return SK_OK; }
  virtual SKResult VisitEnvelopeDef(EventEnvelope&) { return SK_OK; }
  virtual SKResult VisitEnvelopePoint(EnvelopePointValue&) { return SK_OK; }
  virtual SKResult VisitReverbPreset(ReverbPreset&) { return SK_OK; }
  virtual SKResult VisitSoundDef(SoundDef&) { return SK_OK; }
  virtual SKResult VisitSoundDefProperties(const SoundDefProperties&) { return SK_OK; }
  virtual SKResult VisitWaveEntry(SoundDefEntry&) { return SK_OK; }
  virtual SKResult VisitOscillatorEntry(SoundDefEntry&) { return SK_OK; }
  virtual SKResult VisitSilenceEntry(SoundDefEntry&) { return SK_OK; }
  virtual SKResult VisitGameSoundEntry(SoundDefEntry&) { return SK_OK; }
  virtual SKResult VisitEventSound(EventSound&) { return SK_OK; }
  virtual SKResult VisitSoundDefRef(SoundDefRef&) { return SK_OK; }

  // Parts of the walk that implementations call from their Accept.
  SKResult WalkSound(EventSound& sound);
  SKResult WalkLayer(EventLayer& layer);
  SKResult WalkParameter(EventParameter& parameter);
  SKResult WalkUserProperties(const USLeanList& properties);

 private:
  SKResult WalkGroup(EventGroup& group);
  SKResult WalkEvent(Event& event);
  SKResult WalkSoundDef(SoundDef& definition);
  SKResult WalkEntry(SoundDefEntry& entry);
};

#endif
