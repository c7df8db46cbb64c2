/*
 * Event implementation built from layers: each layer holds sounds, with spawned children under
 * one-shot heads, plus envelopes, and the event's parameters drive both the envelopes and the
 * layers' sound regions. ReadRecord builds layers, parameters and user properties from the project
 * file. ResolveSoundDefs and ResolveProjectData finish them, and CopyForInstance gives each
 * instance its own copies wired to its own parameters. Each frame, FrameStep evaluates the
 * parameters and then the event's update reaches Update, which runs UpdateLayer and UpdateSound
 * per layer and ends in FinishUpdate, which may stop the event. UpdateSoundProperties folds
 * envelope values, region fades and frequency links into what each channel is sent.
 */
#include "EventImplComplex.h"

#include "Event.h"
#include "EventEnvelope.h"
#include "EventLayer.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventProjectVisitor.h"
#include "EventSound.h"
#include "EventSystem.h"
#include "EventUserProperty.h"
#include "ProjectFileReader.h"
#include "SKChannelGroup.h"
#include "SKDSP.h"
#include "SKMemory.h"
#include "SKSound.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"
#include "SurroundPanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The fade-in and fade-out curves of sound regions: exponential families by
// their base, each scaled to run from 1 to 0.
float FadeCurve(float base, float factor, float exponent) { return 1.0f - (std::pow(base, exponent) - 1.0f) * factor; }

// `w` is the position through the fade-in, 0 to 1; the curve number comes from the low four bits
// of the reference's useFlags. Curve 0, and any number above 7, is a smoothstep: w 0.5 gives 0.5.
float FadeIn(uint32_t curve, float w) {
  switch (curve) {
    case 1: return w;
    case 2: return std::sqrt(w);
    case 3: return 1.0f - (std::pow(361.0f, 1.0f - w) - 1.0f) / 360.0f;
    case 4: return FadeCurve(5.8284302f, 0.20710665f, 1.0f - w);
    case 5: return FadeCurve(2.1512699f, 0.868606f, 1.0f - w);
    case 6: return FadeCurve(1.4515f, 2.2148395f, 1.0f - w);
    case 7: return FadeCurve(31.996099f, 0.032262124f, 1.0f - w);
    default: return 3.0f * w * w - 2.0f * w * w * w;
  }
}

// `f` is the position through the fade-out, 0 to 1; the number comes from the next four bits.
// Curves 6 and 7 take the constant sets in the opposite order from FadeIn.
float FadeOut(uint32_t curve, float f) {
  switch (curve) {
    case 1: return 1.0f - f;
    case 2: return std::sqrt(1.0f - f);
    case 3: return 1.0f - (std::pow(361.0f, f) - 1.0f) / 360.0f;
    case 4: return FadeCurve(5.8284302f, 0.20710665f, f);
    case 5: return FadeCurve(2.1512699f, 0.868606f, f);
    case 6: return FadeCurve(31.996099f, 0.032262124f, f);
    case 7: return FadeCurve(1.4515f, 2.2148395f, f);
    default: return 1.0f - (3.0f * f * f - 2.0f * f * f * f);
  }
}

template <typename F>
void ForEachSound(const USLeanList& layers, F&& visit) {
  ForEachLinked<EventLayer>(layers, [&visit](EventLayer* layer) {
    ForEachLinked<EventSound>(layer->sounds, [&visit, layer](EventSound* sound) {
      visit(layer, sound);
      ForEachLinked<EventSound>(sound->Children(), [&visit, layer](EventSound* child) { visit(layer, child); });
    });
  });
}

}  // namespace

EventImplComplex* EventImplComplex::Create() {
  // The object lives in SKAlloc memory with placement new; allocation failure gives null. Free
  // undoes both steps.
  void* memory = SKAlloc(sizeof(EventImplComplex));
  return memory ? new (memory) EventImplComplex() : nullptr;
}

void EventImplComplex::Free(SimpleMemPool* pool) {
  // Layers and parameters go back to the pool and properties are released before the destructor
  // runs and the memory is freed. The object must not be touched afterwards.
  ForEachLinked<EventLayer>(mLayers, [pool](EventLayer* layer) { layer->Free(pool); });
  ForEachLinked<EventParameter>(mParameters, [pool](EventParameter* p) { p->Release(pool); });
  EventUserProperty::ReleaseAll(mProperties, pool);
  this->~EventImplComplex();
  SKFree(this);
}

// Reading.

SKResult EventImplComplex::ReadRecord(ProjectFileReader& reader, uint32_t version) {
  // Without a project, the parts read below get a null pool.
  SimpleMemPool* pool = mEvent->Project() ? mEvent->Project()->Pool() : nullptr;
  uint32_t count = 0;
  SKResult result = reader.ReadU32(&count);
  // The reader vets the count before any layer is read; a failed check reads none.
  if (result == SK_OK) result = reader.CheckCount(count, 12);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    EventLayer* layer = nullptr;
    result = EventLayer::Read(reader, version, mEvent, pool, &layer);
    // A layer returned together with an error is still linked, so a later Free releases it.
    if (layer) mLayers.PushBack(layer->link);
  }
  if (result == SK_OK) result = ReadParameters(reader, version, pool);
  if (result == SK_OK) result = reader.ReadU32(&count);
  if (result == SK_OK) result = reader.CheckCount(count, 12);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    EventUserProperty* property = EventUserProperty::Create();
    // An allocation failure returns at once; properties already linked stay owned by the list.
    if (!property) return SK_ERR_MEMORY;
    // The property is linked before it is read, so a failed read still leaves it owned.
    mProperties.PushBack(property->mLink);
    result = property->Read(reader, pool);
  }
  return result;
}

SKResult EventImplComplex::ReadParameters(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool) {
  uint32_t count = 0;
  SKResult result = reader.ReadU32(&count);
  if (result == SK_OK) result = reader.CheckCount(count, 20);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    EventParameterDef* definition = nullptr;
    result = EventParameterDef::Read(reader, version, pool, &definition);
    EventParameter* parameter = nullptr;
    if (result == SK_OK) result = EventParameter::Create(definition, mEvent, pool, &parameter);
    if (definition) definition->Release(pool);
    if (result != SK_OK) return result;
    mParameters.PushBack(parameter->mLink);
    // A parameter flagged primary becomes mPrimary; a later flagged one replaces an earlier one.
    if (definition->flags & EventParameterDef::FLAG_PRIMARY) mPrimary = parameter;
    // Files older than version 0x270000 tie layers to their parameter by name; newer ones tie them
    // by position.
    LinkParameter(parameter, static_cast<int>(i), version < 0x270000);
  }
  return result;
}

// Gives the parameter at `position` the envelopes and layers it drives.
void EventImplComplex::LinkParameter(EventParameter* parameter, int position, bool byName) {
  EventParameterDef* definition = parameter->Definition();
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    for (int i = 0; i < layer->envelopeCount; ++i) {
      LayerEnvelope& link = layer->links[i];
      // Envelopes are always matched by position, whatever `byName` says; each match is wired both
      // ways, parameter to envelope and envelope to parameter definition.
      if (link.definition->parameterIndex != static_cast<uint32_t>(position)) continue;
      link.parameter = parameter;
      link.definition->parameterDef = definition;
      parameter->AddDependent(&link);
    }
    // A name match needs both names present and exactly equal.
    bool named = byName && layer->parameterName && definition->name && std::strcmp(layer->parameterName, definition->name) == 0;
    if (named || (!byName && layer->parameterIndex == position)) layer->parameter = parameter;
  });
}

SKResult EventImplComplex::ResolveSoundDefs(uint32_t version) {
  EventProject* project = mEvent->Project();
  SKResult result = SK_OK;
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    ForEachLinked<EventSound>(layer->sounds, [&](EventSound* sound) {
      // The first failure stops every later sound from being resolved.
      if (result == SK_OK) result = sound->ResolveDefinition(project, version, project->Pool());
      if (result != SK_OK) return;
      const SoundDef* definition = sound->Reference()->Definition();
      // Any chained sound, or any definition with a nonzero intervalMax, makes the whole event
      // sample accurate. That is what turns on mixer-clock scheduling in UpdateLayer.
      if (sound->IsChained() || definition->Properties()->intervalMax)
        mEvent->SetStateBits(Event::STATE_SAMPLE_ACCURATE, true);
    });
  });
  return result;
}

SKResult EventImplComplex::ResolveProjectData(EventProject* project) {
  SKResult result = SK_OK;
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    // Parameter names resolve first, then envelope points; after the first failure nothing more is
    // resolved.
    if (result == SK_OK) result = p->Definition()->ResolveName(project);
  });
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    for (int i = 0; i < layer->envelopeCount && result == SK_OK; ++i) result = layer->links[i].definition->ResolvePoints(project);
  });
  return result;
}

SKResult EventImplComplex::CopyForInstance(Event* instance, SimpleMemPool* pool, EventImpl** copy) {
  EventImplComplex* made = Create();
  if (!made) return SK_ERR_MEMORY;
  // The copy belongs to the instance from the start, so layers and parameters made below point at
  // the instance.
  made->mEvent = instance;
  SKResult result = SK_OK;
  // Layers are copied before parameters, so the parameter walk can rewire the copied layers'
  // links.
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* source) {
    EventLayer* layer = nullptr;
    if (result == SK_OK) result = EventLayer::Copy(source, instance, pool, &layer);
    if (layer) made->mLayers.PushBack(layer->link);
  });
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* source) {
    EventParameter* parameter = nullptr;
    if (result == SK_OK) result = EventParameter::Create(source->Definition(), instance, pool, &parameter);
    // After an earlier failure, or when creation fails, no parameter is added and the walk moves
    // on.
    if (!parameter) return;
    made->mParameters.PushBack(parameter->mLink);
    if (source == mPrimary) made->mPrimary = parameter;
    ForEachLinked<EventLayer>(made->mLayers, [&](EventLayer* layer) {
      for (int i = 0; i < layer->envelopeCount; ++i) {
        // Copied envelopes are matched to the new parameter by their shared definition pointer,
        // not by position.
        if (layer->links[i].definition->parameterDef != source->Definition()) continue;
        layer->links[i].parameter = parameter;
        parameter->AddDependent(&layer->links[i]);
      }
      // A layer driven by the source parameter is driven by its copy instead.
      if (layer->parameter == source) layer->parameter = parameter;
    });
  });
  ForEachLinked<EventUserProperty>(mProperties, [&](EventUserProperty* source) {
    // Once anything failed, no further property is made.
    EventUserProperty* property = result == SK_OK ? EventUserProperty::Create() : nullptr;
    if (result == SK_OK && !property) result = SK_ERR_MEMORY;
    if (!property) return;
    made->mProperties.PushBack(property->mLink);
    result = property->CopyFrom(*source);
  });
  // On failure the partial copy, with everything linked so far, is freed and *copy is left
  // untouched.
  if (result != SK_OK) {
    made->Free(pool);
    return result;
  }
  *copy = made;
  return SK_OK;
}

SKResult EventImplComplex::Relink(Event* instance) {
  Event* t = instance->TemplateOf();
  auto* source = t ? static_cast<EventImplComplex*>(t->Implementation()) : nullptr;
  // The INIT_DEFINITION_RANGES init flag is passed to every reset as `fromDefinition`.
  bool fromDefinition = EventSystem::Instance()->InitFlags() & EventParameter::INIT_DEFINITION_RANGES;
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    EventParameter* match = nullptr;
    // Each parameter is reset from the template's parameter on the same definition. The match
    // stays null when there is no template or none shares the definition. The result is always
    // SK_OK.
    if (source) source->ParameterOfDefinition(p->Definition(), &match);
    p->ResetFromTemplate(match, fromDefinition);
  });
  return SK_OK;
}

// Instances.

SKResult EventImplComplex::SetupInstance(SKChannelGroup* group) {
  SKResult result = SK_OK;
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    // After a failure no further group is set up, but every layer is still checked for a surround
    // pan envelope. Finding one flags the instance for surround panning in UpdateSoundProperties.
    if (result == SK_OK) result = layer->SetupChannelGroup(group);
    if (layer->FindEnvelope(EventEnvelope::EFFECT_SURROUND_PAN)) mEvent->SetStateBits(Event::STATE_SURROUND_PAN, true);
  });
  return result;
}

SKResult EventImplComplex::ReleaseInstanceDSP() {
  ForEachLinked<EventLayer>(mLayers, [](EventLayer* layer) { layer->ReleaseDSP(); });
  return SK_OK;
}

SKResult EventImplComplex::Start() {
  mEvent->SetStateBits(Event::STATE_MOVED, true);
  ForEachLinked<EventLayer>(mLayers, [](EventLayer* layer) {
    ForEachLinked<EventSound>(layer->sounds, [](EventSound* sound) {
      // Each sound's spawn state and wait are cleared, its start and use flags dropped, and
      // FLAG_NEW_PITCH set.
      sound->play.spawnCountdown = 0.0f;
      sound->play.spawnTotal = 0;
      sound->play.wait = 0;
      uint32_t flags = sound->Flags() & ~(EventSound::FLAG_IN_USE | EventSound::FLAG_ACTIVE |
                                          EventSound::FLAG_STARTED | EventSound::FLAG_RESTART);
      sound->SetFlags(flags | EventSound::FLAG_NEW_PITCH);
      const SoundDef* definition = sound->Reference()->Definition();
      // Two bits of the definition's flags, shifted down by four, are tested. When they equal 8
      // and flag 0x10 is clear, the sound's current choice resets to -1.
      uint32_t mode = definition ? (definition->Properties()->flags >> 4) & 0xC : 0;
      if (mode == 8 && !(definition->Properties()->flags & 0x10)) sound->Choice().current = -1;
    });
    // Every envelope is marked dirty, so the first update works each one out again.
    for (int i = 0; i < layer->envelopeCount; ++i) layer->links[i].flags |= LayerEnvelope::FLAG_DIRTY;
    layer->chainHead = nullptr;
    layer->playing = 0;
  });
  // DSP envelopes are applied only after every layer has been reset.
  ForEachLinked<EventLayer>(mLayers, [](EventLayer* layer) { layer->ApplyDSPEnvelopes(true); });
  ForEachLinked<EventParameter>(mParameters, [](EventParameter* p) {
    const EventParameterDef* d = p->Definition();
    bool ends = d->flags & (EventParameterDef::FLAG_CLAMP | EventParameterDef::FLAG_CLAMP_SIGNAL);
    // A clamped parameter with a nonzero velocity starts again from its range minimum, unless it
    // was set while the event was stopped.
    if (ends && d->velocity != 0.0f && !(p->Flags() & EventParameter::FLAG_SET_WHILE_STOPPED)) {
      float minimum = 0.0f;
      p->GetRange(&minimum, nullptr);
      p->SetValue(minimum);
    }
    // Parameters with a nonzero definition kind are evaluated once with zero elapsed time. Both
    // stopped-state flags are then cleared.
    if (d->Kind()) p->Evaluate(0);
    p->SetFlags(p->Flags() & ~(EventParameter::FLAG_SET_WHILE_STOPPED | EventParameter::FLAG_WRAPPED));
  });
  return SK_OK;
}

SKResult EventImplComplex::Stop() {
  // DSP envelopes are switched off before any sound is released.
  ForEachLinked<EventLayer>(mLayers, [](EventLayer* layer) { layer->ApplyDSPEnvelopes(false); });
  ForEachLinked<EventLayer>(mLayers, [this](EventLayer* layer) {
    ForEachLinked<EventSound>(layer->sounds, [this](EventSound* sound) {
      // Looping sounds with a channel report their end and release it. Other sounds that are
      // neither looping nor one-shot keep their channels here.
      if (sound->IsLooping() && sound->HasChannel()) {
        SoundEnded(sound);
        sound->Release();
      }
      // One-shot heads give back and release every child, and their playing and total counts go to
      // zero.
      if (sound->Flags() & EventSound::FLAG_ONE_SHOT) {
        ForEachLinked<EventSound>(sound->Children(), [](EventSound* child) {
          child->SetFlags(child->Flags() & ~EventSound::FLAG_IN_USE);
          child->Release();
        });
        sound->play.playingChildren = 0;
        sound->play.spawnTotal = 0;
      }
    });
  });
  ForEachLinked<EventParameter>(mParameters, [](EventParameter* p) {
    p->SetFlags(p->Flags() & ~EventParameter::FLAG_SET_WHILE_STOPPED);
  });
  return SK_OK;
}

SKResult EventImplComplex::StopAllSounds() {
  // Every sound and child is released with no end callbacks and no flag changes.
  ForEachSound(mLayers, [](EventLayer*, EventSound* sound) { sound->Release(); });
  return SK_OK;
}

// Settings that reach the sounds at once.

void EventImplComplex::VisitHeadSounds(void (*visit)(EventSound* head, void* context), void* context) {
  ForEachLinked<EventLayer>(mLayers, [=](EventLayer* layer) {
    // Only the layers' own sounds are heads; children are reached through their head.
    ForEachLinked<EventSound>(layer->sounds, [=](EventSound* sound) { visit(sound, context); });
  });
}

SKResult EventImplComplex::Set3DMinMaxDistance() {
  // A "(distance)" parameter spans the event's distances: its range follows the maximum.
  float maximum = mEvent->MaxDistance();
  ForEachLinked<EventParameter>(mParameters, [maximum](EventParameter* p) {
    if (p->Definition()->Kind() == EventParameterDef::KIND_DISTANCE) p->SetMaximum(maximum);
  });
  // The event is marked moved after the distance parameters get their new maximum.
  mEvent->SetStateBits(Event::STATE_MOVED, true);
  return EventImpl::Set3DMinMaxDistance();
}

SKResult EventImplComplex::Set3DAttributes() {
  SKResult result = EventImpl::Set3DAttributes();
  // FrameStep skips stopped events, so while stopped the parameters with a nonzero kind are
  // evaluated here instead.
  if (result == SK_OK && !mEvent->IsPlaying()) result = EvaluateBuiltInParameters();
  return result;
}

SKResult EventImplComplex::Reschedule() {
  ForEachLinked<EventLayer>(mLayers, [](EventLayer* layer) { layer->Reschedule(); });
  return SK_OK;
}

SKResult EventImplComplex::SoundAt(int layer, int id, EventSound** sound) {
  if (!sound) return SK_ERR_INVALID_PARAM;
  *sound = nullptr;
  int at = 0;
  // Layers are counted from 0, so a negative or too-large `layer` matches none. The first sound
  // with the asked definition index wins.
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* l) {
    if (at++ != layer) return;
    ForEachLinked<EventSound>(l->sounds, [&](EventSound* s) {
      if (!*sound && s->Reference()->DefinitionIndex() == id) *sound = s;
    });
  });
  return *sound ? SK_OK : SK_ERR_INVALID_PARAM;
}

SKResult EventImplComplex::ReplaceSoundReference(EventSound* sound, EventSound* replacement) {
  // The sound's own layer does the replacing; a sound without a layer is refused.
  if (!sound || !sound->Layer()) return SK_ERR_INVALID_PARAM;
  sound->Layer()->ReplaceReference(sound, replacement);
  return SK_OK;
}

// Frame step and update.

SKResult EventImplComplex::FrameStep(unsigned int elapsedMs) {
  // A stopped event does nothing. A paused event still updates with the full elapsed time, but its
  // parameters evaluate with a zero step.
  if (!mEvent->IsPlaying()) return SK_OK;
  unsigned int step = mEvent->IsPausedHere() ? 0 : elapsedMs;
  ForEachLinked<EventParameter>(mParameters, [step](EventParameter* p) { p->Evaluate(step); });
  return mEvent->Update(elapsedMs);
}

SKResult EventImplComplex::ReplaceEnvelopePoints(const unsigned char* block, uint32_t size) {
  auto u32 = [block](uint32_t at) {
    uint32_t value;
    std::memcpy(&value, block + at, 4);
    return value;
  };
  // At least the 4-byte entry count must be present.
  if (size < 4) return SK_ERR_INVALID_PARAM;
  uint32_t count = u32(0), at = 4;
  for (uint32_t n = 0; n < count; ++n) {
    // `at` never passes `size`, so the subtraction cannot wrap. Each entry header is two signed
    // bytes and a u32 point count, 6 bytes in all.
    if (size - at < 6) return SK_ERR_INVALID_PARAM;
    int layerAt = static_cast<signed char>(block[at]), envelopeAt = static_cast<signed char>(block[at + 1]);
    uint32_t points = u32(at + 2);
    at += 6;
    // The check divides instead of multiplying, so a huge point count cannot overflow. Example:
    // size 100, at 10 allows at most 7 points.
    if (points > (size - at) / 12) return SK_ERR_INVALID_PARAM;
    EventLayer* layer = nullptr;
    int position = 0;
    ForEachLinked<EventLayer>(mLayers, [&](EventLayer* l) {
      // Negative indexes clamp to 0. When the layer or envelope does not exist, the entry's points
      // are skipped but still stepped over.
      if (position++ == std::max(layerAt, 0)) layer = l;
    });
    int envelope = std::max(envelopeAt, 0);
    if (layer && envelope < layer->envelopeCount) {
      LayerEnvelope& link = layer->links[envelope];
      EventEnvelope& d = *link.definition;
      // Point storage only grows, and new storage is marked as neither pooled nor shared.
      if (points > d.pointCount) {
        auto* grown = static_cast<EnvelopePointValue*>(SKAlloc(sizeof(EnvelopePointValue) * points));
        if (!grown) return SK_ERR_MEMORY;
        SKFree(d.points);
        d.points = grown;
        d.flags2 &= ~(EventEnvelope::FLAG2_POOL_POINTS | EventEnvelope::FLAG2_SHARED_POINTS);
      }
      // The count is capped at 0xFFFF to fit the 16-bit field.
      d.pointCount = static_cast<uint16_t>(std::min<uint32_t>(points, 0xFFFF));
      for (uint32_t i = 0; i < d.pointCount; ++i) {
        std::memcpy(&d.points[i].position, block + at + 12 * i, 4);
        std::memcpy(&d.points[i].value, block + at + 12 * i + 4, 4);
        d.points[i].shape = u32(at + 12 * i + 8);
      }
      // Points are ordered after the copy; the envelope is then marked dirty and its cache
      // invalid, so the next update works it out again.
      SKResult result = d.OrderPoints();
      if (result != SK_OK) return result;
      link.flags |= LayerEnvelope::FLAG_DIRTY;
      d.flags &= ~EventEnvelope::FLAG_CACHE_VALID;
    }
    // `at` moves past the full point list whether or not it was applied.
    at += 12 * points;
  }
  return SK_OK;
}

SKResult EventImplComplex::ApplyReverb() {
  SKResult result = SK_OK;
  ForEachSound(mLayers, [&](EventLayer*, EventSound* sound) {
    // The walk stops at the first error; sounds without a channel are skipped.
    if (result != SK_OK || !sound->HasChannel()) return;
    SKResult r = UpdateSoundProperties(sound, true, nullptr, false);
    // Reverb is always sent here. Invalid-handle and unsupported results are ignored.
    if (r != SK_ERR_INVALID_HANDLE && r != SK_ERR_UNSUPPORTED) result = r;
  });
  return result;
}

SKResult EventImplComplex::EvaluateBuiltInParameters() {
  ForEachLinked<EventParameter>(mParameters, [](EventParameter* p) {
    if (p->Definition()->Kind()) p->Evaluate(0);
  });
  return SK_OK;
}

SKResult EventImplComplex::Update(unsigned int elapsedMs, uint32_t updateFlags) {
  UpdatePass pass;
  pass.elapsed = elapsedMs;
  // Only STATE_SEND_CONE among the update flags changes what is sent to the channels.
  pass.sendCone = updateFlags & Event::STATE_SEND_CONE;
  SKResult result = SK_OK;
  for (USLeanLink* link = mLayers.mHead; link && result == SK_OK; link = link->mNext) {
    auto* layer = static_cast<EventLayer*>(link->mData);
    // Disabled layers are skipped; the first failing layer ends the walk before any state bit
    // changes.
    if (!layer->IsDisabled()) result = UpdateLayer(layer, pass);
  }
  if (result != SK_OK) return result;
  mEvent->SetStateBits(Event::STATE_CHILD_PLAYING, pass.childPlaying);
  // The update flags are consumed: they are cleared once the pass has used them.
  mEvent->SetStateBits(updateFlags, false);
  return FinishUpdate(pass);
}

SKResult EventImplComplex::UpdateLayer(EventLayer* layer, UpdatePass& pass) {
  bool accurate = mEvent->StateFlags() & Event::STATE_SAMPLE_ACCURATE;
  // The latest end of the layer's chains is needed only for sample-accurate events; otherwise
  // chained starts get no end.
  pass.end = accurate ? layer->FindLatestEnd(&pass.endSound) : 0;
  if (!accurate) pass.endSound = nullptr;
  // These two flags are per layer, while active, childPlaying and noHold gather across all layers.
  pass.frequencyChanged = pass.dropped = false;
  layer->UpdateEnvelopes();
  ForEachLinked<EventSound>(layer->sounds, [&pass, layer](EventSound* sound) {
    // A play-out sound whose channel has stopped stops counting as playing, and the layer's count
    // drops but never below zero.
    if ((sound->Flags() & EventSound::FLAG_ACTIVE) && (sound->Flags() & EventSound::FLAG_PLAY_OUT)) {
      if (sound->IsChannelPlaying()) {
        pass.active = true;
      } else {
        if (layer->playing > 0) --layer->playing;
        sound->SetFlags(sound->Flags() & ~EventSound::FLAG_ACTIVE);
      }
    }
    // Any held sound keeps FinishUpdate from ending a one-shot event.
    if (sound->play.hold) pass.noHold = false;
  });
  SKResult result = SK_OK;
  // All heads update before any children, so a child spawned this update is handled in the same
  // pass.
  for (USLeanLink* link = layer->sounds.mHead; link && result == SK_OK; link = link->mNext)
    result = UpdateSound(layer, static_cast<EventSound*>(link->mData), pass);
  for (USLeanLink* link = layer->sounds.mHead; link && result == SK_OK; link = link->mNext) {
    auto* sound = static_cast<EventSound*>(link->mData);
    if (sound->Flags() & EventSound::FLAG_ONE_SHOT) result = UpdateChildren(layer, layer->IsSoftware(), sound, pass);
  }
  // A frequency change or a dropped child moves scheduled ends, so chained starts are worked out
  // again.
  if (result == SK_OK && (pass.frequencyChanged || pass.dropped) && accurate) layer->Reschedule();
  return result;
}

SKResult EventImplComplex::UpdateSound(EventLayer* layer, EventSound* sound, UpdatePass& pass) {
  const SoundDefRef& reference = *sound->Reference();
  const SoundDef* definition = reference.Definition();
  bool soft = layer->IsSoftware();
  bool oneShot = sound->Flags() & EventSound::FLAG_ONE_SHOT;
  bool want = true, stop = false, propertiesOnly = layer->flags & EventLayer::FLAG_NO_STARTS;
  if (EventParameter* p = layer->parameter) {
    float start = BitsToFloat(reference.regionStart), length = BitsToFloat(reference.regionLength);
    bool inside = false, crossed = false;
    // With a driving parameter, only a sound inside its region is wanted. One-shots, and play-out
    // sounds that are not active, are also wanted when RangeCrossed reports the region was
    // crossed.
    p->InRange(start, length, &inside);
    bool playOutIdle = (sound->Flags() & EventSound::FLAG_PLAY_OUT) && !(sound->Flags() & EventSound::FLAG_ACTIVE);
    if (!inside && (oneShot || playOutIdle)) p->RangeCrossed(start, length, &crossed);
    if (!inside && !crossed) {
      sound->play.spawnCountdown = 0.0f;
      // Leaving the region rearms the start flags and total count, except for a one-shot head
      // already at maxSpawned children. A definition with mode bits 1 also gets FLAG_NEW_PITCH.
      if (!oneShot || sound->play.playingChildren < static_cast<int32_t>(definition->Properties()->maxSpawned)) {
        sound->SetFlags(sound->Flags() & ~(EventSound::FLAG_STARTED | EventSound::FLAG_RESTART));
        sound->play.spawnTotal = 0;
      }
      if (definition->ModeBits() == 1) sound->SetFlags(sound->Flags() | EventSound::FLAG_NEW_PITCH);
    }
    want = inside || crossed;
    stop = !want;
  }
  if (layer->chainHead == sound) {
    // The waiting chain head starts once no other sound of the layer plays. On a software layer
    // with a known end it starts at once, and is scheduled on the clock.
    want = !(layer->OthersPlaying(sound) && !(soft && pass.end));
    stop = false;
    propertiesOnly |= !want;
  } else if (!want) {
    propertiesOnly = true;
  } else if (sound->IsChained() && !(layer->flags & EventLayer::FLAG_NO_STARTS) && layer->playing) {
    stop = false;
    if (!sound->IsGroupActive() && !(soft && pass.end)) {
      layer->chainHead = sound;
      propertiesOnly = true;
    }
  }

  EventSound* started = nullptr;
  SKResult result = SK_OK;
  if (propertiesOnly) {
    if (sound->HasChannel()) {
      result = UpdateSoundProperties(sound, false, nullptr, pass.sendCone);
      // Properties-only sounds ignore a stale channel handle; any other error ends the update.
      if (result != SK_OK && result != SK_ERR_INVALID_HANDLE) return result;
    }
  } else {
    bool playing = false;
    if (sound->HasChannel()) {
      SKResult query = sound->Channel().isPlaying(&playing);
      // A lost channel is stopped. A looping sound whose reference has valueG other than -1 gets
      // FLAG_RESTART set and FLAG_STARTED cleared.
      if (ChannelLost(query)) {
        playing = false;
        sound->StopChannel(true);
        if (reference.valueG != -1 && sound->IsLooping())
          sound->SetFlags((sound->Flags() & ~EventSound::FLAG_STARTED) | EventSound::FLAG_RESTART);
      }
    }
    // A sound already playing, or started, counts as active. Its fade start and cached volume are
    // cleared before its properties are sent below.
    if (sound->HasChannel() && (playing || (sound->Flags() & EventSound::FLAG_STARTED))) {
      pass.active = true;
      sound->play.fadeStart = -1;
      sound->play.cachedVolume = EventSound::kUnset;
      started = sound;
    } else if (sound->IsLooping() && !(sound->Flags() & EventSound::FLAG_RESTART)) {
      pass.active = true;
      result = mEvent->StartSound(sound, pass.elapsed, nullptr);
      if (result == SK_OK) {
        sound->SetFlags(sound->Flags() | EventSound::FLAG_RESTART);
        started = sound;
      } else if (result == SK_ERR_TOOMANYCHANNELS) {
        sound->play.wait += pass.elapsed;
        if (EventSystem::Instance()->InitFlags() & ES_INIT_FAIL_ON_MAX_STREAMS)
          mEvent->SetStateBits(Event::STATE_START_FAILED, true);
      } else if (result != SK_ERR_FILE_DISKEJECTED && result != SK_ERR_NOTREADY) {
        return result;
      }
    } else if (oneShot && !sound->HasChannel()) {
      // One-shot heads without a channel go through the spawn rule, which may hand back a child.
      if ((result = SpawnChild(layer, sound, pass, &started)) != SK_OK) return result;
    }
  }

  if (started && started->HasChannel()) {
    bool changed = false;
    result = UpdateSoundProperties(started, false, &changed, pass.sendCone);
    if (result != SK_OK && result != SK_ERR_INVALID_HANDLE) return result;
    pass.frequencyChanged |= changed;
    bool paused = false;
    started->Channel().getPaused(&paused);
    // A paused software start is put on the mixer clock and unpaused at once.
    if (paused && soft) {
      ScheduleStart(started, pass, sound->IsChained());
      started->Channel().setPaused(false);
    } else if (paused && !started->Head()) {
      if (started->Flags() & EventSound::FLAG_INTERVAL_SET) {
        started->SetFlags(started->Flags() & ~EventSound::FLAG_INTERVAL_SET);
      } else if ((started->play.startDelayMs -= static_cast<int32_t>(pass.elapsed)) <= 0) {
        started->Channel().setPaused(false);
      }
    }
  }
  if (stop) {
    // The end callback runs only when the sound has a channel and is not already fading (fadeStart
    // below 0).
    if (sound->HasChannel() && sound->play.fadeStart < 0) SoundEnded(sound);
    sound->play.wait = 0;
    sound->StopChannel(false);
  }
  return SK_OK;
}

SKResult EventImplComplex::FinishUpdate(const UpdatePass& pass) {
  uint32_t state = mEvent->StateFlags();
  // Children still sounding keep a one-shot event alive.
  bool active = pass.active || pass.childPlaying;
  if ((state & Event::STATE_ONE_SHOT) && !active && !(state & Event::STATE_NOT_READY) && pass.noHold) {
    bool keyedOff = false;
    ForEachLinked<EventParameter>(mParameters, [&keyedOff](EventParameter* p) {
      const EventParameterDef* d = p->Definition();
      if (!(d->flags & EventParameterDef::FLAG_SUSTAIN)) return;
      for (int i = 0; i < d->sustainCount; ++i) {
        // Only the first sustain point the value is below is used per parameter; any key-off keeps
        // the event running.
        if (p->Normalised() < d->sustain[i]) {
          p->KeyOff();
          keyedOff = true;
          return;
        }
      }
    });
    return keyedOff ? SK_OK : mEvent->Stop(true);
  }
  // An event whose parameter reached its end stops once nothing sounds, no child plays and it is
  // not fading out. The flag is cleared first so the stop happens once.
  if ((state & Event::STATE_PARAMETER_END) && !(state & (Event::STATE_FADING_OUT | Event::STATE_CHILD_PLAYING)) &&
      !active) {
    mEvent->SetStateBits(Event::STATE_PARAMETER_END, false);
    return mEvent->Stop(false);
  }
  // A failed start stops the event and reports SK_ERR_EVENT_MAXSTREAMS to the caller.
  if (state & Event::STATE_START_FAILED) {
    mEvent->SetStateBits(Event::STATE_START_FAILED, false);
    mEvent->Stop(false);
    return SK_ERR_EVENT_MAXSTREAMS;
  }
  return SK_OK;
}

// Channel settings of one sound.

float EventImplComplex::RegionFade(const EventSound* sound, float x) {
  const SoundDefRef& r = *sound->Reference();
  // `x` is the parameter's normalised value. The region runs from s to s+length, the fade-in
  // covers fraction fi of it at the front and the fade-out covers fraction fo at the back. valueA
  // is the level.
  float s = BitsToFloat(r.regionStart), length = BitsToFloat(r.regionLength), fi = BitsToFloat(r.valueB), fo = BitsToFloat(r.valueC);
  float v = r.valueA;
  // The fade-in test runs whenever any fade is set. With fi 0, a value below s falls here with w
  // 0. Example: s 0.2, length 0.4, fi 0.25 spans 0.2 to 0.3, so x 0.25 gives w 0.5, and the
  // default curve gives half of valueA.
  if ((fi > 0.0f || fo > 0.0f) && x < s + fi * length) {
    float w = x < s || fi <= 0.0f ? 0.0f : (x - s) / (fi * length);
    return v * FadeIn(r.useFlags & 0xF, w);
  }
  if (fo != 0.0f && x > s + length - fo * length) {
    // Example: fo 0.25 on that region starts fading at 0.5, so x 0.55 gives f 0.5; f is capped at
    // 1 beyond the region.
    float f = std::min(1.0f, (x - (s + length - fo * length)) / (fo * length));
    return v * FadeOut((r.useFlags >> 4) & 0xF, f);
  }
  return v;
}

SKResult EventImplComplex::UpdateSoundProperties(EventSound* sound, bool sendReverb, bool* frequencyChanged,
                                                 bool sendCone) {
  Event& e = *mEvent;
  EventLayer* layer = sound->Layer();
  int32_t wet = DecibelsToMillibels(e.mReverbWet), dry = DecibelsToMillibels(e.mReverbDry);
  float volumeFactor = 1.0f, pitchFactor = 1.0f, direct = 0.0f, reverb = 0.0f;
  bool occlusion = false;
  float frequency = 48000.0f, volume = 1.0f, pan = 0.0f;
  int priority = 0;
  // Defaults come from the low-level sound, or from the oscillator. A sound with neither is sent
  // nothing and reports success.
  if (SKSound* kitSound = sound->KitSound()) {
    SKResult result = kitSound->getDefaults(&frequency, nullptr, nullptr, nullptr);
    if (result != SK_OK) return result;
  } else if (SKDSP* dsp = sound->Oscillator()) {
    dsp->getDefaults(&frequency, &volume, &pan, &priority);
  } else {
    return SK_OK;
  }
  float inputs[16], mix[SK_SPEAKER_MAX];
  // Every input and speaker level starts at 1, so envelopes only multiply.
  std::fill(inputs, inputs + 16, 1.0f);
  std::fill(mix, mix + SK_SPEAKER_MAX, 1.0f);
  bool inputSeen = false, mixSeen = false;
  for (int i = 0; layer && i < layer->envelopeCount; ++i) {
    LayerEnvelope& link = layer->links[i];
    const EventEnvelope& d = *link.definition;
    if (d.Skipped()) continue;
    float v = link.Value();
    // An envelope acts on the first of volume, pitch, occlusion or input levels its flags name.
    // Speaker levels are tested apart from those.
    if (d.flags & EventEnvelope::EFFECT_VOLUME) {
      volumeFactor *= v;
    } else if (d.flags & EventEnvelope::EFFECT_PITCH) {
      pitchFactor *= EnvelopeEffect::PitchFactor(v);
    } else if (d.flags & EventEnvelope::EFFECT_OCCLUSION) {
      // Occlusion envelopes on DSP index 0 set the direct level and all others the reverb level;
      // the last such envelope wins.
      occlusion = true;
      (d.dspIndex == 0 ? direct : reverb) = v;
    } else if (d.flags & EventEnvelope::EFFECT_INPUT_LEVELS) {
      inputSeen = true;
      // Flag bit 16+n picks input channel n.
      for (int n = 0; n < 16; ++n) inputs[n] *= (d.flags & (0x10000u << n)) ? v : 1.0f;
    }
    if (d.flags2 & EventEnvelope::FLAG2_SPEAKER_LEVELS) {
      mixSeen = true;
      // Bit 8+n of flags2 picks speaker n.
      for (int n = 0; n < SK_SPEAKER_MAX; ++n) mix[n] *= (d.flags2 & (0x100u << n)) ? v : 1.0f;
    }
  }
  SKChannel& channel = sound->Channel();
  if (occlusion) {
    SKResult result = channel.set3DOcclusion(direct, reverb);
    if (result != SK_OK) return result;
  }
  if (inputSeen) {
    SKResult result = channel.setInputChannelMix(inputs, 16);
    if (result != SK_OK) return result;
  }
  float spread = e.mSpread, panLevel = e.mPanLevel;
  bool panSet = false;
  auto found = [layer](uint32_t bits) {
    LayerEnvelope* link = layer ? layer->FindEnvelope(bits) : nullptr;
    return link && !link->definition->Skipped() ? link : nullptr;
  };
  // Envelope values 0 to 1 map to spread 0 to 360 degrees.
  if (LayerEnvelope* link = found(EventEnvelope::EFFECT_SPREAD)) spread = 360.0f * link->Value();
  // The balance envelope sets the wet offset and the envelope after it the dry one; either forces
  // a reverb send.
  if (LayerEnvelope* link = found(EventEnvelope::EFFECT_REVERB_BALANCE)) {
    wet += EnvelopeEffect::LevelMillibels(link->Value());
    LayerEnvelope* next = layer->NextEnvelope(link);
    if (next) dry += EnvelopeEffect::LevelMillibels(next->Value());
    sendReverb = true;
  }
  if (LayerEnvelope* link = found(EventEnvelope::EFFECT_REVERB_LEVEL)) {
    wet += EnvelopeEffect::LevelMillibels(link->Value());
    sendReverb = true;
  }
  if (LayerEnvelope* link = found(EventEnvelope::EFFECT_PAN_LEVEL)) panLevel = e.mPanLevel * link->Value();
  if (LayerEnvelope* link = found(EventEnvelope::EFFECT_PAN)) {
    // Envelope 0 pans hard to 1 and 1 to -1; 0.25 gives 0.5.
    pan = 1.0f - 2.0f * link->Value();
    panSet = true;
  }
  float surround[SK_SPEAKER_MAX];
  bool surroundSet = false;
  // Surround panning needs the instance flag from SetupInstance as well as the envelope.
  LayerEnvelope* surroundLink = (e.mStateFlags & Event::STATE_SURROUND_PAN) ? found(EventEnvelope::EFFECT_SURROUND_PAN) : nullptr;
  if (surroundLink) {
    LayerEnvelope* next = layer->NextEnvelope(surroundLink);
    // Both envelopes map to -1 to 1; without a second envelope y is -1.
    float x = 2.0f * surroundLink->Value() - 1.0f, y = next ? 2.0f * next->Value() - 1.0f : -1.0f;
    int mode = SK_SPEAKERMODE_STEREO;
    EventSystem::Instance()->LowLevelSystem()->getSpeakerMode(&mode);
    // The layout is 0 to 3: plus 2 for the no-centre flag, plus 1 in 7.1 mode.
    int layout = ((surroundLink->definition->flags & EventEnvelope::FLAG_NO_CENTRE) ? 2 : 0) +
                 (mode == SK_SPEAKERMODE_7POINT1 ? 1 : 0);
    std::copy(e.mSpeakerLevels, e.mSpeakerLevels + SK_SPEAKER_MAX, surround);
    // The distance from the centre is capped at 1 and the angle is atan2(x, y); panning starts
    // from the event's speaker levels.
    PanAngle(std::min(1.0f, std::sqrt(x * x + y * y)), std::atan2(x, y), layout, surround);
    surroundSet = true;
  }
  if (mixSeen || surroundSet) {
    // Surround levels and speaker envelopes multiply; whichever is absent counts as 1.
    for (int n = 0; n < SK_SPEAKER_MAX; ++n) mix[n] = (surroundSet ? surround[n] : 1.0f) * (mixSeen ? mix[n] : 1.0f);
    SKResult result = channel.setSpeakerMix(mix);
    if (result != SK_OK && result != SK_ERR_INVALID_HANDLE) return result;
  }

  const SoundDefRef& r = *sound->Reference();
  // The region fade needs a driving parameter; otherwise the reference level valueA is used as it
  // is.
  float fade = layer && layer->parameter ? RegionFade(sound, layer->parameter->Normalised()) : r.valueA;
  volume *= fade * volumeFactor * sound->play.volumeFactor;
  frequency *= sound->play.pitchFactor * pitchFactor;
  if (r.useFlags & SoundDefRef::USE_FLAG_SET) {
    // The frequency link follows the layer's parameter when the mode flag is set, otherwise the
    // primary. Without a parameter, x equals the reference value, so the factor is 1.
    EventParameter* follow = (r.useFlags & SoundDefRef::USE_FLAG_MODE) ? (layer ? layer->parameter : nullptr) : mPrimary;
    float reference = r.valueD, k = BitsToFloat(r.valueE);
    float x = follow ? follow->Normalised() : reference;
    // The frequency is scaled by k + x/reference*(1-k): k 0.5, reference 1, x 0.5 gives 0.75. A
    // zero reference becomes 1e-8, and the result is floored at 0.
    frequency = std::max(0.0f, frequency * (k + x / (reference != 0.0f ? reference : 1e-8f) * (1.0f - k)));
  }
  // The fixed offset in valueF is added after all scaling.
  frequency += BitsToFloat(r.valueF);

  EventSound::PlayState& cache = sound->play;
  bool sameChannel = false;
  bool frequencySent = false;
  SKResult sent = cache.SendVolumeAndFrequency(channel, volume, frequency, &sameChannel, &frequencySent);
  if (sent != SK_OK) return sent;
  // A frequency change is reported only when it was sent to the same channel as before.
  if (frequencyChanged && frequencySent && sameChannel) *frequencyChanged = true;
  if ((e.mMode & SK_2D) && panSet) {
    SKResult result = channel.setPan(pan);
    // These pan errors count as accepted; only then is the pan cached.
    bool accepted = result == SK_OK || result == SK_ERR_FORMAT || result == SK_ERR_INVALID_HANDLE ||
                    result == SK_ERR_NEEDS2D;
    if (!accepted) return result;
    cache.cachedPan = pan;
  }
  if (sendReverb) {
    // Both levels are floored at -10000 millibels.
    SKResult result = e.SendReverb(channel, std::max(wet, -10000), std::max(dry, -10000));
    if (result != SK_OK) return result;
  }
  if (e.mMode & SK_3D) {
    channel.set3DSpread(spread);
    channel.set3DPanLevel(panLevel);
    channel.set3DDistanceFilter(!e.mDistanceFilter, 0.0f, e.mDistanceFilterFrequency);
    if (sendCone) channel.set3DConeSettings(e.mConeInside, e.mConeOutside, e.mConeOutsideVolume);
    // In 3D mode spread, pan level, distance filter and, when asked, cone settings go out before
    // the position.
    e.Send3DPosition(*sound);
  }
  return SK_OK;
}

// What starting a sound asks.

bool EventImplComplex::IsSoftwareSound(const EventSound* sound) const {
  return sound->Layer() && sound->Layer()->IsSoftware();
}

int EventImplComplex::SoundPriority(const EventSound* sound) const {
  const EventLayer* layer = sound->Layer();
  // A negative layer priority falls back to the event's.
  return layer && layer->priority >= 0 ? layer->priority : mEvent->Priority();
}

SKChannelGroup* EventImplComplex::ChannelGroupFor(const EventSound* sound) const {
  const EventLayer* layer = sound->Layer();
  return layer && layer->group ? layer->group : mEvent->InstanceGroup();
}

bool EventImplComplex::HasPanEnvelope(const EventSound* sound) const {
  const EventLayer* layer = sound->Layer();
  if (!layer) return false;
  if (layer->FindEnvelope(EventEnvelope::EFFECT_PAN)) return true;
  for (int i = 0; i < layer->envelopeCount; ++i) {
    const char* name = layer->links[i].definition->name;
    // An envelope named "Speaker Level" also counts as panning.
    if (name && std::strcmp(name, "Speaker Level") == 0) return true;
  }
  return false;
}

float EventImplComplex::StartOffsetSeconds(const EventSound* sound) const {
  const EventLayer* layer = sound->Layer();
  LayerEnvelope* link = layer ? layer->FindEnvelope(EventEnvelope::EFFECT_TIME_OFFSET) : nullptr;
  // A time-offset envelope adds its offset to the event's; skipped envelopes add nothing.
  float offset = link && !link->definition->Skipped() ? EnvelopeEffect::TimeOffsetSeconds(link->Value()) : 0.0f;
  return offset + mEvent->TimeOffset();
}

void EventImplComplex::SoundStarted(EventSound* sound) {
  EventLayer* layer = sound->Layer();
  if (!layer) return;
  const EventSound* head = sound->Head() ? sound->Head() : sound;
  // When the chain head, or the group whose head it is, starts, the layer stops waiting; every
  // start counts as playing in the layer.
  if (layer->chainHead == head) layer->chainHead = nullptr;
  ++layer->playing;
}

// Reports.

SKResult EventImplComplex::GetLength(int* milliseconds) {
  if (!milliseconds) return SK_ERR_INVALID_PARAM;
  *milliseconds = 0;
  bool any = false;
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    ForEachLinked<EventSound>(layer->sounds, [&](EventSound* sound) {
      any = true;
      // Once -1 is set it sticks: a looping sound, or any entry that is neither silence nor wave,
      // makes the length unknown.
      if (*milliseconds < 0) return;
      if (sound->IsLooping()) {
        *milliseconds = -1;
        return;
      }
      const SoundDef* d = sound->Reference()->Definition();
      for (int i = 0; d && i < d->EntryCount() && *milliseconds >= 0; ++i) {
        const SoundDefEntry& entry = d->Entry(i);
        if (entry.kind == SoundDefEntry::KIND_SILENCE) continue;
        if (entry.kind != SoundDefEntry::KIND_WAVE) {
          *milliseconds = -1;
          return;
        }
        // Otherwise the length is the longest wave; a wave without a bank counts as 0.
        int length = entry.bank ? static_cast<int>(entry.bank->SubsoundLengthMs(entry.subsound)) : 0;
        *milliseconds = std::max(*milliseconds, length);
      }
    });
  });
  if (!any) *milliseconds = 0;
  return SK_OK;
}

SKResult EventImplComplex::GetBaseVolume(float* volume) {
  if (!volume) return SK_ERR_INVALID_PARAM;
  float sum = 0.0f;
  ForEachLinked<EventLayer>(mLayers, [&sum](EventLayer* layer) {
    const EventSound* first = nullptr;
    ForEachLinked<EventSound>(layer->sounds, [&](EventSound* sound) {
      // Per layer, the first sound inside its region gives the level; layers without a parameter
      // take their first sound.
      bool inside = !layer->parameter;
      if (layer->parameter) {
        layer->parameter->InRange(BitsToFloat(sound->Reference()->regionStart), BitsToFloat(sound->Reference()->regionLength),
                                  &inside);
      }
      if (!first && inside) first = sound;
    });
    float v = first ? first->Reference()->valueA : 0.0f;
    for (int i = 0; i < layer->envelopeCount; ++i) {
      const EventEnvelope& d = *layer->links[i].definition;
      if (d.flags & EventEnvelope::EFFECT_VOLUME) v *= layer->links[i].Value();
      // Volume envelopes scale it and direct occlusion removes its share. Example: level 1, volume
      // 0.5, occlusion 0.2 gives 0.4; the layers are summed.
      if ((d.flags & EventEnvelope::EFFECT_OCCLUSION) && d.dspIndex == 0) v *= 1.0f - layer->links[i].Value();
    }
    sum += v;
  });
  *volume = sum;
  return SK_OK;
}

SKResult EventImplComplex::GetPlayState(uint32_t* state) {
  ForEachSound(mLayers, [state](EventLayer*, EventSound* sound) {
    // Bits are only ORed in; the caller clears the state beforehand.
    if (sound->IsChannelPlaying()) *state |= Event::PLAY_CHANNELS;
  });
  return SK_OK;
}

// Whether the event ends by itself: 1 yes, 2 it may not (a parameter keeps
// sounds in their regions), 0 no.
SKResult EventImplComplex::EndsByItself(int* ends) {
  if (!ends) return SK_ERR_INVALID_PARAM;
  *ends = 0;
  // An event that is not one-shot can only end once a clamp-signal parameter sits at the end it
  // moves toward: 1 for positive velocity, 0 for negative.
  if (!(mEvent->StateFlags() & Event::STATE_ONE_SHOT)) {
    bool swept = false;
    ForEachLinked<EventParameter>(mParameters, [&swept](EventParameter* p) {
      const EventParameterDef* d = p->Definition();
      if (!(d->flags & EventParameterDef::FLAG_CLAMP_SIGNAL)) return;
      swept |= (d->velocity > 0.0f && p->Normalised() == 1.0f) || (d->velocity < 0.0f && p->Normalised() == 0.0f);
    });
    if (!swept) return SK_OK;
  }
  bool allOneShots = true;
  // When every layer holds only plain one-shots, the event ends by itself.
  ForEachLinked<EventLayer>(mLayers, [&allOneShots](EventLayer* layer) { allOneShots &= layer->AllPlainOneShots(); });
  if (allOneShots) {
    *ends = 1;
    return SK_OK;
  }
  if (!mParameters.mCount) return SK_OK;
  int result = 1;
  // Results are gathered per parameter: 2 sticks once seen, and 0 overrides 1.
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    if (result == 2) return;
    int kind = SilenceClass(p);
    if (kind == 2 || (kind == 0 && result == 1)) result = kind;
  });
  *ends = result;
  return SK_OK;
}

int EventImplComplex::SilenceClass(const EventParameter* p) const {
  float low = 0.0f, high = 0.0f, stop = 0.0f;
  p->ReachableRange(&low, &high, &stop);
  bool anySound = false, anyRegion = false, stopInside = false, overlap = false;
  // Intervals count as overlapping when a is before the end and b at or after the start.
  auto overlaps = [](float a, float b, float start, float end) { return a < end && b >= start; };
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    if (layer->parameter != p) return;
    ForEachLinked<EventSound>(layer->sounds, [&](EventSound* sound) {
      anySound = true;
      if (sound->IsPlainOneShot()) return;
      float start = BitsToFloat(sound->Reference()->regionStart);
      float end = start + BitsToFloat(sound->Reference()->regionLength);
      anyRegion = true;
      // The stop value is inside a region when it lies in [start, end). A stop of exactly 1 also
      // counts up to the end plus a small tolerance.
      stopInside |= stop >= start && (stop < end || (stop == 1.0f && stop <= end + 0.000001f));
      // A low above high means the reachable range wraps; it is split into low-to-1 and 0-to-high.
      if (low <= high)
        overlap |= overlaps(low, high, start, end);
      else
        overlap |= overlaps(low > 1.0f ? 1.0f : low, 1.0f, start, end) || overlaps(0.0f, high, start, end);
    });
  });
  // A stop point outside every region gives 1. A single reachable value, or regions made only of
  // plain one-shots, give 0. No sounds on the parameter give 1.
  if (stop >= 0.0f && !stopInside) return 1;
  if (low == high) return 0;
  if (!anySound) return 1;
  if (!anyRegion) return 0;
  // Without a stop point the regions decide, as does any overlap with the reachable range when
  // there is one: those give 2.
  if (stop < 0.0f) return 2;
  return overlap ? 2 : 0;
}

SKResult EventImplComplex::BuildBankSummary(EventBankSummary* summary) {
  int capacity = 0;
  ForEachSound(mLayers, [&capacity](EventLayer*, EventSound* sound) {
    const SoundDef* d = sound->Reference()->Definition();
    // The capacity counts entries of heads only, and the extra slot leaves room for the -1
    // terminator.
    if (d && !sound->Head()) capacity += d->EntryCount();
  });
  summary->banks = static_cast<SoundBank**>(SKCalloc(sizeof(SoundBank*) * (capacity + 1)));
  summary->words = static_cast<uint32_t*>(SKCalloc(sizeof(uint32_t) * (capacity + 1)));
  summary->waves = static_cast<int32_t**>(SKCalloc(sizeof(int32_t*) * (capacity + 1)));
  // On any failure the arrays made so far stay in the summary for its Free.
  if (!summary->banks || !summary->words || !summary->waves) return SK_ERR_MEMORY;
  SKResult result = SK_OK;
  ForEachLinked<EventLayer>(mLayers, [&](EventLayer* layer) {
    // Software layers count in the low 16 bits of the usage word, others in the high 16.
    uint32_t usage = layer->IsSoftware() ? 1u : 0x10000u;
    ForEachLinked<EventSound>(layer->sounds, [&](EventSound* sound) {
      const SoundDef* d = sound->Reference()->Definition();
      for (int i = 0; d && i < d->EntryCount() && result == SK_OK; ++i) {
        const SoundDefEntry& entry = d->Entry(i);
        if (entry.kind != SoundDefEntry::KIND_WAVE || !entry.bank) continue;
        int bank = summary->Find(entry.bank);
        if (bank < 0) {
          bank = summary->count++;
          summary->banks[bank] = entry.bank;
          summary->waves[bank] = static_cast<int32_t*>(SKAlloc(sizeof(int32_t) * (capacity + 1)));
          if (!summary->waves[bank]) {
            result = SK_ERR_MEMORY;
            return;
          }
          summary->waves[bank][0] = -1;
        }
        uint32_t& word = summary->words[bank];
        // The two halves are added apart and the low half wraps within 16 bits, so its carry never
        // reaches the high half. Example: 0x00010002 plus usage 1 gives 0x00010003.
        word = ((word & 0xFFFF0000u) + (usage & 0xFFFF0000u)) | (((word & 0xFFFFu) + (usage & 0xFFFFu)) & 0xFFFFu);
        int32_t* waves = summary->waves[bank];
        int n = 0;
        // A negative subsound index is recorded as wave 0; each wave is listed once, by linear
        // search.
        int32_t wave = entry.subsound < 0 ? 0 : entry.subsound;
        while (waves[n] >= 0 && waves[n] != wave) ++n;
        if (waves[n] < 0) {
          waves[n] = wave;
          waves[n + 1] = -1;
        }
      }
    });
  });
  return result;
}

// Parameters and user properties.

SKResult EventImplComplex::GetNumParameters(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mParameters.mCount);
  return SK_OK;
}

SKResult EventImplComplex::GetParameterByName(const char* name, EventParameter** parameter) {
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    // Names compare without case and the first match wins; *parameter must be null on entry, or it
    // is returned as found.
    if (!*parameter && SKStrICmp(p->Definition()->Name(), name) == 0) *parameter = p;
  });
  return *parameter ? SK_OK : SK_ERR_EVENT_NOTFOUND;
}

SKResult EventImplComplex::GetParameterAt(int position, EventParameter** parameter) {
  // Position -1 is the primary parameter; other positions count along the list from 0.
  if (position != -1) return ParameterForHandle(position, parameter);
  *parameter = mPrimary;
  return mPrimary ? SK_OK : SK_ERR_INVALID_PARAM;
}

SKResult EventImplComplex::ParameterOfDefinition(const EventParameterDef* definition,
                                                 EventParameter** parameter) const {
  if (!parameter) return SK_ERR_INVALID_PARAM;
  *parameter = nullptr;
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    // Parameters match by definition pointer, as in CopyForInstance and Relink.
    if (!*parameter && p->Definition() == definition) *parameter = p;
  });
  return *parameter ? SK_OK : SK_ERR_INTERNAL;
}

SKResult EventImplComplex::ParameterForHandle(int position, EventParameter** parameter) const {
  if (!parameter) return SK_ERR_INVALID_PARAM;
  *parameter = nullptr;
  int at = 0;
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    if (at++ == position) *parameter = p;
  });
  return *parameter ? SK_OK : SK_ERR_INVALID_PARAM;
}

int EventImplComplex::ParameterPosition(const EventParameter* parameter) const {
  int at = 0, found = -1;
  // A parameter not in the list gives -1.
  ForEachLinked<EventParameter>(mParameters, [&](EventParameter* p) {
    if (p == parameter) found = at;
    ++at;
  });
  return found;
}

SKResult EventImplComplex::GetUserProperty(const char* name, void* value) {
  EventUserProperty* property = EventUserProperty::Find(mProperties, name);
  if (!property) return SK_ERR_EVENT_NOTFOUND;
  // `value` must point to an EventUserProperty::Value.
  property->Get(static_cast<EventUserProperty::Value*>(value));
  return SK_OK;
}

SKResult EventImplComplex::GetUserPropertyByIndex(int index, void* value) {
  EventUserProperty* property = EventUserProperty::AtIndex(mProperties, index);
  if (!property) return SK_ERR_EVENT_NOTFOUND;
  property->Get(static_cast<EventUserProperty::Value*>(value));
  return SK_OK;
}

SKResult EventImplComplex::GetNumUserProperties(int* count) {
  if (!count) return SK_ERR_INVALID_PARAM;
  *count = static_cast<int>(mProperties.mCount);
  return SK_OK;
}

SKResult EventImplComplex::GetUserPropertyInfo(int* index, const char** name, int32_t* type) {
  return EventUserProperty::Info(mProperties, index, name, type);
}

SKResult EventImplComplex::SetUserProperty(const char* name, const void* value) {
  EventUserProperty* property = EventUserProperty::Find(mProperties, name);
  if (!property) return SK_ERR_EVENT_NOTFOUND;
  return property->Set(*static_cast<const EventUserProperty::Value*>(value));
}

SKResult EventImplComplex::SetUserPropertyByIndex(int index, const void* value) {
  EventUserProperty* property = EventUserProperty::AtIndex(mProperties, index);
  if (!property) return SK_ERR_EVENT_NOTFOUND;
  return property->Set(*static_cast<const EventUserProperty::Value*>(value));
}

void EventImplComplex::AccountMemory(SKMemoryTracker* tracker) {
  tracker->AddEvent(ES_MEM_IMPL_COMPLEX, sizeof(*this));
  ForEachLinked<EventLayer>(mLayers, [tracker](EventLayer* layer) { layer->AccountMemory(tracker); });
  // A template also counts the shared parameter definitions, so instances never count them twice.
  bool templ = mEvent->IsTemplate();
  ForEachLinked<EventParameter>(mParameters, [tracker, templ](EventParameter* p) {
    const EventParameterDef* d = p->Definition();
    size_t bytes = sizeof(EventParameter) + sizeof(void*) * d->envelopeCount;
    // The definition is shared: the template counts it.
    if (templ) bytes += sizeof(EventParameterDef) + sizeof(float) * d->sustainCount;
    tracker->AddEvent(ES_MEM_EVENT, bytes);
  });
  ForEachLinked<EventUserProperty>(mProperties, [tracker](EventUserProperty* u) { u->AccountMemory(tracker); });
}

SKResult EventImplComplex::Accept(EventProjectVisitor& visitor) {
  // The implementation is visited first, then layers and parameters in list order, then the user
  // properties. The first failure ends the walk and is returned.
  SKResult result = visitor.VisitComplexImpl(*this);
  for (USLeanLink* link = mLayers.mHead; link && result == SK_OK; link = link->mNext) {
    result = visitor.WalkLayer(*static_cast<EventLayer*>(link->mData));
  }
  for (USLeanLink* link = mParameters.mHead; link && result == SK_OK; link = link->mNext) {
    result = visitor.WalkParameter(*static_cast<EventParameter*>(link->mData));
  }
  return result == SK_OK ? visitor.WalkUserProperties(mProperties) : result;
}
