/*
 * Reads complex-event layers from project files, copies them for event instances, builds their
 * channel groups and DSP units, and drives their envelopes on each update. Read makes a layer that
 * owns its envelope definitions, reads its sounds and then its envelopes, and finally
 * ResolveEnvelopeParents turns stored parent indices into pointers into the links array. Copy
 * gives an instance layer its own sound copies and links, but over the template's definitions, and
 * each link adds one to the definition's refs; Free drops those refs again. SetupChannelGroup must
 * run first to create the DSP units that ApplyDSPEnvelopes and UpdateEnvelopes act on, and
 * ReleaseDSP undoes it.
 */
#include "EventLayer.h"

#include "Event.h"
#include "EventEnvelope.h"
#include "EventParameter.h"
#include "EventSound.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKChannelGroup.h"
#include "SKDSP.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The DSP type that ApplyDSPParameter treats specially. It never sets parameters above index 12 of
// this type, and it maps indices 11 and 13 as frequencies.
constexpr int kSfxReverbType = 17;

// With no pool the memory comes from the general heap. The kind only tags the allocation inside
// the pool.
void* Allocate(SimpleMemPool* pool, size_t bytes, int kind) { return pool ? pool->Alloc(bytes, kind) : SKAlloc(bytes); }

// Must be given the same pool, or null, as the Allocate call that produced the memory.
void Deallocate(SimpleMemPool* pool, void* memory) {
  if (pool)
    pool->Free(memory);
  else
    SKFree(memory);
}

// Returns raw memory only. Callers placement-construct the layer into it.
EventLayer* NewLayer(SimpleMemPool* pool) {
  void* memory = Allocate(pool, sizeof(EventLayer), SimpleMemPool::KIND_LAYER);
  return memory ? static_cast<EventLayer*>(memory) : nullptr;
}

// Links of a layer, one allocation for all of them.
LayerEnvelope* NewLinks(int count) {
  // Always uses SKAlloc, whatever pool the layer uses. Each link is placement-constructed so that
  // its list node starts out initialised; Free runs the destructors before SKFree.
  auto* links = static_cast<LayerEnvelope*>(SKAlloc(sizeof(LayerEnvelope) * count));
  if (!links) return nullptr;
  for (int i = 0; i < count; ++i) new (&links[i]) LayerEnvelope();
  return links;
}

// The DSP parameter an envelope drives, in the unit's own scale: frequencies
// of the filter and equaliser types on a logarithmic one.
void ApplyDSPParameter(LayerEnvelope& link) {
  const EventEnvelope& d = *link.definition;
  int type = 0;
  link.dsp->getType(&type);
  // Parameters past index 12 of this DSP type are left untouched.
  if (type == kSfxReverbType && d.dspIndex > 12) return;
  float v = link.Value();
  SKDSPParameterInfo info;
  link.dsp->getParameterInfo(d.dspIndex, &info);
  bool frequency = (d.dspIndex == 0 && (type == 3 || type == 4 || type == 5 || type == 10 || type == 18 || type == 22)) ||
                   (type == kSfxReverbType && (d.dspIndex == 11 || d.dspIndex == 13));
  // Linear default: v = 0.25 over a range of 0 to 20 gives 5.
  float value = info.minimum + v * (info.maximum - info.minimum);
  // The logarithmic mapping needs a positive minimum for std::log. For a range of 10 to 10000 with
  // v = 0.5 it gives exp of the mean log, about 316.2, instead of the linear 5005. On index 0, the
  // time-offset and spawn-intensity flags swap in their own conversions.
  if (d.mapping == 1 && frequency && info.minimum > 0.0f)
    value = std::exp(std::log(info.minimum) + v * (std::log(info.maximum) - std::log(info.minimum)));
  else if (d.mapping == 1 && d.dspIndex == 0 && (d.flags & EventEnvelope::EFFECT_TIME_OFFSET))
    value = EnvelopeEffect::TimeOffsetSeconds(v);
  else if (d.mapping == 1 && d.dspIndex == 0 && (d.flags & EventEnvelope::EFFECT_SPAWN_INTENSITY))
    value = EnvelopeEffect::SpawnFactor(v);
  link.dsp->setParameter(d.dspIndex, value);
}

}  // namespace

// Reading.

SKResult EventLayer::Read(ProjectFileReader& reader, uint32_t version, Event* event, SimpleMemPool* pool,
                          EventLayer** out) {
  // The layer is constructed and published through out before anything is read. So *out holds the
  // partly read layer even when an error comes back.
  EventLayer* layer = NewLayer(pool);
  if (!layer) return SK_ERR_MEMORY;
  new (layer) EventLayer();
  layer->event = event;
  // Layers made by Read own their definitions; layers made by Copy do not.
  layer->ownsDefinitions = true;
  *out = layer;
  SKResult result = SK_OK;
  // Files before 0x270000 start the record with a counted string, which is skipped.
  if (version < 0x270000) result = reader.SkipCountedString();
  uint16_t word16 = 0;
  uint32_t word = 0, soundCount = 0, envelopeCount = 0;
  // From 0x1D0000 the flags are stored as 16 bits. Older files have a 32-bit word instead, and any
  // nonzero value in it sets only FLAG_SOFTWARE.
  if (result == SK_OK && version >= 0x1D0000) {
    result = reader.ReadU16(&layer->flags);
  } else if (result == SK_OK && (result = reader.ReadU32(&word)) == SK_OK && word) {
    layer->flags = FLAG_SOFTWARE;
  }
  // The priority is stored unsigned and reinterpreted as signed, so 0xFFFF becomes -1.
  if (result == SK_OK && version >= 0x250000 && (result = reader.ReadU16(&word16)) == SK_OK)
    layer->priority = static_cast<int16_t>(word16);
  if (result == SK_OK && version >= 0x270000) {
    result = reader.ReadU16(&layer->parameterIndex);
  } else if (result == SK_OK && (result = reader.ReadU32(&word)) == SK_OK) {
    // The length is checked against both the string cap and the bytes left before any allocation
    // is made.
    if (word > ProjectFileReader::kMaxString || word > reader.Remaining()) return SK_ERR_FILE_BAD;
    // A length of 1 is read past as a single byte and leaves parameterName null. A length of 0
    // reads nothing.
    if (word > 1) {
      layer->parameterName = static_cast<char*>(SKAlloc(word + 1));
      if (!layer->parameterName) return SK_ERR_MEMORY;
      result = reader.ReadBytes(layer->parameterName, word);
      // The buffer has one extra byte, so the terminator always fits after the word bytes that
      // were read.
      layer->parameterName[word] = '\0';
    } else if (word == 1) {
      result = reader.Skip(1);
    }
  }
  // The counts are 16-bit from 0x1D0000 and 32-bit before that.
  if (result == SK_OK && version >= 0x1D0000) {
    uint16_t sounds = 0, envelopes = 0;
    result = reader.ReadU16(&sounds);
    if (result == SK_OK) result = reader.ReadU16(&envelopes);
    soundCount = sounds;
    envelopeCount = envelopes;
  } else if (result == SK_OK) {
    result = reader.ReadU32(&soundCount);
    if (result == SK_OK) result = reader.ReadU32(&envelopeCount);
  }
  if (result == SK_OK) result = layer->ReadSounds(reader, version, soundCount, pool);
  if (result == SK_OK) result = layer->ReadEnvelopes(reader, version, envelopeCount, pool);
  return result;
}

SKResult EventLayer::ReadSounds(ProjectFileReader& reader, uint32_t version, uint32_t count, SimpleMemPool* pool) {
  // Bounds count by what the file can still hold. The loop then stops at the first failing read.
  SKResult result = reader.CheckCount(count, 24);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    SoundDefRef* reference = SoundDefRef::Create(pool);
    if (!reference) return SK_ERR_MEMORY;
    EventSound* sound = EventSound::Create(pool, reference);
    if (!sound) {
      // The reference is not owned by anything yet, so it is released here when its sound cannot
      // be created.
      reference->Release(pool);
      return SK_ERR_MEMORY;
    }
    sound->SetOwner(event);
    sound->SetLayer(this);
    // The sound is linked before it reads. A sound that fails to read is therefore still in the
    // list, where Free reaches it.
    sounds.PushBack(sound->mLink);
    result = sound->Read(reader, version);
  }
  return result;
}

SKResult EventLayer::ReadEnvelopes(ProjectFileReader& reader, uint32_t version, uint32_t count, SimpleMemPool* pool) {
  // A count of zero leaves definitions and links null and envelopeCount at 0.
  if (!count) return SK_OK;
  SKResult result = reader.CheckCount(count, 20);
  if (result != SK_OK) return result;
  definitions = static_cast<EventEnvelope*>(SKAlloc(sizeof(EventEnvelope) * count));
  links = NewLinks(static_cast<int>(count));
  // Two slots per envelope: its own identifier at 2i and its parent's at 2i+1. Zeroing keeps any
  // slot that was never read null for the cleanup loop.
  char** identifiers = static_cast<char**>(SKCalloc(sizeof(char*) * count * 2));
  if (!definitions || !links || !identifiers) {
    SKFree(identifiers);
    return SK_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < count; ++i) new (&definitions[i]) EventEnvelope();
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    EventEnvelope& d = definitions[i];
    // envelopeCount follows the read, so Free releases only the definitions whose refs were
    // counted just below.
    envelopeCount = static_cast<int32_t>(i + 1);
    result = d.Read(reader, version, pool, &identifiers[2 * i], &identifiers[2 * i + 1]);
    links[i].definition = &d;
    ++d.refs;
    envelopes.PushBack(links[i].link);
    // A DSP envelope marks the layer FLAG_DSP and gives the event its own group. SetupChannelGroup
    // later relies on both.
    if (d.IsDSP()) {
      flags |= FLAG_DSP;
      event->SetStateBits(Event::STATE_OWN_GROUP, true);
    }
    // Old files name the parent by an identifier of an earlier envelope.
    const char* parent = identifiers[2 * i + 1];
    // Only earlier envelopes are searched, and when identifiers repeat the last match wins. For
    // example, envelope 2 naming "a", where envelope 0 is "a", gets parentIndex 0. No match at all
    // fails the read.
    if (result == SK_OK && version < 0x270000 && parent && *parent) {
      d.parentIndex = -1;
      for (uint32_t j = 0; j < i; ++j) {
        if (identifiers[2 * j] && std::strcmp(identifiers[2 * j], parent) == 0) d.parentIndex = static_cast<int32_t>(j);
      }
      if (d.parentIndex < 0) result = SK_ERR_INTERNAL;
    }
  }
  for (uint32_t i = 0; i < 2 * count; ++i) FreeProjectString(nullptr, identifiers[i]);
  SKFree(identifiers);
  // Parents are resolved only after every envelope has been read, because pointers into links need
  // the whole array.
  return result == SK_OK ? ResolveEnvelopeParents() : result;
}

SKResult EventLayer::ResolveEnvelopeParents() {
  // -1 means no parent. Any other index outside 0 to envelopeCount-1 rejects the file: with 3
  // envelopes, parentIndex 3 gives SK_ERR_FILE_BAD.
  for (int i = 0; i < envelopeCount; ++i) {
    EventEnvelope* d = links[i].definition;
    if (d->parentIndex == -1) {
      links[i].parent = nullptr;
      d->parent = nullptr;
      continue;
    }
    if (d->parentIndex < 0 || d->parentIndex >= envelopeCount) return SK_ERR_FILE_BAD;
    links[i].parent = &links[d->parentIndex];
    d->parent = links[d->parentIndex].definition;
  }
  return SK_OK;
}

SKResult EventLayer::Copy(const EventLayer* templ, Event* instance, SimpleMemPool* pool, EventLayer** out) {
  EventLayer* layer = NewLayer(pool);
  if (!layer) return SK_ERR_MEMORY;
  new (layer) EventLayer();
  *out = layer;
  layer->event = instance;
  layer->flags = templ->flags;
  layer->priority = templ->priority;
  layer->parameter = templ->parameter;
  // Definitions are shared and ownsDefinitions stays false, so Free and AccountMemory leave them
  // to the template's layer.
  layer->definitions = templ->definitions;
  SKResult result = SK_OK;
  // After the first failure the lambda skips the rest. A sound returned together with an error is
  // still linked, so Free reaches it.
  ForEachLinked<EventSound>(templ->sounds, [&](EventSound* source) {
    EventSound* sound = nullptr;
    if (result != SK_OK) return;
    result = EventSound::Copy(source, instance, layer, pool, &sound);
    if (sound) layer->sounds.PushBack(sound->mLink);
  });
  if (result != SK_OK || !templ->envelopeCount) return result;
  layer->links = NewLinks(templ->envelopeCount);
  if (!layer->links) return SK_ERR_MEMORY;
  // envelopeCount is set only once links exists, so Free never walks a null array.
  layer->envelopeCount = templ->envelopeCount;
  for (int i = 0; i < templ->envelopeCount; ++i) {
    layer->links[i].definition = templ->links[i].definition;
    // Each link takes a reference on the shared definition, and Free gives it back.
    ++layer->links[i].definition->refs;
    layer->envelopes.PushBack(layer->links[i].link);
  }
  return layer->ResolveEnvelopeParents();
}

void EventLayer::Free(SimpleMemPool* pool) {
  // DSP units are released while the links that hold them still exist. Then sounds are freed, and
  // each link drops its definition ref before the owning layer frees the definition contents and
  // array. Last, the links and the layer itself are destroyed, and the layer goes back to the pool
  // it came from.
  ReleaseDSP();
  ForEachLinked<EventSound>(sounds, [pool](EventSound* sound) { sound->Free(pool, true); });
  for (int i = 0; i < envelopeCount; ++i) links[i].definition->Release(pool);
  if (ownsDefinitions && definitions) {
    // Definitions that no link held any more were freed with their last link.
    for (int i = 0; i < envelopeCount; ++i) definitions[i].FreeContents(pool);
    SKFree(definitions);
  }
  for (int i = 0; i < envelopeCount; ++i) links[i].~LayerEnvelope();
  SKFree(links);
  SKFree(parameterName);
  this->~EventLayer();
  Deallocate(pool, this);
}

// Channel group and DSP units.

SKResult EventLayer::SetupChannelGroup(SKChannelGroup* eventGroup) {
  // Does nothing once a group is set, and gives disabled layers no group at all.
  if (IsDisabled() || group) return SK_OK;
  // A layer without DSP envelopes plays straight in the event's group.
  if (!(flags & FLAG_DSP)) {
    group = eventGroup;
    return SK_OK;
  }
  EventSystem* system = EventSystem::Instance();
  // The own group is nested under the event's group when there is one, and its volume and pitch
  // are reset to 1.
  SKResult result = system->LowLevelSystem()->createChannelGroup(nullptr, &ownGroup);
  if (result != SK_OK) return result;
  group = ownGroup;
  if (eventGroup) eventGroup->addGroup(ownGroup);
  ownGroup->setVolume(1.0f);
  ownGroup->setPitch(1.0f);
  // Envelopes whose parent is the surround-pan, reverb-level or reverb-balance envelope get no
  // unit. A missing one of these yields null, which a non-null parent never equals.
  const LayerEnvelope* blocked[] = {FindEnvelope(EventEnvelope::EFFECT_SURROUND_PAN),
                                    FindEnvelope(EventEnvelope::EFFECT_REVERB_LEVEL),
                                    FindEnvelope(EventEnvelope::EFFECT_REVERB_BALANCE)};
  for (int i = 0; i < envelopeCount; ++i) {
    LayerEnvelope& link = links[i];
    const EventEnvelope& d = *link.definition;
    if (!d.IsDSP() || link.dsp) continue;
    if (link.parent && (link.parent == blocked[0] || link.parent == blocked[1] || link.parent == blocked[2])) continue;
    // An envelope with a nonzero index drives a parameter on its parent's unit. Without a parent
    // it stays without one.
    if (d.dspIndex != 0) {
      link.dsp = link.parent ? link.parent->dsp : nullptr;
    } else if (d.name && system->CreateDSPByPluginName(d.name, &link.dsp) == SK_OK && link.dsp) {
      ownGroup->addDSP(link.dsp);
      link.dsp->setActive(false);
      EventEnvelope& definition = *link.definition;
      if (definition.flags & EventEnvelope::FLAG_BYPASS_WANTED)
        definition.flags &= ~EventEnvelope::FLAG_BYPASS_APPLIED;
      else
        definition.flags |= EventEnvelope::FLAG_BYPASS_APPLIED;
    }
    // The unit gets its current parameter value at once.
    if (link.dsp) ApplyDSPParameter(link);
  }
  return SK_OK;
}

// On start each unit gets its current parameter value. Only index-0 links, which created their
// units, switch them active or inactive; stopping leaves the parameters untouched.
SKResult EventLayer::ApplyDSPEnvelopes(bool starting) {
  if (IsDisabled()) return SK_OK;
  for (int i = 0; i < envelopeCount; ++i) {
    LayerEnvelope& link = links[i];
    if (!link.dsp) continue;
    if (starting) ApplyDSPParameter(link);
    if (link.definition->dspIndex == 0) link.dsp->setActive(starting);
  }
  return SK_OK;
}

SKResult EventLayer::ReleaseDSP() {
  // Nothing was set up, so there is nothing to release.
  if (!group) return SK_OK;
  for (int i = 0; i < envelopeCount; ++i) {
    // Units are released only through links without a parent. Every link's pointer is cleared
    // either way.
    if (!links[i].parent && links[i].dsp) links[i].dsp->release();
    links[i].dsp = nullptr;
  }
  if (ownGroup) ownGroup->release();
  ownGroup = nullptr;
  // Clearing group lets a later SetupChannelGroup build everything again.
  group = nullptr;
  return SK_OK;
}

void EventLayer::UpdateEnvelopes() {
  for (int i = 0; i < envelopeCount; ++i) {
    LayerEnvelope& link = links[i];
    EventEnvelope& d = *link.definition;
    if (link.dsp && IsSoftware()) {
      link.Value();
      if (!link.parent) {
        // setBypass runs only when wanted and applied differ, and then applied is made equal to
        // wanted. So each change reaches the unit once.
        bool wanted = d.flags & EventEnvelope::FLAG_BYPASS_WANTED, applied = d.flags & EventEnvelope::FLAG_BYPASS_APPLIED;
        if (wanted != applied) link.dsp->setBypass(wanted);
        d.flags = wanted ? d.flags | EventEnvelope::FLAG_BYPASS_APPLIED : d.flags & ~EventEnvelope::FLAG_BYPASS_APPLIED;
      }
      // A parameter is re-applied only when the link is dirty, which
      // EventParameter::FlagDependents sets, and its definition has FLAG_DEFAULT. Clearing dirty
      // stops it from being redone on every update.
      if ((link.flags & LayerEnvelope::FLAG_DIRTY) && (d.flags & EventEnvelope::FLAG_DEFAULT)) {
        ApplyDSPParameter(link);
        link.flags &= ~LayerEnvelope::FLAG_DIRTY;
      }
    } else if (!d.Skipped() && (d.flags & EventEnvelope::EFFECT_SPAWN_INTENSITY)) {
      spawnFactor = EnvelopeEffect::SpawnFactor(link.Value());
    }
  }
}

LayerEnvelope* EventLayer::FindEnvelope(uint32_t bits) const {
  for (int i = 0; i < envelopeCount; ++i) {
    // Searches in array order and returns a pointer into links.
    if (links[i].definition->flags & bits) return &links[i];
  }
  return nullptr;
}

LayerEnvelope* EventLayer::NextEnvelope(const LayerEnvelope* link) const {
  // Follows the envelopes list, which Read and Copy fill in array order. It relies on each node's
  // data pointing at its LayerEnvelope, and returns null after the last one.
  USLeanLink* next = link->link.mNext;
  return next ? static_cast<LayerEnvelope*>(next->mData) : nullptr;
}

bool EventLayer::HasSpawnIntensityEnvelope() const {
  // Only the first matching envelope is considered.
  LayerEnvelope* link = FindEnvelope(EventEnvelope::EFFECT_SPAWN_INTENSITY);
  return link && !link->definition->Skipped();
}

// Scheduling and the update's questions.

uint64_t EventLayer::FindLatestEnd(EventSound** sound) const {
  uint64_t latest = 0;
  *sound = nullptr;
  bool endless = false;
  // Ends of 500 and 800 give 800, along with the sound that reaches it. If an active looping group
  // has an end of 0, the result is 0 and null, however late the other ends are.
  ForEachLinked<EventSound>(sounds, [&](EventSound* s) {
    EventSound* which = nullptr;
    uint64_t end = s->FindLatestEnd(&which);
    if (!end && s->IsLooping() && s->IsGroupActive()) endless = true;
    if (end > latest) {
      latest = end;
      *sound = which;
    }
  });
  if (endless) {
    *sound = nullptr;
    return 0;
  }
  return latest;
}

void EventLayer::Reschedule() {
  // Layers that are not software layers are skipped. Every group is flagged in a first pass before
  // any group is scheduled in a second.
  if (!IsSoftware()) return;
  ForEachLinked<EventSound>(sounds, [](EventSound* s) { s->FlagGroupForScheduling(); });
  ForEachLinked<EventSound>(sounds, [](EventSound* s) { s->ScheduleGroup(); });
}

void EventLayer::ReplaceReference(const EventSound* before, EventSound* after) {
  ForEachLinked<EventSound>(sounds, [=](EventSound* s) { s->ReplaceGroupReference(before, after); });
}

bool EventLayer::OthersPlaying(const EventSound* sound) const {
  // With playing at 0 the answer is false. With playing at 1 it is true only when sound's own
  // group is inactive; with more than 1 it is always true.
  return playing && (playing > 1 || !sound->IsGroupActive());
}

bool EventLayer::AllPlainOneShots() const {
  // A layer with no sounds counts as all plain one-shots.
  bool all = true;
  ForEachLinked<EventSound>(sounds, [&all](EventSound* s) { all &= s->IsPlainOneShot(); });
  return all;
}

void EventLayer::AccountMemory(SKMemoryTracker* tracker) const {
  // tracker is dereferenced here, so it must not be null.
  tracker->AddEvent(ES_MEM_LAYER, sizeof(*this));
  ForEachLinked<EventSound>(sounds, [tracker](EventSound* s) { s->AccountMemory(tracker); });
  for (int i = 0; i < envelopeCount; ++i) {
    tracker->AddEvent(ES_MEM_ENVELOPE_LINK, sizeof(LayerEnvelope));
    // Definitions are shared with the template's layer, which counts them.
    if (!ownsDefinitions) continue;
    const EventEnvelope& d = *links[i].definition;
    // Owning layers also count each definition: the struct plus one pointer-sized slot per point,
    // which makes sizeof(EventEnvelope) + 32 for 4 points with 8-byte pointers.
    tracker->AddEvent(ES_MEM_ENVELOPE, sizeof(EventEnvelope) + d.pointCount * sizeof(void*));
    if (d.name) tracker->AddEvent(ES_MEM_STRING, std::strlen(d.name) + 1);
  }
}
