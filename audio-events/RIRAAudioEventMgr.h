#ifndef RIRAAUDIOEVENTMGR_H
#define RIRAAUDIOEVENTMGR_H

#include "EventManager.h"
#include "RIRALuaClass.h"

#include <map>
#include <string>

class RIRAAudioMicrophone;

// The scripts' door to the audio event manager. Its functions sit on the class
// table and are called without an object (RIRAAudioEventMgr.playEvent2D(name)).
// They check no types: a missing or non-string name reads as "", and a
// function that needs a name returns nothing for an empty one. Nothing raises
// a Lua error; failures give false, 0, an invalid instance or nothing.
class RIRAAudioEventMgr : public RIRAGlobalClass<RIRAAudioEventMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAAudioEventMgr)

 public:
  RIRAAudioEventMgr();
  ~RIRAAudioEventMgr() override;
  void RegisterLuaClass(RIRALuaState& state) override;

  // The cached reference to an event by name.
  SoundEvent& EventByName(const std::string& name);

 private:
  static void ReadInitParams(const RIRALuaState& state, int index, InitParams& params);
  static int PushInstance(RIRALuaState& state, const FactoryHandle& handle);

  static int _debugGetAllDuckedCategories(lua_State* L);
  static int _debugGetAllEventInstances(lua_State* L);
  static int _debugGetMemoryInfo(lua_State* L);
  static int _clearDefaultReverb(lua_State* L);
  static int _flushLRU(lua_State* L);
  static int _getEventDuration(lua_State* L);
  static int _getMemoryStats(lua_State* L);
  static int _getMicrophone(lua_State* L);
  static int _getSoundCategoryVolume(lua_State* L);
  static int _init(lua_State* L);
  static int _isEnabled(lua_State* L);
  static int _isSoundCategoryMuted(lua_State* L);
  static int _isSoundCategoryPaused(lua_State* L);
  static int _loadGroup(lua_State* L);
  static int _loadProject(lua_State* L);
  static int _loadVoiceProject(lua_State* L);
  static int _muteAllEvents(lua_State* L);
  static int _muteSoundCategory(lua_State* L);
  static int _pauseSoundCategory(lua_State* L);
  static int _playEvent2D(lua_State* L);
  static int _playEvent3D(lua_State* L);
  static int _playVoiceLine(lua_State* L);
  static int _preloadVoiceLine(lua_State* L);
  static int _setDefaultReverb(lua_State* L);
  static int _setDistantOcclusion(lua_State* L);
  static int _setNear2DBlend(lua_State* L);
  static int _setSoundCategoryVolume(lua_State* L);
  static int _stopAllEvents(lua_State* L);
  static int _unloadAllVoiceProjects(lua_State* L);
  static int _unloadEvent(lua_State* L);
  static int _unloadGroup(lua_State* L);
  static int _unloadPendingUnloads(lua_State* L);
  static int _unloadProject(lua_State* L);

  std::map<std::string, SoundEvent> mEvents;
  RIRAAudioMicrophone* mMicrophone = nullptr;
};

#endif
