/*
 * Shared event behaviour built on each implementation's walk over its spawn-group heads.
 * ForEachHead wraps a lambda into the function-pointer-plus-context form of VisitHeadSounds, so a
 * subclass only says which sounds are heads. Setting changes, channel counts and audibility fan
 * out over those heads. SpawnChild and UpdateChildren hold the spawn rules of one-shot sounds and
 * are called from a subclass's update with one UpdatePass that gathers what the pass saw.
 * ScheduleStart places software starts on the mixer's sample clock, using the block length and
 * rate from MixerFormat.
 */
#include "EventImpl.h"

#include "Event.h"
#include "EventLayer.h"
#include "EventParameter.h"
#include "EventSound.h"
#include "EventSystem.h"
#include "SKSystem.h"
#include "SoundBank.h"
#include "SoundDef.h"

#include <cstdlib>

namespace {

// The mixer's block length in frames and its output rate.
void MixerFormat(unsigned int* block, int* rate) {
  // The outputs hold 1024 frames and 48000 Hz before the queries, so those values remain unless
  // the low-level system writes its own.
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  int count = 0;
  *block = 1024;
  *rate = 48000;
  // getDSPBufferSize also wants a slot for the buffer count; only the block length reaches the
  // caller.
  kit->getDSPBufferSize(block, &count);
  // Only the output rate is asked for; every other format output is passed as null.
  kit->getSoftwareFormat(rate, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The base step hands the elapsed time straight to the event; implementations with parameters
// override it to move those first.
SKResult EventImpl::FrameStep(unsigned int elapsedMs) { return mEvent->Update(elapsedMs); }

// The simple defaults ignore the sound: every sound takes the event's priority, its instance
// channel group and its time offset.
int EventImpl::SoundPriority(const EventSound*) const { return mEvent->Priority(); }

SKChannelGroup* EventImpl::ChannelGroupFor(const EventSound*) const { return mEvent->InstanceGroup(); }

float EventImpl::StartOffsetSeconds(const EventSound*) const { return mEvent->TimeOffset(); }

// The base implementation sends no reverb and reports success.
SKResult EventImpl::ApplyReverb() { return SK_OK; }

template <typename Set>
SKResult EventImpl::SetOnEveryHead(Set set) {
  SKResult result = SK_OK;
  // A head walk cannot be cut short, so after the first failure the remaining heads are still
  // visited but `set` is no longer called. The first error is the one returned.
  ForEachHead([&](EventSound* head) {
    if (result == SK_OK) result = set(head);
  });
  return result;
}

SKResult EventImpl::SetChannelMode() {
  // The mode is read once before the walk, so every head gets the same value.
  uint32_t mode = mEvent->Mode();
  return SetOnEveryHead([mode](EventSound* head) { return head->SetChannelMode(mode); });
}

SKResult EventImpl::Set3DMinMaxDistance() {
  float minimum = mEvent->MinDistance(), maximum = mEvent->MaxDistance();
  // The distances are captured by value; the position is passed as is, velocity and orientation by
  // address.
  return SetOnEveryHead([=](EventSound* head) { return head->Set3DMinMaxDistance(minimum, maximum); });
}

SKResult EventImpl::Set3DAttributes() {
  const Event& e = *mEvent;
  return SetOnEveryHead(
    [&e](EventSound* head) { return head->Set3DAttributes(e.Position(), &e.Velocity(), &e.Orientation()); });
}

SKResult EventImpl::Set3DConeSettings() {
  const Event& e = *mEvent;
  return SetOnEveryHead([&e](EventSound* head) {
    return head->Set3DConeSettings(e.ConeInsideAngle(), e.ConeOutsideAngle(), e.ConeOutsideVolume());
  });
}

SKResult EventImpl::Set3DDopplerLevel() {
  float level = mEvent->DopplerLevel();
  return SetOnEveryHead([level](EventSound* head) { return head->Set3DDopplerLevel(level); });
}

SKResult EventImpl::SetReverbWetLevel() {
  float wet = mEvent->ReverbWet();
  return SetOnEveryHead([wet](EventSound* head) { return head->SetReverbWetLevel(wet); });
}

SKResult EventImpl::SetReverbDryLevel() {
  float dry = mEvent->ReverbDry();
  return SetOnEveryHead([dry](EventSound* head) { return head->SetReverbDryLevel(dry); });
}

SKResult EventImpl::Reschedule() {
  // Every head is flagged in a first walk and only then scheduled in a second, so no group is
  // scheduled while another group of the event still lacks its flag.
  ForEachHead([](EventSound* head) { head->FlagGroupForScheduling(); });
  ForEachHead([](EventSound* head) { head->ScheduleGroup(); });
  return SK_OK;
}

SKResult EventImpl::ReplaceSoundReference(EventSound* sound, EventSound* replacement) {
  // Only a null `sound` is refused; a null replacement is passed on to every head.
  if (!sound) return SK_ERR_INVALID_PARAM;
  ForEachHead([=](EventSound* head) { head->ReplaceGroupReference(sound, replacement); });
  return SK_OK;
}

int EventImpl::CountChannels() {
  int count = 0;
  // Each head counts the channels of its own group, children included, and the counts are summed.
  ForEachHead([&count](EventSound* head) { count += head->CountChannels(); });
  return count;
}

float EventImpl::SumAudibility() {
  float sum = 0.0f;
  ForEachHead([&sum](EventSound* head) { sum += head->SumAudibility(); });
  return sum;
}

void EventImpl::SoundEnded(EventSound* sound) {
  // The choice entry comes from the group's head, or from the sound itself when it has none. The
  // callback gets the definition's name, or an empty name when there is no definition, and the
  // entry index cast to a pointer.
  const EventSound* head = sound->Head() ? sound->Head() : sound;
  const SoundDef* definition = sound->Reference()->Definition();
  int32_t entry = const_cast<EventSound*>(head)->Choice().current;
  mEvent->InvokeCallback(Event::CALLBACK_SOUND_END, const_cast<char*>(definition ? definition->Name() : ""),
                         reinterpret_cast<void*>(static_cast<intptr_t>(entry)));
}

// Sample-accurate starts: a chained sound at its predecessor's end, others
// two mixer blocks ahead; either plus the definition's random interval.
void EventImpl::ScheduleStart(EventSound* sound, const UpdatePass& pass, bool chained) {
  unsigned int block = 1024;
  int rate = 48000;
  MixerFormat(&block, &rate);
  // The random interval is worked out in samples at the mixer's rate, so it adds directly to clock
  // values.
  uint64_t interval = sound->Reference()->Definition()->RandomIntervalSamples(rate);
  // A chained sound with a known end starts exactly at that end plus the interval, and
  // play.follows records which sound it follows. Example: end 480000, interval 0, start delay
  // 480000.
  if (chained && pass.end) {
    sound->Channel().setStartDelay(pass.end + interval);
    sound->play.follows = pass.endSound;
  } else if (mEvent->StateFlags() & Event::STATE_SAMPLE_ACCURATE) {
    uint64_t now = EventSystem::Instance()->LowLevelSystem()->getDSPClock64();
    sound->Channel().setStartDelay(now + 2ull * block + interval);
  }
}

SKResult EventImpl::SpawnChild(EventLayer* layer, EventSound* head, UpdatePass& pass, EventSound** started) {
  const SoundDef* definition = head->Reference()->Definition();
  const SoundDefProperties& p = *definition->Properties();
  float lmax = static_cast<float>(p.spawnMax), lmin = static_cast<float>(p.spawnMin);
  EventSound::PlayState& s = head->play;
  // The countdown only runs when a spawn range is set (max above 0 and not below min) and time is
  // left. It is scaled by the layer's spawn factor when that envelope exists, and by the event's
  // spawn intensity. Example: 20 ms elapsed, factor 1, intensity 0.5 takes 10 off.
  if (lmax > 0.0f && lmax >= lmin && s.spawnCountdown > 0.0f) {
    float factor = layer && layer->HasSpawnIntensityEnvelope() ? layer->spawnFactor : 1.0f;
    s.spawnCountdown -= pass.elapsed * factor * mEvent->CurrentSpawnIntensity();
  }
  // A head at its maxSpawned children, or one that reached a nonzero playLimit, spawns nothing
  // this update.
  if (s.playingChildren >= static_cast<int32_t>(p.maxSpawned) || (p.playLimit && s.spawnTotal >= p.playLimit))
    return SK_OK;
  auto interval = [&p]() {
    // The interval is spawnMin when both bounds match, else spawnMin plus rand modulo the span.
    // Example: min 100, max 300 gives 100 to 299.
    return static_cast<float>(p.spawnMin == p.spawnMax ? p.spawnMin : p.spawnMin + std::rand() % (p.spawnMax - p.spawnMin));
  };
  // Without a usable range the head spawns once. FLAG_RESTART records that, and blocks further
  // spawns until the flag is cleared.
  if (lmax < 1.0f || lmax < lmin) {
    if (head->Flags() & EventSound::FLAG_RESTART) return SK_OK;
    head->SetFlags(head->Flags() | EventSound::FLAG_RESTART);
  } else {
    if (s.spawnCountdown > 0.0f) return SK_OK;
    // Overshoot is carried into the next interval: -30 plus 100 gives 70. When the overshoot
    // exceeds the interval (-150 plus 100), a fresh interval replaces it.
    s.spawnCountdown += interval();
    if (s.spawnCountdown <= 0.0f) s.spawnCountdown = interval();
  }
  int32_t current = head->Choice().current;
  // Nothing spawns while the current choice is a silence entry, or a wave whose length has already
  // been waited out.
  if (current >= 0 && current < definition->EntryCount()) {
    const SoundDefEntry& entry = definition->Entry(current);
    bool waitedOut = entry.kind == SoundDefEntry::KIND_WAVE && entry.bank &&
                     s.wait >= entry.bank->SubsoundLengthMs(entry.subsound);
    if (entry.kind == SoundDefEntry::KIND_SILENCE || waitedOut) return SK_OK;
  }
  EventSound* child = nullptr;
  // The first child not in use is taken; when every child is busy the spawn is skipped.
  ForEachLinked<EventSound>(head->Children(), [&child](EventSound* c) {
    if (!child && !c->InUse()) child = c;
  });
  if (!child) return SK_OK;
  // The child starts at the head's accumulated wait, so time lost to refused starts is skipped
  // over.
  child->play.startOffsetMs = static_cast<int32_t>(s.wait);
  bool noSound = false;
  SKResult result = mEvent->StartSound(child, pass.elapsed, &noSound);
  if (result == SK_OK) {
    // A start that made no sound succeeds without taking the child or counting it.
    if (noSound) return SK_OK;
    child->SetFlags(child->Flags() | EventSound::FLAG_IN_USE);
    ++s.playingChildren;
    ++s.spawnTotal;
    *started = child;
    return SK_OK;
  }
  // Refused starts are retried: the restart mark and countdown are cleared so the next update
  // tries again. With too many channels the wait grows, and under ES_INIT_FAIL_ON_MAX_STREAMS the
  // event is marked as failed to start.
  if (result == SK_ERR_FILE_DISKEJECTED || result == SK_ERR_NOTREADY || result == SK_ERR_TOOMANYCHANNELS) {
    head->SetFlags(head->Flags() & ~EventSound::FLAG_RESTART);
    s.spawnCountdown = 0.0f;
    if (result == SK_ERR_TOOMANYCHANNELS) {
      s.wait += pass.elapsed;
      if (EventSystem::Instance()->InitFlags() & ES_INIT_FAIL_ON_MAX_STREAMS)
        mEvent->SetStateBits(Event::STATE_START_FAILED, true);
    }
    return SK_OK;
  }
  // Any other error goes back to the update.
  return result;
}

SKResult EventImpl::UpdateChildren(EventLayer* layer, bool software, EventSound* head, UpdatePass& pass) {
  EventSound* latest = nullptr;
  // The child with the latest scheduled end is kept, so it is never dropped below.
  head->FindLatestEnd(&latest);
  bool headInside = true;
  // Without a driving parameter the head counts as inside its region.
  if (layer && layer->parameter) {
    layer->parameter->InRange(BitsToFloat(head->Reference()->regionStart), BitsToFloat(head->Reference()->regionLength),
                              &headInside);
  }
  unsigned int block = 1024;
  int rate = 48000;
  MixerFormat(&block, &rate);
  // The clock is read once, so every child is compared against the same instant.
  uint64_t now = EventSystem::Instance()->LowLevelSystem()->getDSPClock64();
  SKResult result = SK_OK;
  ForEachLinked<EventSound>(head->Children(), [&](EventSound* child) {
    // After an error the remaining children are skipped; children not in use are ignored.
    if (result != SK_OK || !child->InUse()) return;
    if (!child->HasChannel()) {
      // A child still without a channel gets its start here. The refusals SpawnChild tolerates are
      // tolerated too, and the child counts as active either way.
      SKResult started = mEvent->StartSound(child, pass.elapsed, nullptr);
      if (started != SK_OK && started != SK_ERR_FILE_DISKEJECTED && started != SK_ERR_NOTREADY &&
          started != SK_ERR_TOOMANYCHANNELS) {
        result = started;
        return;
      }
      bool paused = false;
      // A freshly started child that is paused is put on the mixer clock first when its layer is
      // software, then unpaused.
      if (child->HasChannel() && child->Channel().getPaused(&paused) == SK_OK && paused) {
        if (software) ScheduleStart(child, pass, head->IsChained());
        child->Channel().setPaused(false);
      }
      pass.active = true;
      return;
    }
    SKResult properties = UpdateChannel(child, nullptr, pass.sendCone);
    bool playing = false, drop = false;
    SKResult query = child->Channel().isPlaying(&playing);
    // A channel lost during the property send or the query, or a property send refused as an
    // invalid parameter, ends the child like one that stopped playing.
    bool lost = ChannelLost(properties) || properties == SK_ERR_INVALID_PARAM || ChannelLost(query);
    if (playing && !lost) {
      bool paused = false;
      child->Channel().getPaused(&paused);
      if (software) {
        uint64_t start = 0;
        child->Channel().getStartDelay(&start);
        // On software layers, a child whose scheduled start lies more than two blocks ahead is
        // dropped. This applies only while the head is inside its region and the child is not the
        // latest-ending one.
        drop = child != latest && headInside && start > now + 2ull * block;
      } else if (paused) {
        // A paused hardware child first spends one update clearing FLAG_INTERVAL_SET, then counts
        // startDelayMs down. Example: 50 ms in 20 ms steps goes 30, 10, -10, unpausing on the
        // third.
        if (child->Flags() & EventSound::FLAG_INTERVAL_SET)
          child->SetFlags(child->Flags() & ~EventSound::FLAG_INTERVAL_SET);
        else if ((child->play.startDelayMs -= static_cast<int32_t>(pass.elapsed)) < 1)
          child->Channel().setPaused(false);
      }
      pass.childPlaying = true;
    }
    if (!playing || lost || drop) {
      // An ended child reports its end, goes back to the free pool and is released. The head's
      // playing count drops but never below zero, and a drop is recorded so the layer reschedules.
      SoundEnded(child);
      child->SetFlags(child->Flags() & ~EventSound::FLAG_IN_USE);
      child->Release();
      if (head->play.playingChildren > 0) --head->play.playingChildren;
      pass.dropped |= drop;
    }
  });
  return result;
}

