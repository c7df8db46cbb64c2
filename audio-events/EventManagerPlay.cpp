// Playing events: the play requests of scripts, the live records and their
// upkeep on the tick, and the properties sound designers give events.

#include "Event.h"
#include "EventGroup.h"
#include "EventHandle.h"
#include "EventManager.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventSound.h"
#include "EventSystem.h"
#include "EventUserProperty.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "SKSound.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace {

// Turns script play requests for named sound events into live records and keeps those records
// going on each tick. SoundEvent resolves its name to a system index, and that index is dropped
// whenever the manager's project generation changes. GetEventProperties reads an event's
// properties once and caches them, including designer-set user properties for retriggering, delay,
// cutoff and ducking. PlayEvent2D and PlayEvent3D go through PlayEventInternal, which either
// starts an instance now through StartInstance or leaves a dormant record to retry later; Register
// then adds the record to mLive. UpdateInstances walks mLive on each tick to restart, stop or
// delete records, and OnEventCallback reacts to notices the event system sends about an instance.
constexpr uint32_t kLoadNow = 0x0;
// CheckRetrigger looks at no more than this many instances of one event, and its handle buffer is
// sized from this value.
constexpr int kRetriggerScan = 100;
constexpr int32_t kMode3D = SK_3D;
constexpr int32_t kModeHeadRelative = SK_3D_HEADRELATIVE;

// Returns the squared distance so callers compare it with squared radii and take no square root.
// For example, (0,0,0) to (3,4,0) gives 25, which is exactly inside a radius of 5.
float DistanceSquared(const SKVector& a, const SKVector& b) {
  float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// Gives the milliseconds until a record's next upkeep, from 896 to 1151. The random part spreads
// records made at the same time over different ticks.
int32_t MaintenanceCountdown() {
  return 896 + std::rand() % 256;
}

// An int is converted to float. Any other type, including the -1 that marks a failed read, yields
// the fallback.
float ReadFloat(int32_t type, const EventUserProperty::Value& value, float otherwise) {
  if (type == EventUserProperty::TYPE_FLOAT) return value.f;
  if (type == EventUserProperty::TYPE_INT) return static_cast<float>(value.i);
  return otherwise;
}

// A float is truncated toward zero, so 2.9 gives 2.
int32_t ReadInt(int32_t type, const EventUserProperty::Value& value, int32_t otherwise) {
  if (type == EventUserProperty::TYPE_INT) return value.i;
  if (type == EventUserProperty::TYPE_FLOAT) return static_cast<int32_t>(value.f);
  return otherwise;
}

}  // namespace

bool SoundEvent::IsValid() {
  EventManager& manager = EventManager::Get();
  // A project was unloaded since the id was resolved: the index may now name another event.
  if (mGeneration != manager.mProjectGeneration) {
    mSystemIndex = -1;
    mGeneration = manager.mProjectGeneration;
  }
  // A cached index is returned as it is. With no name or no system, an unresolved event stays
  // invalid and no lookup is tried.
  if (mSystemIndex != -1 || mName.empty() || !manager.mSystem) return mSystemIndex != -1;
  EventProperties* properties = manager.GetEventProperties(mName);
  EventProject* project = nullptr;
  uint32_t handle = 0;
  Event::Info info;
  // Resolves through the cached properties: the project index and the event id inside that project
  // give an info-only handle, and its info carries the system-wide index. If any step fails, the
  // index stays at -1.
  if (properties && manager.mSystem->ProjectAtIndex(properties->mProjectIndex, &project) == SK_OK &&
      project->GetEventByProjectIndex(properties->mEventId, ES_MODE_INFO_ONLY, &handle) == SK_OK &&
      EventHandle::GetInfo(handle, nullptr, nullptr, &info) == SK_OK)
    mSystemIndex = info.systemIndex;
  return mSystemIndex != -1;
}

float SoundEvent::GetDuration(int32_t line) {
  if (!IsValid()) return 0.0f;
  EventManager& manager = EventManager::Get();
  // A voice line in range takes its length from the voice-line table instead of from the event.
  if (line >= 0 && static_cast<size_t>(line) < manager.mVoiceLines.size())
    return manager.mVoiceLines[static_cast<size_t>(line)].mDuration;
  EventProperties* properties = manager.GetEventProperties(mName);
  if (!properties) return 0.0f;
  // A length comes from the event's bank, which may have opened since the properties were read.
  uint32_t handle = 0;
  Event::Info info;
  // A zero duration is read again on each call until the bank reports a length. Any negative
  // length marks the event endless and also gives a negative duration.
  if (properties->mDuration == 0.0f &&
      manager.mSystem->EventAtSystemIndex(mSystemIndex, ES_MODE_INFO_ONLY, &handle) == SK_OK &&
      EventHandle::GetInfo(handle, nullptr, nullptr, &info) == SK_OK) {
    properties->mEndless = info.lengthMs < 0;
    properties->mDuration = static_cast<float>(info.lengthMs) / 1000.0f;
  }
  return properties->mDuration;
}

EventProperties* EventManager::GetEventProperties(const std::string& name) {
  auto cached = mEventProperties.find(name);
  // A failed read is not cached, so each later call for that name reads again.
  if (cached != mEventProperties.end()) return &cached->second;
  EventProperties properties;
  if (!ReadEventProperties(name, properties)) return nullptr;
  return &(mEventProperties[name] = properties);
}

bool EventManager::ReadEventProperties(const std::string& name, EventProperties& p) {
  uint32_t handle = 0;
  Event* event = nullptr;
  EventGroup* group = nullptr;
  EventProject* project = nullptr;
  EventProject::Info projectInfo;
  Event::Info info;
  // Every step from path to event, group, project and info must succeed; otherwise nothing is
  // written to p.
  if (!mSystem || mSystem->FindEventByPath(name.c_str(), ES_MODE_INFO_ONLY, &handle) != SK_OK ||
      EventHandle::Resolve(handle, &event) != SK_OK || event->GetParentGroup(&group) != SK_OK || !group ||
      group->GetParentProject(&project) != SK_OK || !project || project->GetInfo(&projectInfo) != SK_OK ||
      event->GetInfo(nullptr, nullptr, &info) != SK_OK)
    return false;
  p.mName = name;
  p.mProjectIndex = projectInfo.index;
  p.mEventId = info.infoWord;
  p.mEndless = info.lengthMs < 0;
  p.mDuration = static_cast<float>(info.lengthMs) / 1000.0f;

  // These starting values stand when the read at that index fails. A cutoff of -1 later counts as
  // no cutoff at all.
  int32_t mode = 0, headRelative = 0;
  float maxDistance = -1.0f;
  event->GetPropertyByIndex(14, &mode, false);
  event->GetPropertyByIndex(19, &headRelative, false);
  event->GetPropertyByIndex(18, &maxDistance, false);
  p.m3D = mode == kMode3D;
  p.mHeadRelative = headRelative == kModeHeadRelative;
  p.mCutoffDistance = maxDistance;

  // Maps each parameter name to its position in the event. A later duplicate name overwrites the
  // earlier position.
  int parameters = 0;
  event->GetNumParameters(&parameters);
  for (int i = 0; i < parameters; ++i) {
    EventParameter* parameter = nullptr;
    const char* parameterName = nullptr;
    int index = 0;
    if (event->GetParameterByIndex(i, &parameter) == SK_OK && parameter &&
        parameter->GetInfo(&index, &parameterName) == SK_OK && parameterName)
      p.mParameters[parameterName] = i;
  }

  int count = 0;
  event->GetNumProperties(&count);
  // Walks the properties from kFirstIndex up to the event's property count and matches each one by
  // name.
  for (int index = EventUserProperty::kFirstIndex; index < count; ++index) {
    int position = index;
    const char* property = nullptr;
    int32_t type = -1;
    EventUserProperty::Value value{};
    if (event->GetPropertyInfo(&position, &property, &type) != SK_OK || !property) continue;
    bool read = event->GetPropertyByIndex(index, &value, false) == SK_OK;
    // After a failed value read, type is -1, so each Read helper falls back to p's current value
    // or to the default it is given.
    if (!read) type = -1;
    if (std::strcmp(property, "UnloadOnSilence") == 0) {
      p.mUnloadOnSilence = ReadInt(type, value, 0) != 0;
    } else if (std::strcmp(property, "MaxRetriggerInstances") == 0) {
      p.mMaxRetriggerInstances = ReadInt(type, value, p.mMaxRetriggerInstances);
    } else if (std::strcmp(property, "MinRetriggerTime") == 0) {
      p.mMinRetriggerTime = ReadFloat(type, value, p.mMinRetriggerTime);
    } else if (std::strcmp(property, "DelayTime") == 0) {
      p.mDelayTime = ReadFloat(type, value, p.mDelayTime);
    } else if (std::strcmp(property, "RetriggerRadius") == 0) {
      p.mRetriggerRadius = ReadFloat(type, value, p.mRetriggerRadius);
    } else if (std::strcmp(property, "DisableCutoff") == 0) {
      // Only an int exactly equal to 1 removes the cutoff; a float 1.0 leaves it in place.
      if (type == EventUserProperty::TYPE_INT && value.i == 1) p.mCutoffDistance = -1.0f;
    } else if (std::strstr(property, "Duck_")) {
      p.mDuckNames.push_back(std::strlen(property) > 5 ? property + 5 : "");
      p.mDuckLevels.push_back(type == EventUserProperty::TYPE_FLOAT ? value.f : 1.0f);
    }
  }
  return true;
}

// Records.

void EventInstance::Stop(bool immediate) {
  // Ducking ends at once, even when the instance itself only fades out.
  EventManager::Get().RemoveDuckingRequest(mDuckingId);
  // A record with no instance only loses keep-alive, so the next upkeep can retire it. A playing
  // record's instance is told to stop, and OnEventCallback clears the record when the stop notice
  // comes.
  if (!IsPlaying()) {
    Set(FLAG_KEEP_ALIVE, false);
  } else {
    EventHandle::Stop(mInternalData, immediate);
  }
}

void EventInstance::SetPosition(const SKVector& position) {
  // Ignored for 2D records. For 3D records the position is kept so that a later restart can reuse
  // it.
  if (!Has(FLAG_3D)) return;
  mPosition = position;
  if (IsPlaying()) EventHandle::Set3DAttributes(mInternalData, &mPosition, nullptr, nullptr);
}

void EventInstance::SetMute(bool muted) {
  // Nothing is done when the flag already matches.
  if (Has(FLAG_MUTED) == muted) return;
  Set(FLAG_MUTED, muted);
  // A stopped record only remembers the flag; StartInstance applies it to the record's next
  // instance.
  if (IsPlaying()) EventHandle::SetMute(mInternalData, muted);
}

FactoryHandle EventManager::Register(EventInstance* record) {
  // The handle table maps the handle to the record. The record stays in mLive until
  // UpdateInstances releases the handle and deletes it.
  record->mHandle = mInstanceHandles.Allocate(record);
  mLive.push_back(record);
  return record->mHandle;
}

// The record's instance is over: what it held goes back.
void EventManager::FinishInstance(EventInstance& record) {
  // Clears the instance handle, then ends ducking and gives back any held voice line, so the
  // record can be restarted or retired.
  record.mInternalData = 0;
  RemoveDuckingRequest(record.mDuckingId);
  DetachVoice(record);
}

void EventManager::DetachVoice(EventInstance& record) {
  // The flag guard means the voice is released once, even when both the stopped and sound-released
  // notices call this.
  if (!record.Has(EventInstance::FLAG_RESIDENT_VOICE)) return;
  record.Set(EventInstance::FLAG_RESIDENT_VOICE, false);
  mVoices.LetGo(record.mVoiceSound);
  record.mVoiceSound = nullptr;
  // The counter never drops below zero, since StopAllEvents zeroes it while records may still
  // detach voices afterwards.
  if (mNumActiveVoices > 0) --mNumActiveVoices;
}

// Playing.

FactoryHandle EventManager::PlayEvent2D(SoundEvent& event, bool keepAlive, int32_t line) {
  // Returns an empty handle when the manager has not started or the name does not resolve.
  if (!mStarted || !event.IsValid()) return FactoryHandle();
  RIRALogFormatAtLevel(0, 4, "Playing sound: %s", event.mName.c_str());
  EventInstance* record = PlayEventInternal(event, keepAlive, nullptr, nullptr, line);
  if (!record) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Failed to play 2D sound: %s", event.mName.c_str());
    return FactoryHandle();
  }
  // A 3D event still plays as requested; only a warning is logged.
  if (record->Has(EventInstance::FLAG_3D))
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "The audio event %s is 3D, but the game is trying to play it as 2D.",
                         event.mName.c_str());
  return Register(record);
}

FactoryHandle EventManager::PlayEvent3D(SoundEvent& event, const SKVector& position, bool keepAlive, int32_t line) {
  if (!event.IsValid()) return FactoryHandle();
  RIRALogFormatAtLevel(0, 4, "Playing 3D sound: %s", event.mName.c_str());
  EventInstance* record = PlayEventInternal(event, keepAlive, &position, nullptr, line);
  if (!record) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Failed to play 3D sound: %s", event.mName.c_str());
    return FactoryHandle();
  }
  if (!record->Has(EventInstance::FLAG_3D))
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "The audio event %s is 2D, but the game is trying to play it as 3D.",
                         event.mName.c_str());
  // For a 3D record this stores the position and passes it on if the instance is playing. For a 2D
  // record it does nothing.
  record->SetPosition(position);
  return Register(record);
}

EventInstance* EventManager::PlayEventInternal(SoundEvent& event, bool keepAlive, const SKVector* position,
                                               EventInstance* existing, int32_t line) {
  // With an existing record, most early exits hand it back untouched. The voice-line limit and
  // missing properties return null instead.
  if (!mStarted || !event.IsValid()) return existing;
  if (line != LineCodes::kInvalidLine && mNumActiveVoices >= kMaxVoiceLines) return nullptr;
  EventProperties* properties = GetEventProperties(event.mName);
  if (!properties) return nullptr;
  const EventProperties& p = *properties;
  // Voice lines are never kept alive. Endless events always are, so upkeep restarts them after
  // they are cut off.
  if (line != LineCodes::kInvalidLine) {
    keepAlive = false;
  } else if (p.mEndless) {
    keepAlive = true;
  }
  // A minimum retrigger time admits one start per name until UpdateRetriggerTimers removes the
  // entry. For example, with 0.5, a second request 0.2 s later is refused. The timer is set before
  // the start is tried.
  if (p.mMinRetriggerTime > 0.0f) {
    if (mRetriggerTimers.count(event.mName)) return existing;
    mRetriggerTimers[event.mName] = p.mMinRetriggerTime;
  }

  EventInstance* record = existing;
  // Only a new request is delayed; an upkeep restart of a delayed record goes ahead at once.
  bool delayed = p.mDelayTime > 0.0f && !existing;
  bool startNow = !delayed;
  // Only a 3D event given a position is checked for range and crowding. A head-relative position
  // is moved into listener space first.
  if (startNow && p.m3D && position) {
    SKVector at = p.mHeadRelative ? ToListenerSpace(*position) : *position;
    // A cutoff below 0.00001, including the -1 that means none, puts every distance in range.
    float cutoff = p.mCutoffDistance >= 0.00001f ? p.mCutoffDistance : FLT_MAX;
    bool inRange = DistanceSquared(at, mListener.mPosition) <= cutoff * cutoff;
    // When the event is out of range or too crowded, a new keep-alive request gets a dormant
    // record that upkeep retries. Every other request gives up.
    if (!inRange || !CheckRetrigger(at, event, p, nullptr)) {
      if (!keepAlive || existing) return existing;
      startNow = false;
    }
  }
  if (startNow) {
    if (!StartInstance(event, p, record, existing, line)) return existing;
  } else {
    record = new EventInstance();
    record->mEvent = event;
    if (delayed) record->Set(EventInstance::FLAG_DELAYED, true);
  }

  // Flags are set from the current properties on every call, for new and reused records alike.
  bool playing = record->IsPlaying();
  record->Set(EventInstance::FLAG_3D, p.m3D);
  record->Set(EventInstance::FLAG_HEAD_RELATIVE, p.mHeadRelative);
  record->Set(EventInstance::FLAG_KEEP_ALIVE, keepAlive);
  // This method only ever sets unload-on-silence and never clears it.
  if (p.mUnloadOnSilence) record->Set(EventInstance::FLAG_UNLOAD_ON_SILENCE, true);
  record->Set(EventInstance::FLAG_RETRIGGER_RADIUS, p.mRetriggerRadius > 0.0f);
  record->Set(EventInstance::FLAG_CUTOFF, p.mCutoffDistance > 0.0f);
  if (playing) record->Set(EventInstance::FLAG_UNLOADED, false);
  // A delayed record counts its delay down in milliseconds, so 0.25 s gives 250. Every other
  // record waits for its next upkeep.
  record->mCountdown = record->Has(EventInstance::FLAG_DELAYED) ? static_cast<int32_t>(p.mDelayTime * 1000.0f)
                                                                : MaintenanceCountdown();
  // Ducking is renewed only for a started instance, and it replaces any request left from an
  // earlier one.
  if (playing && !p.mDuckNames.empty()) {
    RemoveDuckingRequest(record->mDuckingId);
    AddDuckingRequest(record->mDuckingId, p.mDuckNames, p.mDuckLevels, -1.0f);
  }
  return record;
}

// Takes an instance, starts it and ties it to the record (a new one unless
// `existing`). The callback goes on before the start: the instance asks for
// a voice line's sound while it starts.
bool EventManager::StartInstance(SoundEvent& event, const EventProperties& p, EventInstance*& record,
                                 EventInstance* existing, int32_t line) {
  SKSound* voice = nullptr;
  // A voice line outside the table is refused. A zero hard limit on the voice cache, or a failed
  // Get, refuses it as well.
  if (line != LineCodes::kInvalidLine) {
    if (line < 0 || static_cast<size_t>(line) >= mVoiceLines.size()) {
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Programmer sound in %s is unsupported", event.mName.c_str());
      return false;
    }
    if (mVoices.HardLimit() == 0 || !(voice = mVoices.Get(line, VoiceLRU::Now(), p))) return false;
  }
  uint32_t handle = 0;
  if (mSystem->EventAtSystemIndex(event.mSystemIndex, kLoadNow, &handle) != SK_OK) return false;
  // Nothing is held before this point, so the failures above need no cleanup.
  EventInstance* target = existing ? existing : new EventInstance();
  target->mEvent = event;
  if (voice) {
    target->mVoiceSound = voice;
    target->Set(EventInstance::FLAG_RESIDENT_VOICE, true);
    // Hold pairs with the LetGo in DetachVoice, which also lowers the active-voice count again.
    mVoices.Hold(voice);
    ++mNumActiveVoices;
  }
  target->mInternalData = handle;
  EventHandle::SetCallback(handle, OnEventCallback, target);
  // On a failed start, the callback is cleared first so that no notice reaches a record that may
  // be deleted. FinishInstance then undoes the voice hold and the count.
  if (EventHandle::Start(handle) != SK_OK) {
    EventHandle::SetCallback(handle, nullptr, nullptr);
    FinishInstance(*target);
    if (!existing) delete target;
    return false;
  }
  // A record muted before its instance ended keeps its new instance muted.
  if (target->Has(EventInstance::FLAG_MUTED)) EventHandle::SetMute(handle, true);
  record = target;
  return true;
}

bool EventManager::CheckRetrigger(const SKVector& position, SoundEvent& event, const EventProperties& p,
                                  const EventInstance* ignore) {
  // Anything that cannot be checked counts as allowed: a manager not started, a head-relative
  // event, an unresolved event or no retrigger radius.
  if (!mStarted || p.mHeadRelative || !event.IsValid() || !(p.mRetriggerRadius > 0.0f)) return true;
  uint32_t handle = 0;
  uint32_t handles[kRetriggerScan];
  Event::Info info;
  // The info call fills at most kRetriggerScan handles of the event's instances and reports how
  // many it found in handleCount.
  info.handleCount = kRetriggerScan;
  info.handles = handles;
  if (mSystem->EventAtSystemIndex(event.mSystemIndex, ES_MODE_INFO_ONLY, &handle) != SK_OK ||
      EventHandle::GetInfo(handle, nullptr, nullptr, &info) != SK_OK)
    return true;
  int count = 0;
  float radius2 = p.mRetriggerRadius * p.mRetriggerRadius;
  for (int i = 0; i < info.handleCount && i < kRetriggerScan; ++i) {
    // Skips the record's own instance so that, during upkeep, it does not count against itself.
    if (ignore && handles[i] == ignore->mInternalData) continue;
    uint32_t state = 0;
    if (EventHandle::GetPlayState(handles[i], &state) != SK_OK || !(state & Event::PLAY_PLAYING)) continue;
    SKVector at;
    if (EventHandle::Get3DAttributes(handles[i], &at, nullptr, nullptr) != SK_OK) continue;
    // Returns false at the first nearby playing instance over the limit. For example, with
    // MaxRetriggerInstances 2 and three playing nearby, the third one gives false.
    if (DistanceSquared(at, position) <= radius2 && ++count > p.mMaxRetriggerInstances) return false;
  }
  return true;
}

// Upkeep on the tick.

void EventManager::UpdateInstances(float step) {
  // Converts seconds to milliseconds with truncation, so 0.0166 gives 16.
  int32_t tickMs = static_cast<int32_t>(step * 1000.0f);
  for (auto it = mLive.begin(); it != mLive.end();) {
    EventInstance* record = *it;
    if (UpdateInstance(*record, tickMs)) {
      ++it;
      continue;
    }
    // The handle is released before the delete, so it no longer maps to the record.
    mInstanceHandles.Release(record->mHandle);
    delete record;
    it = mLive.erase(it);
  }
}

// One record's upkeep; false when the record is over.
bool EventManager::UpdateInstance(EventInstance& record, int32_t tickMs) {
  Event* running = nullptr;
  // An instance freed with its event's data never reports its end.
  if (record.IsPlaying() && EventHandle::Resolve(record.mInternalData, &running) != SK_OK) FinishInstance(record);
  // Once nothing of the event plays, its data is freed and FLAG_UNLOADED prevents a repeat. Before
  // start, the record is only marked as unloaded.
  if (!record.IsPlaying() && record.Has(EventInstance::FLAG_UNLOAD_ON_SILENCE) &&
      !record.Has(EventInstance::FLAG_UNLOADED)) {
    uint32_t handle = 0;
    Event::Info info;
    bool silent = !record.mEvent.IsValid() ||
                  (mSystem->EventAtSystemIndex(record.mEvent.mSystemIndex, ES_MODE_INFO_ONLY, &handle) == SK_OK &&
                   EventHandle::GetInfo(handle, nullptr, nullptr, &info) == SK_OK && info.playingInstances == 0);
    if (silent) record.Set(EventInstance::FLAG_UNLOADED, mStarted ? UnloadEvent(record.mEvent, false) : true);
  }
  // A record that is not playing, not kept alive and not delayed is over. It stays only while it
  // still has to unload its event.
  bool waiting = record.IsPlaying() || record.Has(EventInstance::FLAG_KEEP_ALIVE) ||
                 record.Has(EventInstance::FLAG_DELAYED);
  if (!waiting) {
    return record.Has(EventInstance::FLAG_UNLOAD_ON_SILENCE) && !record.Has(EventInstance::FLAG_UNLOADED);
  }
  // For example, a countdown of 1000 with a tick of 16 becomes 984. The work below runs only once
  // the countdown runs out.
  if (record.mCountdown > tickMs) {
    record.mCountdown -= tickMs;
    return true;
  }
  // The delay is used up here. A 2D record only needs a restart when it has stopped.
  record.Set(EventInstance::FLAG_DELAYED, false);
  bool keepAlive = record.Has(EventInstance::FLAG_KEEP_ALIVE);
  if (!record.Has(EventInstance::FLAG_3D)) {
    if (!record.IsPlaying()) PlayEventInternal(record.mEvent, keepAlive, nullptr, &record, LineCodes::kInvalidLine);
    return true;
  }
  if (!record.IsPlaying()) {
    // StartInstance does not set a position, so the stored one is applied after a successful
    // restart.
    SKVector position = record.mPosition;
    PlayEventInternal(record.mEvent, keepAlive, &position, &record, LineCodes::kInvalidLine);
    if (record.IsPlaying()) record.SetPosition(position);
  } else if (record.Has(EventInstance::FLAG_RETRIGGER_RADIUS) || record.Has(EventInstance::FLAG_CUTOFF)) {
    EventProperties* p = GetEventProperties(record.mEvent.mName);
    SKVector at = record.Has(EventInstance::FLAG_HEAD_RELATIVE) ? ToListenerSpace(record.mPosition) : record.mPosition;
    if (p && record.Has(EventInstance::FLAG_CUTOFF) &&
        DistanceSquared(at, mListener.mPosition) > p->mCutoffDistance * p->mCutoffDistance) {
      EventHandle::Stop(record.mInternalData, false);
    } else if (p && record.Has(EventInstance::FLAG_RETRIGGER_RADIUS) && !CheckRetrigger(at, record.mEvent, *p, &record)) {
      EventHandle::Stop(record.mInternalData, false);
    }
  }
  record.mCountdown = MaintenanceCountdown();
  return true;
}

void EventManager::UpdateRetriggerTimers(float step) {
  for (auto it = mRetriggerTimers.begin(); it != mRetriggerTimers.end();) {
    // An entry leaves once it falls below zero. For example, 0.5 with steps of 0.2 leaves after
    // the third step.
    it->second -= step;
    it = it->second < 0.0f ? mRetriggerTimers.erase(it) : std::next(it);
  }
}

SKResult EventManager::OnEventCallback(uint32_t event, int type, void*, void* parameter2, void* data) {
  EventManager& manager = Get();
  auto* record = static_cast<EventInstance*>(data);
  // data is the record that StartInstance passed to SetCallback.
  if (!record) return SK_OK;
  switch (type) {
    case Event::CALLBACK_STOLEN:
    case Event::CALLBACK_STOPPED:
      // The callback is removed first so that no later notice touches the record.
      EventHandle::SetCallback(event, nullptr, nullptr);
      manager.FinishInstance(*record);
      return SK_OK;
    case Event::CALLBACK_SUPPLY_SOUND: {
      auto* request = static_cast<EventSoundRequest*>(parameter2);
      // Hands the system the first sub-sound of the voice line this record holds.
      if (record->Has(EventInstance::FLAG_RESIDENT_VOICE) && request)
        return record->mVoiceSound->getSubSound(0, &request->sound);
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS,
                           "Programmer sound %s trying to start that hasn't been setup properly",
                           record->mEvent.mName.c_str());
      return SK_OK;
    }
    case Event::CALLBACK_SOUND_RELEASED:
      manager.DetachVoice(*record);
      return SK_OK;
    default:
      return SK_OK;
  }
}

void EventManager::StopAllEvents() {
  for (EventInstance* record : mLive) {
    // Clearing keep-alive and delay first lets every record end on its next upkeep.
    record->Set(EventInstance::FLAG_KEEP_ALIVE | EventInstance::FLAG_DELAYED, false);
    record->Stop(true);
  }
  mVoices.Flush();
  // The counter is zeroed together with the voice cache. DetachVoice's guard then keeps it from
  // going negative.
  mNumActiveVoices = 0;
}

void EventManager::MuteAllEvents(bool mute) {
  // A stopped record keeps the flag for its next start.
  for (EventInstance* record : mLive) record->SetMute(mute);
}
