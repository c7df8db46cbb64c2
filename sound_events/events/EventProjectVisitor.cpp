/*
 * Walks a loaded project depth-first, calling one virtual hook per object in a fixed order, and
 * ends the whole walk at the first hook or sub-walk that answers other than SK_OK. Walk sets the
 * top-level order. WalkGroup recurses through subgroups, and WalkEvent hands each event's
 * implementation to its Accept, which calls back into WalkLayer, WalkSound, WalkParameter or
 * WalkUserProperties. Sound definitions go through WalkSoundDef, and WalkEntry sorts their entries
 * by kind.
 */
#include "EventProjectVisitor.h"

#include "Event.h"
#include "EventEnvelope.h"
#include "EventGroup.h"
#include "EventImpl.h"
#include "EventLayer.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventReverb.h"
#include "EventSound.h"
#include "EventSystem.h"
#include "EventUserProperty.h"
#include "SoundBank.h"
#include "SoundDef.h"

namespace {

// The first result that is not SK_OK, over the objects of a list in order.
template <typename T, typename F>
SKResult WalkList(const USLeanList& list, F&& walk) {
  // Each link's data is cast to T without a check, so the list passed must hold only objects of
  // that type.
  for (USLeanLink* link = list.mHead; link; link = link->mNext) {
    SKResult result = walk(*static_cast<T*>(link->mData));
    if (result != SK_OK) return result;
  }
  return SK_OK;
}

}  // namespace

SKResult EventProjectVisitor::Walk(EventProject& project) {
  SKResult result = VisitProject(project);
  if (result == SK_OK) result = WalkList<EventGroup>(project.Groups(), [this](EventGroup& g) { return WalkGroup(g); });
  if (result == SK_OK) {
    result = WalkList<SoundDef>(project.SoundDefs(), [this](SoundDef& d) { return WalkSoundDef(d); });
  }
  if (result == SK_OK) result = WalkList<SoundBank>(project.Banks(), [this](SoundBank& b) { return VisitSoundBank(b); });
  if (result != SK_OK) return result;
  // Presets sit in one system-wide list, so only those whose Project() is this project are
  // visited; the others answer SK_OK and the walk goes on.
  return WalkList<ReverbPreset>(project.System()->ReverbPresets(), [&](ReverbPreset& preset) {
    return preset.Project() == &project ? VisitReverbPreset(preset) : SK_OK;
  });
}

SKResult EventProjectVisitor::WalkGroup(EventGroup& group) {
  SKResult result = VisitEventGroup(group);
  // Subgroups are walked before the group's own events, and the group's user properties come last,
  // after its whole subtree.
  if (result == SK_OK) result = WalkList<EventGroup>(group.Children(), [this](EventGroup& g) { return WalkGroup(g); });
  if (result == SK_OK) result = WalkList<Event>(group.Events(), [this](Event& e) { return WalkEvent(e); });
  return result == SK_OK ? WalkUserProperties(group.UserProperties()) : result;
}

SKResult EventProjectVisitor::WalkEvent(Event& event) {
  SKResult result = VisitEvent(event);
  // An event without an implementation ends after VisitEvent; otherwise the implementation's
  // Accept decides which layers, sounds and parameters follow.
  if (result != SK_OK || !event.Implementation()) return result;
  return event.Implementation()->Accept(*this);
}

SKResult EventProjectVisitor::WalkSound(EventSound& sound) {
  SKResult result = VisitEventSound(sound);
  if (result != SK_OK || !sound.Reference()) return result;
  return VisitSoundDefRef(*sound.Reference());
}

SKResult EventProjectVisitor::WalkLayer(EventLayer& layer) {
  SKResult result = VisitLayer(layer);
  if (result == SK_OK) result = WalkList<EventSound>(layer.sounds, [this](EventSound& s) { return WalkSound(s); });
  for (int32_t i = 0; i < layer.envelopeCount && result == SK_OK; ++i) {
    LayerEnvelope& link = layer.links[i];
    result = VisitEnvelopeLink(link);
    // A failed link visit ends the loop through its condition, while a link with no definition
    // just moves on to the next link.
    if (result != SK_OK || !link.definition) continue;
    EventEnvelope& definition = *link.definition;
    result = VisitEnvelopeDef(definition);
    // A null points array skips the points even when pointCount is nonzero.
    for (uint16_t p = 0; p < definition.pointCount && definition.points && result == SK_OK; ++p) {
      result = VisitEnvelopePoint(definition.points[p]);
    }
  }
  return result;
}

SKResult EventProjectVisitor::WalkParameter(EventParameter& parameter) {
  SKResult result = VisitParameter(parameter);
  if (result != SK_OK || !parameter.Definition()) return result;
  return VisitParameterDef(*parameter.Definition());
}

SKResult EventProjectVisitor::WalkUserProperties(const USLeanList& properties) {
  return WalkList<EventUserProperty>(properties, [this](EventUserProperty& p) { return VisitUserProperty(p); });
}

SKResult EventProjectVisitor::WalkSoundDef(SoundDef& definition) {
  SKResult result = VisitSoundDef(definition);
  if (result == SK_OK && definition.Properties()) {
    result = VisitSoundDefProperties(*definition.Properties());
  }
  // Entries are walked by index after the definition and its optional properties, stopping at the
  // first failure.
  for (int32_t i = 0; i < definition.EntryCount() && result == SK_OK; ++i) result = WalkEntry(definition.Entry(i));
  return result;
}

SKResult EventProjectVisitor::WalkEntry(SoundDefEntry& entry) {
  switch (entry.kind) {
    case SoundDefEntry::KIND_WAVE:
      return VisitWaveEntry(entry);
    case SoundDefEntry::KIND_OSCILLATOR:
      return VisitOscillatorEntry(entry);
    case SoundDefEntry::KIND_SILENCE:
      return VisitSilenceEntry(entry);
    case SoundDefEntry::KIND_GAME_SOUND:
      return VisitGameSoundEntry(entry);
    // An unknown kind answers SK_ERR_INTERNAL, which ends the whole walk.
    default:
      return SK_ERR_INTERNAL;
  }
}
