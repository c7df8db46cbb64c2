/*
 * Lua bindings for the script-facing audio manager. Most functions read their arguments by Lua
 * type and forward to the EventManager singleton, so a wrong type becomes an empty name, a default
 * number or a default flag rather than an error; an empty name usually returns nothing. Play calls
 * look events up in a per-name cache of SoundEvent objects held here and wrap each returned handle
 * in a new RIRAAudioEventInstance. The microphone object is created on first request, retained
 * once and released in the destructor.
 */
#include "RIRAAudioEventMgr.h"

#include "EventCategory.h"
#include "RIRAAudioEventInstance.h"
#include "RIRAAudioMicrophone.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "SKMemory.h"

#include <utility>
#include <vector>

namespace {

EventManager& Manager() {
  return EventManager::Get();
}

// Event lookup and the microphone live on this object, while playback state lives in the
// EventManager.
RIRAAudioEventMgr& Singleton() {
  return *RIRAAudioEventMgr::Affirm();
}

// A name argument: anything but a string reads as "".
std::string NameArg(lua_State* L, int index) {
  // Numbers are refused as well, though lua_tolstring would convert them; this also keeps a number
  // on the stack from being turned into a string in place. The length keeps embedded zero bytes.
  if (lua_type(L, index) != LUA_TSTRING) return std::string();
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return std::string(text, length);
}

// Only real numbers count; numeric strings fall back to value.
float NumberArg(lua_State* L, int index, float value) {
  return lua_type(L, index) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, index)) : value;
}

// Only booleans count; nil and every other value, even 0, give value.
bool BoolArg(lua_State* L, int index, bool value) {
  return lua_type(L, index) == LUA_TBOOLEAN ? lua_toboolean(L, index) != 0 : value;
}

// A (line code, duration) pair of a line list; false for a table of any other form.
bool ReadLinePair(lua_State* L, int index, std::pair<std::string, float>& pair) {
  // Every key is counted with lua_next, so any key beyond 1 and 2 makes the table malformed. The
  // index must be absolute because the pushes here shift relative ones.
  int entries = 0;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    ++entries;
    lua_pop(L, 1);
  }
  lua_rawgeti(L, index, 1);
  lua_rawgeti(L, index, 2);
  bool wellFormed = entries == 2 && lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER;
  // The strings are copied into the pair before the pop, since lua_tostring's pointer is only good
  // while the value is on the stack.
  if (wellFormed) pair = {lua_tostring(L, -2), static_cast<float>(lua_tonumber(L, -1))};
  lua_pop(L, 2);
  return wellFormed;
}

}  // namespace

RIRAAudioEventMgr::RIRAAudioEventMgr() {
  RTTI_BEGIN(RIRAAudioEventMgr)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAAudioEventMgr::~RIRAAudioEventMgr() {
  // Balances the LuaRetain in _getMicrophone; with no microphone there is nothing to release.
  if (mMicrophone) LuaRelease(mMicrophone);
}

// Inserts an entry on first use even when the name matches no event, so callers must check
// IsValid; later calls reuse the same entry.
SoundEvent& RIRAAudioEventMgr::EventByName(const std::string& name) {
  auto found = mEvents.find(name);
  if (found == mEvents.end()) found = mEvents.emplace(name, SoundEvent(name)).first;
  return found->second;
}

void RIRAAudioEventMgr::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"clearDefaultReverb", _clearDefaultReverb},
    {"debugGetAllDuckedCategories", _debugGetAllDuckedCategories},
    {"debugGetAllEventInstances", _debugGetAllEventInstances},
    {"debugGetMemoryInfo", _debugGetMemoryInfo},
    {"flushLRU", _flushLRU},
    {"getEventDuration", _getEventDuration},
    {"getMemoryStats", _getMemoryStats},
    {"getMicrophone", _getMicrophone},
    {"getSoundCategoryVolume", _getSoundCategoryVolume},
    {"init", _init},
    {"isEnabled", _isEnabled},
    {"isSoundCategoryMuted", _isSoundCategoryMuted},
    {"isSoundCategoryPaused", _isSoundCategoryPaused},
    {"loadGroup", _loadGroup},
    {"loadProject", _loadProject},
    {"loadVoiceProject", _loadVoiceProject},
    {"muteAllEvents", _muteAllEvents},
    {"muteSoundCategory", _muteSoundCategory},
    {"pauseSoundCategory", _pauseSoundCategory},
    {"playEvent2D", _playEvent2D},
    {"playEvent3D", _playEvent3D},
    {"playVoiceLine", _playVoiceLine},
    {"preloadVoiceLine", _preloadVoiceLine},
    {"setDefaultReverb", _setDefaultReverb},
    {"setDistantOcclusion", _setDistantOcclusion},
    {"setNear2DBlend", _setNear2DBlend},
    {"setSoundCategoryVolume", _setSoundCategoryVolume},
    {"stopAllEvents", _stopAllEvents},
    {"unloadAllVoiceProjects", _unloadAllVoiceProjects},
    {"unloadEvent", _unloadEvent},
    {"unloadGroup", _unloadGroup},
    {"unloadPendingUnloads", _unloadPendingUnloads},
    {"unloadProject", _unloadProject},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// Always pushes one value, even for an invalid handle. Each call makes a new object, so two pushes
// of one handle are distinct Lua objects sharing one record.
int RIRAAudioEventMgr::PushInstance(RIRALuaState& state, const FactoryHandle& handle) {
  auto* instance = new RIRAAudioEventInstance();
  instance->SetHandle(handle);
  instance->BindToLua(state);
  return 1;
}

void RIRAAudioEventMgr::ReadInitParams(const RIRALuaState& state, int index, InitParams& p) {
  // Each key falls back to a default-constructed InitParams, not to the current values, so omitted
  // keys reset to defaults.
  auto count = [&](const char* key, uint32_t value) { return state.GetFieldValue<uint32_t>(index, key, value); };
  auto flag = [&](const char* key, bool value) { return state.GetFieldValue<bool>(index, key, value); };
  const InitParams defaults;
  p.mSoundMemoryMB = count("soundMemoryMB", defaults.mSoundMemoryMB);
  p.mRsxMemoryMB = count("rsxMemoryMB", defaults.mRsxMemoryMB);
  p.mVoiceLRUBufferMB = count("voiceLRUBufferMB", defaults.mVoiceLRUBufferMB);
  p.mVoiceLRUMaxMB = count("voiceLRUMaxMB", defaults.mVoiceLRUMaxMB);
  p.mVirtualChannels = count("nVirtualChannels", defaults.mVirtualChannels);
  p.mRealChannels = count("nRealChannels", defaults.mRealChannels);
  p.mPCMCodecs = count("nPCMCodecs", defaults.mPCMCodecs);
  p.mADPCMCodecs = count("nADPCMCodecs", defaults.mADPCMCodecs);
  p.mCompressedCodecs = count("nCompressedCodecs", defaults.mCompressedCodecs);
  p.mMaxInputChannels = count("nMaxInputChannels", defaults.mMaxInputChannels);
  p.mEnableSoundSystem = flag("enableSoundSystem", defaults.mEnableSoundSystem);
  p.mDistantLowpass = flag("enableDistantLowpass", defaults.mDistantLowpass);
  p.mEnvironmentalReverb = flag("enableEnvironmentalReverb", defaults.mEnvironmentalReverb);
  p.mNear2DBlend = flag("enableNear2DBlend", defaults.mNear2DBlend);
  p.mAuditioning = flag("enableAuditioning", defaults.mAuditioning);
  p.mProfiling = flag("enableProfiling", defaults.mProfiling);
  p.mFsCallbacks = flag("enableFsCallbacks", defaults.mFsCallbacks);
  p.mRightHanded = flag("enableRightHandedCoordinates", defaults.mRightHanded);
  p.mDisableSound = flag("disableSound", defaults.mDisableSound);
  p.mDopplerScale = state.GetFieldValue<float>(index, "dopplerScale", defaults.mDopplerScale);
  // A buffer above the maximum would put the soft limit above the hard one.
  if (p.mVoiceLRUBufferMB > p.mVoiceLRUMaxMB) p.mVoiceLRUBufferMB = p.mVoiceLRUMaxMB;
}

// Starting happens at most once: once the manager has started, any table is ignored and only the
// state is returned. The table is read from the top stack slot, not argument 1. Params are stored
// even when enableSoundSystem is false, which leaves the manager stopped and returns false.
int RIRAAudioEventMgr::_init(lua_State* L) {
  RIRALuaState state(L);
  EventManager& manager = Manager();
  if (!manager.IsStarted()) {
    InitParams params;
    int top = state.GetTop();
    if (top > 0 && state.IsType(top, LUA_TTABLE)) ReadInitParams(state, top, params);
    manager.Params() = params;
    if (params.mEnableSoundSystem) manager.Start();
  }
  state.Push(manager.IsStarted());
  return 1;
}

int RIRAAudioEventMgr::_isEnabled(lua_State* L) {
  RIRALuaState(L).Push(Manager().IsStarted());
  return 1;
}

int RIRAAudioEventMgr::_getMemoryStats(lua_State* L) {
  RIRALuaState state(L);
  int current = 0, peak = 0;
  // Argument 1 is passed to the stats call as a flag and defaults to false.
  SKMemoryGetStats(&current, &peak, BoolArg(L, 1, false));
  state.Push(current);
  state.Push(peak);
  return 2;
}

int RIRAAudioEventMgr::_debugGetMemoryInfo(lua_State* L) {
  RIRALuaState state(L);
  // Always three zeros.
  state.Push(0);
  state.Push(0);
  state.Push(0);
  return 3;
}

// Projects and groups.

int RIRAAudioEventMgr::_loadProject(lua_State* L) {
  std::string name = NameArg(L, 1);
  // An empty or non-string name returns nothing rather than false.
  if (name.empty()) return 0;
  RIRALuaState(L).Push(Manager().LoadProject(name.c_str()));
  return 1;
}

int RIRAAudioEventMgr::_unloadProject(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  RIRALuaState(L).Push(Manager().UnloadProject(name.c_str()));
  return 1;
}

int RIRAAudioEventMgr::_loadGroup(lua_State* L) {
  std::string path = NameArg(L, 1);
  if (path.empty()) return 0;
  RIRALuaState(L).Push(Manager().LoadGroup(path));
  return 1;
}

int RIRAAudioEventMgr::_unloadGroup(lua_State* L) {
  std::string path = NameArg(L, 1);
  if (path.empty()) return 0;
  // The second flag defaults to false.
  RIRALuaState(L).Push(Manager().UnloadGroup(path, BoolArg(L, 2, false)));
  return 1;
}

int RIRAAudioEventMgr::_unloadPendingUnloads(lua_State* L) {
  Manager().UnloadPendingNow(BoolArg(L, 1, false));
  return 0;
}

int RIRAAudioEventMgr::_unloadEvent(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  // A throwaway SoundEvent is built instead of calling EventByName, so the name is not added to
  // the cache.
  SoundEvent event(name);
  RIRALuaState(L).Push(Manager().UnloadEvent(event, BoolArg(L, 2, false)));
  return 1;
}

// Voice lines.

int RIRAAudioEventMgr::_loadVoiceProject(lua_State* L) {
  RIRALuaState state(L);
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  std::vector<std::pair<std::string, float>> pairs;
  if (state.IsType(2, LUA_TTABLE)) {
    int length = static_cast<int>(lua_objlen(L, 2) % 65536);
    for (int i = 1; i <= length; ++i) {
      lua_rawgeti(L, 2, i);
      std::pair<std::string, float> pair;
      bool table = lua_type(L, -1) == LUA_TTABLE;
      // Entries that are not tables are skipped silently, but a table that is not a (string,
      // number) pair fails the whole call with false. AbsIndex is needed because ReadLinePair
      // pushes onto the stack.
      bool wellFormed = !table || ReadLinePair(L, state.AbsIndex(-1), pair);
      lua_pop(L, 1);
      if (!wellFormed) {
        state.Push(false);
        return 1;
      }
      if (table) pairs.push_back(pair);
    }
  }
  EventManager& manager = Manager();
  // An empty list passes null rather than an empty vector; a stopped manager returns false without
  // loading.
  bool loaded = manager.IsStarted() && manager.LoadVoiceProject(name, pairs.empty() ? nullptr : &pairs);
  state.Push(loaded);
  return 1;
}

int RIRAAudioEventMgr::_unloadAllVoiceProjects(lua_State* L) {
  Manager().UnloadAllVoiceProjects();
  RIRALuaState(L).Push(true);
  return 1;
}

int RIRAAudioEventMgr::_preloadVoiceLine(lua_State* L) {
  // Both names are forwarded even when empty.
  Manager().PreloadVoiceLine(NameArg(L, 1), NameArg(L, 2));
  return 0;
}

int RIRAAudioEventMgr::_flushLRU(lua_State*) {
  Manager().Voices().Flush();
  return 0;
}

int RIRAAudioEventMgr::_getEventDuration(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  std::string code = NameArg(L, 2);
  // An empty or unknown line code is still looked up, and its index goes to GetDuration unchanged.
  int32_t line = Manager().LineCode().GetIndex(code.c_str());
  RIRALuaState(L).Push(Singleton().EventByName(name).GetDuration(line));
  return 1;
}

// Categories.

int RIRAAudioEventMgr::_setSoundCategoryVolume(lua_State* L) {
  // A missing volume sets 0.
  Manager().SetCategoryVolume(NameArg(L, 1), NumberArg(L, 2, 0.0f));
  return 0;
}

int RIRAAudioEventMgr::_getSoundCategoryVolume(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  CategoryState* state = Manager().GetCategoryState(name);
  float volume = 0.0f;
  // With argument 2 true this reads the category's live volume, or 0 without a category object;
  // otherwise it returns the volume last set by scripts.
  if (state && BoolArg(L, 2, false)) {
    if (state->mCategory) state->mCategory->GetVolume(&volume);
  } else if (state) {
    volume = state->mUserVolume;
  }
  RIRALuaState(L).Push(volume);
  return 1;
}

int RIRAAudioEventMgr::_muteSoundCategory(lua_State* L) {
  Manager().SetCategoryMuted(NameArg(L, 1), BoolArg(L, 2, true));
  return 0;
}

int RIRAAudioEventMgr::_isSoundCategoryMuted(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  CategoryState* state = Manager().GetCategoryState(name);
  // Unknown categories report false.
  RIRALuaState(L).Push(state && state->mMuted);
  return 1;
}

int RIRAAudioEventMgr::_pauseSoundCategory(lua_State* L) {
  Manager().SetCategoryPaused(NameArg(L, 1), BoolArg(L, 2, true));
  return 0;
}

int RIRAAudioEventMgr::_isSoundCategoryPaused(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  CategoryState* state = Manager().GetCategoryState(name);
  RIRALuaState(L).Push(state && state->mPaused);
  return 1;
}

// Playing.

int RIRAAudioEventMgr::_playEvent2D(lua_State* L) {
  RIRALuaState state(L);
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  SoundEvent& event = Singleton().EventByName(name);
  // The lookup already put the name in the cache, so an unknown name stays cached after this
  // warning.
  if (!event.IsValid()) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Could not find event %s", name.c_str());
    return 0;
  }
  // Argument 2 is a flag defaulting to false, and no voice line is attached.
  return PushInstance(state, Manager().PlayEvent2D(event, BoolArg(L, 2, false), LineCodes::kInvalidLine));
}

int RIRAAudioEventMgr::_playEvent3D(lua_State* L) {
  RIRALuaState state(L);
  std::string name = NameArg(L, 1);
  if (name.empty()) return 0;
  SoundEvent& event = Singleton().EventByName(name);
  if (!event.IsValid()) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Could not find event %s", name.c_str());
    return 0;
  }
  SKVector position;
  position.x = NumberArg(L, 2, 0.0f);
  position.y = NumberArg(L, 3, 0.0f);
  position.z = NumberArg(L, 4, 0.0f);
  // Missing coordinates become 0.
  return PushInstance(state, Manager().PlayEvent3D(event, position, BoolArg(L, 5, false), LineCodes::kInvalidLine));
}

int RIRAAudioEventMgr::_playVoiceLine(lua_State* L) {
  RIRALuaState state(L);
  std::string code = NameArg(L, 1);
  std::string name = NameArg(L, 2);
  // The attempt is logged before the empty checks, so empty codes are logged too.
  RIRALogFormatAtLevel(0, RIRALogMgr::LOG_STATUS, "Trying to play line: %s ", code.c_str());
  if (code.empty() || name.empty()) return 0;
  EventManager& manager = Manager();
  int32_t line = manager.LineCode().GetIndex(code.c_str());
  SoundEvent& event = Singleton().EventByName(name);
  // An unknown line code and an invalid event both return nothing, without a warning.
  if (line == LineCodes::kInvalidLine || !event.IsValid()) return 0;
  EventProperties* properties = manager.GetEventProperties(name);
  if (!properties) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_WARNING, "Event %s is invalid for linecode: %s ", name.c_str(),
                         code.c_str());
    return 0;
  }
  FactoryHandle handle;
  if (properties->m3D) {
    SKVector position;
    // Head-relative events keep the default-constructed position and ignore arguments 3 to 5.
    if (!properties->mHeadRelative) {
      position.x = NumberArg(L, 3, 0.0f);
      position.y = NumberArg(L, 4, 0.0f);
      position.z = NumberArg(L, 5, 0.0f);
    }
    handle = manager.PlayEvent3D(event, position, false, line);
  } else {
    handle = manager.PlayEvent2D(event, false, line);
  }
  // Unlike playEvent2D and playEvent3D, a play that yields no record returns nothing instead of an
  // instance with no record.
  return manager.Resolve(handle) ? PushInstance(state, handle) : 0;
}

int RIRAAudioEventMgr::_stopAllEvents(lua_State*) {
  Manager().StopAllEvents();
  return 0;
}

int RIRAAudioEventMgr::_muteAllEvents(lua_State* L) {
  Manager().MuteAllEvents(BoolArg(L, 1, true));
  return 0;
}

// Reverb and distance filters.

int RIRAAudioEventMgr::_setDefaultReverb(lua_State* L) {
  std::string name = NameArg(L, 1);
  if (!name.empty()) Manager().SetDefaultReverb(name);
  return 0;
}

int RIRAAudioEventMgr::_clearDefaultReverb(lua_State*) {
  Manager().ClearDefaultReverb();
  return 0;
}

int RIRAAudioEventMgr::_setDistantOcclusion(lua_State* L) {
  Manager().SetDistantOcclusion(NumberArg(L, 1, 0.0f), NumberArg(L, 2, 0.0f), NumberArg(L, 3, 0.0f));
  return 0;
}

int RIRAAudioEventMgr::_setNear2DBlend(lua_State* L) {
  Manager().SetNear2DBlend(NumberArg(L, 1, 0.0f), NumberArg(L, 2, 0.0f), NumberArg(L, 3, 0.0f));
  return 0;
}

// The listener and the debugging views.

int RIRAAudioEventMgr::_getMicrophone(lua_State* L) {
  RIRALuaState state(L);
  RIRAAudioEventMgr& manager = Singleton();
  // Created on first request and retained so it survives between calls.
  if (!manager.mMicrophone) {
    manager.mMicrophone = new RIRAAudioMicrophone();
    manager.LuaRetain(manager.mMicrophone);
  }
  manager.mMicrophone->PushLuaUserdata(state);
  return 1;
}

int RIRAAudioEventMgr::_debugGetAllEventInstances(lua_State* L) {
  RIRALuaState state(L);
  const auto& live = Manager().LiveInstances();
  // Stack room is reserved for all instances at once; when that fails nothing is returned.
  if (!lua_checkstack(L, static_cast<int>(live.size()) + 1)) return 0;
  // Each entry gets a new instance object built from the record's own handle.
  for (EventInstance* record : live) PushInstance(state, record->mHandle);
  return static_cast<int>(live.size());
}

int RIRAAudioEventMgr::_debugGetAllDuckedCategories(lua_State* L) {
  RIRALuaState state(L);
  int count = 0;
  for (const DuckingRequest& request : Manager().DuckingRequests()) {
    for (const std::string& name : request.mNames) {
      // Stack room is checked for each name, so a shortage returns the names pushed so far. A name
      // listed by several requests is pushed once per request.
      if (!lua_checkstack(L, 1)) return count;
      state.Push(name.c_str());
      ++count;
    }
  }
  return count;
}
