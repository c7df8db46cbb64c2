/*
 * Lua bindings for one event instance. Each bound function first checks its arguments and fetches
 * the instance at argument 1, then resolves the handle through the event manager on every call, so
 * a released record makes the call return nothing or a default. Timing queries chain together:
 * GetTimingData reads beat times from sync points, GetTime gives the current position, and Tempo,
 * BeatFraction and MeasureFraction place that position among the beats.
 */
#include "RIRAAudioEventInstance.h"

#include "Event.h"
#include "EventHandle.h"
#include "EventManager.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "SKSystem.h"

#include <algorithm>
#include <cmath>

namespace {

// Compared against the last kept beat, not the last point read, so a run of close points collapses
// to its first.
constexpr float kDuplicateBeat = 0.01f;

// Null when the signature check on the Lua arguments fails; otherwise argument 1 as an instance.
RIRAAudioEventInstance* Self(lua_State* L, const char* signature) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAAudioEventInstance>(1, true);
}

// The record behind the instance at argument 1, or null.
EventInstance* RecordOf(lua_State* L, const char* signature) {
  RIRAAudioEventInstance* self = Self(L, signature);
  return self ? self->Record() : nullptr;
}

// Like RecordOf, but also null when the record exists and is not playing, for calls that act only
// on live sound.
EventInstance* Playing(lua_State* L, const char* signature) {
  EventInstance* record = RecordOf(L, signature);
  return record && record->IsPlaying() ? record : nullptr;
}

// The kit channels of a channel group tree: a group's own, then each subgroup's.
void CollectChannels(SKChannelGroup* group, std::vector<SKChannel>& channels, int depth = 0) {
  // Recursion stops past depth 64, so a group cycle or a very deep tree cannot recurse without
  // bound; groups below that depth are not collected.
  if (!group || depth > 64) return;
  int count = 0;
  group->getNumChannels(&count);
  for (int i = 0; i < count; ++i) {
    SKChannel channel;
    if (group->getChannel(i, &channel) == SK_OK) channels.push_back(channel);
  }
  group->getNumGroups(&count);
  for (int i = 0; i < count; ++i) {
    SKChannelGroup* child = nullptr;
    if (group->getGroup(i, &child) == SK_OK) CollectChannels(child, channels, depth + 1);
  }
}

// Empty when the record's channel group cannot be fetched.
std::vector<SKChannel> ChannelsOf(const EventInstance& record) {
  std::vector<SKChannel> channels;
  SKChannelGroup* group = nullptr;
  if (EventHandle::GetChannelGroup(record.mInternalData, &group) == SK_OK) CollectChannels(group, channels);
  return channels;
}

// The index i of the first interval beats[i] < time < beats[i + 1]; -1 when none holds it.
int IntervalOf(const std::vector<float>& beats, float time, size_t step) {
  // With step 4 only every fourth beat starts an interval, so beats 0, 4, 8 bound measures; i +
  // step < size keeps beats[i + step] in range. Example: beats {1,2,3}, time 2.5, step 1 gives 1;
  // time exactly 2 gives -1 because both bounds are strict.
  for (size_t i = 0; i + step < beats.size(); i += step) {
    if (beats[i] < time && time < beats[i + step]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

RIRAAudioEventInstance::RIRAAudioEventInstance() {
  RTTI_BEGIN(RIRAAudioEventInstance)
    RTTI_EXTEND(RIRATransform)
  RTTI_END
}

// The pointer is never stored, so each call sees the manager's current record; null for an unset
// handle or a released record.
EventInstance* RIRAAudioEventInstance::Record() const {
  return mHandle.IsValid() ? EventManager::Get().Resolve(mHandle) : nullptr;
}

void RIRAAudioEventInstance::OnDepNodeUpdate() {
  RIRATransform::OnDepNodeUpdate();
  EventInstance* record = Record();
  if (!record) return;
  // Elements 9 to 11 of the world matrix are taken as the translation.
  const USAffine3D& mtx = GetLocalToWorldMtx();
  SKVector position;
  position.x = mtx.m[9];
  position.y = mtx.m[10];
  position.z = mtx.m[11];
  record->SetPosition(position);
}

float RIRAAudioEventInstance::GetTime(bool fromChannel) const {
  EventInstance* record = Record();
  if (!record || !record->IsPlaying()) return 0.0f;
  // Only the front channel is read, hence the warning when there are several. When there is no
  // channel or its position fails, the event's own time is used instead. Both are milliseconds
  // scaled to seconds, e.g. 1500 ms gives 1.5.
  if (fromChannel) {
    std::vector<SKChannel> channels = ChannelsOf(*record);
    if (channels.size() > 1)
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING,
                           "GetTime() called on a EventInstance with more than 1 sub-sound. May yield inaccurate results.");
    unsigned int position = 0;
    if (!channels.empty() && channels.front().getPosition(&position, SK_TIMEUNIT_MS) == SK_OK)
      return static_cast<float>(position) * 0.001f;
  }
  Event::Info info;
  if (EventHandle::GetInfo(record->mInternalData, nullptr, nullptr, &info) != SK_OK) return 0.0f;
  return static_cast<float>(info.timeMs) * 0.001f;
}

std::vector<float> RIRAAudioEventInstance::GetTimingData() const {
  std::vector<float> beats;
  EventInstance* record = Record();
  // A record that is not playing yields no beats, which makes Tempo and both fractions return 0.
  if (!record || !record->IsPlaying()) return beats;
  SKSound* timed = nullptr;
  int points = 0;
  // Only the first channel whose current sound has at least one sync point supplies the beats;
  // later channels are ignored.
  for (const SKChannel& channel : ChannelsOf(*record)) {
    SKSound* sound = nullptr;
    if (channel.getCurrentSound(&sound) == SK_OK && sound && sound->getNumSyncPoints(&points) == SK_OK && points > 0) {
      timed = sound;
      break;
    }
  }
  // A point whose lookup fails is skipped without ending the loop.
  for (int i = 0; timed && i < points; ++i) {
    SKSyncPoint* point = nullptr;
    unsigned int offset = 0;
    if (timed->getSyncPoint(i, &point) != SK_OK ||
        timed->getSyncPointInfo(point, nullptr, 0, &offset, SK_TIMEUNIT_MS) != SK_OK)
      continue;
    float time = static_cast<float>(offset) * 0.001f;
    if (!beats.empty() && std::fabs(time - beats.back()) <= kDuplicateBeat) {
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Removing duplicate timing data at %f.", time);
      continue;
    }
    beats.push_back(time);
  }
  return beats;
}

// Averages up to eight consecutive beat gaps, starting one gap before the interval holding time,
// or from the first beat when no interval holds it. The mean gap in seconds becomes beats per
// minute. Fewer than three beats give 0. Example: beats {0,0.5,1,1.5}, time 0.7 gives i = 1, gaps
// j = 0..2 each 0.5, mean 0.5, so 120.
float RIRAAudioEventInstance::Tempo(const std::vector<float>& beats, float time) {
  size_t n = beats.size();
  if (n <= 2) return 0.0f;
  int found = IntervalOf(beats, time, 1);
  size_t i = found < 0 ? 0 : static_cast<size_t>(found);
  float sum = 0.0f;
  int intervals = 0;
  for (size_t j = i > 0 ? i - 1 : 0; j < n - 1 && j < i + 8; ++j, ++intervals) sum += beats[j + 1] - beats[j];
  // Requiring a positive sum keeps a zero total gap from dividing by zero.
  return intervals && sum > 0.0f ? 60.0f / (sum / static_cast<float>(intervals)) : 0.0f;
}

// Position within the current beat, from 0 to 1: beats {1,2,3} and time 2.25 give 0.25. Time
// outside every interval gives 0.
float RIRAAudioEventInstance::BeatFraction(const std::vector<float>& beats, float time) {
  if (beats.size() <= 2) return 0.0f;
  int i = IntervalOf(beats, time, 1);
  return i < 0 ? 0.0f : (time - beats[i]) / (beats[i + 1] - beats[i]);
}

// The same over four-beat measures starting at beats 0, 4, 8. A measure spans beats[i] to beats[i
// + 4], so exactly four beats still give 0. Example: beats {0,1,2,3,4}, time 1 gives 0.25.
float RIRAAudioEventInstance::MeasureFraction(const std::vector<float>& beats, float time) {
  if (beats.size() <= 3) return 0.0f;
  int i = IntervalOf(beats, time, 4);
  return i < 0 ? 0.0f : (time - beats[i]) / (beats[i + 4] - beats[i]);
}

void RIRAAudioEventInstance::RegisterLuaClass(RIRALuaState& state) {
  RIRATransform::RegisterLuaClass(state);
}

void RIRAAudioEventInstance::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATransform::RegisterLuaFuncs(state);
  // The array ends with the null pair that luaL_register uses to stop.
  static const luaL_Reg kFunctions[] = {
    {"getBeatFraction", _getBeatFraction},
    {"getDominantFrequency", _getDominantFrequency},
    {"getMeasureFraction", _getMeasureFraction},
    {"getName", _getName},
    {"getNumChannels", _getNumChannels},
    {"getParameter", _getParameter},
    {"getPitch", _getPitch},
    {"getTempo", _getTempo},
    {"getTime", _getTime},
    {"getVolume", _getVolume},
    {"isPaused", _isPaused},
    {"isValid", _isValid},
    {"keyOff", _keyOff},
    {"mute", _mute},
    {"pause", _pause},
    {"setParameter", _setParameter},
    {"setPitch", _setPitch},
    {"setVolume", _setVolume},
    {"stop", _stop},
    {"unloadOnSilence", _unloadOnSilence},
    {nullptr, nullptr},
  };
  // A null library name registers the functions into the table on top of the stack instead of a
  // global.
  luaL_register(state, nullptr, kFunctions);
}

// Nothing for a bad argument; otherwise true only while the record exists and is playing.
int RIRAAudioEventInstance::_isValid(lua_State* L) {
  RIRAAudioEventInstance* self = Self(L, "U");
  if (!self) return 0;
  EventInstance* record = self->Record();
  RIRALuaState(L).Push(record && record->IsPlaying());
  return 1;
}

int RIRAAudioEventInstance::_stop(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  // Unlike pause or volume, stop acts on any resolved record, playing or not.
  record->Set(EventInstance::FLAG_KEEP_ALIVE, false);
  record->Set(EventInstance::FLAG_DELAYED, false);
  record->Stop(false);
  return 0;
}

int RIRAAudioEventInstance::_pause(lua_State* L) {
  EventInstance* record = Playing(L, "U");
  // The flag defaults to true, so pause() with no argument pauses.
  if (record) EventHandle::SetPaused(record->mInternalData, RIRALuaState(L).GetValue<bool>(2, true));
  return 0;
}

int RIRAAudioEventInstance::_mute(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (record) record->SetMute(RIRALuaState(L).GetValue<bool>(2, true));
  return 0;
}

int RIRAAudioEventInstance::_isPaused(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  bool paused = false;
  // A record that is not playing reports false without querying the event.
  if (record->IsPlaying()) EventHandle::GetPaused(record->mInternalData, &paused);
  RIRALuaState(L).Push(paused);
  return 1;
}

int RIRAAudioEventInstance::_setVolume(lua_State* L) {
  EventInstance* record = Playing(L, "UN");
  float volume = RIRALuaState(L).GetValue<float>(2, 0.0f);
  // Volumes outside 0..1 are refused rather than reaching the event's checks.
  if (record && volume >= 0.0f && volume <= 1.0f) EventHandle::SetVolume(record->mInternalData, volume);
  return 0;
}

int RIRAAudioEventInstance::_getVolume(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  float volume = 0.0f;
  if (record->IsPlaying()) EventHandle::GetVolume(record->mInternalData, &volume);
  RIRALuaState(L).Push(volume);
  return 1;
}

int RIRAAudioEventInstance::_setPitch(lua_State* L) {
  EventInstance* record = Playing(L, "UN");
  // Scripts pass a frequency ratio, turned into octaves: 2 gives 1, 0.5 gives -1. A ratio of 0
  // gives -inf and a negative one NaN, both rejected by isfinite.
  float octaves = std::log2(RIRALuaState(L).GetValue<float>(2, 1.0f));
  if (record && std::isfinite(octaves)) EventHandle::SetPitch(record->mInternalData, octaves, 1);
  return 0;
}

int RIRAAudioEventInstance::_getPitch(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  float pitch = 0.0f;
  if (record->IsPlaying()) EventHandle::GetPitch(record->mInternalData, &pitch, 0);
  RIRALuaState(L).Push(pitch);
  return 1;
}

// The parameter's index in the event, or -1 for a name the event does not have.
static int ParameterIndex(const EventInstance& record, const char* name) {
  EventProperties* properties = name && name[0] ? EventManager::Get().GetEventProperties(record.mEvent.mName) : nullptr;
  if (!properties) return -1;
  auto found = properties->mParameters.find(name);
  return found == properties->mParameters.end() ? -1 : found->second;
}

// 0 stands for failure, so a parameter that is 0 reads the same as a failed lookup.
static uint32_t ParameterOf(const EventInstance& record, int index) {
  uint32_t parameter = 0;
  return EventHandle::GetParameter(record.mInternalData, index, &parameter) == SK_OK ? parameter : 0;
}

int RIRAAudioEventInstance::_getParameter(lua_State* L) {
  RIRALuaState state(L);
  EventInstance* record = RecordOf(L, "US");
  if (!record) return 0;
  int index = ParameterIndex(*record, state.GetValue<const char*>(2, ""));
  if (index < 0) return 0;
  float value = 0.0f;
  // A record that is not playing still returns a value: the call logs a warning and pushes 0.
  if (!record->IsPlaying()) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Attempted to set parameter on invalid sound event.");
  } else if (uint32_t parameter = ParameterOf(*record, index)) {
    ParameterHandle::GetValue(parameter, &value);
  }
  state.Push(value);
  return 1;
}

int RIRAAudioEventInstance::_setParameter(lua_State* L) {
  RIRALuaState state(L);
  // Needs a playing record; the value defaults to 0 when argument 3 is missing.
  EventInstance* record = Playing(L, "USN");
  if (!record) return 0;
  int index = ParameterIndex(*record, state.GetValue<const char*>(2, ""));
  if (index < 0) return 0;
  if (uint32_t parameter = ParameterOf(*record, index)) ParameterHandle::SetValue(parameter, state.GetValue<float>(3, 0.0f));
  return 0;
}

int RIRAAudioEventInstance::_keyOff(lua_State* L) {
  RIRALuaState state(L);
  EventInstance* record = Playing(L, "US");
  if (!record) return 0;
  // Keep-alive is cleared before the parameter lookup, so it is cleared even when the name is
  // unknown.
  record->Set(EventInstance::FLAG_KEEP_ALIVE, false);
  int index = ParameterIndex(*record, state.GetValue<const char*>(2, ""));
  if (index < 0) return 0;
  if (uint32_t parameter = ParameterOf(*record, index)) ParameterHandle::KeyOff(parameter);
  return 0;
}

int RIRAAudioEventInstance::_unloadOnSilence(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  // Without argument 2 the flag is set to true.
  if (record) record->Set(EventInstance::FLAG_UNLOAD_ON_SILENCE, RIRALuaState(L).GetValue<bool>(2, true));
  return 0;
}

int RIRAAudioEventInstance::_getName(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  RIRALuaState(L).Push(record->mEvent.mName.c_str());
  return 1;
}

int RIRAAudioEventInstance::_getNumChannels(lua_State* L) {
  EventInstance* record = RecordOf(L, "U");
  if (!record) return 0;
  // -1 marks a record that is not playing, distinct from a playing one with 0 channels.
  int count = record->IsPlaying() ? static_cast<int>(ChannelsOf(*record).size()) : -1;
  RIRALuaState(L).Push(count);
  return 1;
}

int RIRAAudioEventInstance::_getTime(lua_State* L) {
  RIRAAudioEventInstance* self = Self(L, "U");
  if (!self || !self->Record()) return 0;
  // Argument 2 picks the channel clock and defaults to false.
  RIRALuaState(L).Push(self->GetTime(RIRALuaState(L).GetValue<bool>(2, false)));
  return 1;
}

int RIRAAudioEventInstance::_getDominantFrequency(lua_State* L) {
  if (!RecordOf(L, "U")) return 0;
  // Always -1 for any resolved record; nothing is measured.
  RIRALuaState(L).Push(-1.0f);
  return 1;
}

int RIRAAudioEventInstance::_getTempo(lua_State* L) {
  RIRAAudioEventInstance* self = Self(L, "U");
  if (!self || !self->Record()) return 0;
  // Time comes from the front channel and beats from the first channel with sync points, which
  // need not be the same channel.
  RIRALuaState(L).Push(Tempo(self->GetTimingData(), self->GetTime(true)));
  return 1;
}

int RIRAAudioEventInstance::_getBeatFraction(lua_State* L) {
  RIRAAudioEventInstance* self = Self(L, "U");
  if (!self || !self->Record()) return 0;
  RIRALuaState(L).Push(BeatFraction(self->GetTimingData(), self->GetTime(true)));
  return 1;
}

int RIRAAudioEventInstance::_getMeasureFraction(lua_State* L) {
  RIRAAudioEventInstance* self = Self(L, "U");
  if (!self || !self->Record()) return 0;
  RIRALuaState(L).Push(MeasureFraction(self->GetTimingData(), self->GetTime(true)));
  return 1;
}
