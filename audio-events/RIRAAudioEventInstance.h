#ifndef RIRAAUDIOEVENTINSTANCE_H
#define RIRAAUDIOEVENTINSTANCE_H

#include "HandleFactory.h"
#include "RIRATransform.h"

#include <vector>

struct EventInstance;

// One played event as scripts see it: a transform holding a handle to the
// manager's record, never the record, so that a stale object does nothing.
// Its world location is the sound's 3D position after every node update, and
// the sync points of its first sound that has any give tempo, beat and
// measure positions for scripts that act in time with music.
class RIRAAudioEventInstance : public virtual RIRATransform {
  RIRA_LUA_FACTORY(RIRAAudioEventInstance)

 public:
  RIRAAudioEventInstance();

  void SetHandle(const FactoryHandle& handle) { mHandle = handle; }
  const FactoryHandle& Handle() const { return mHandle; }
  EventInstance* Record() const;

  // Playback time in seconds; from the first kit channel when asked.
  float GetTime(bool fromChannel) const;
  // Beat times in seconds from the sync points (points within 0.01 s of the one before are dropped).
  std::vector<float> GetTimingData() const;
  static float Tempo(const std::vector<float>& beats, float time);
  static float BeatFraction(const std::vector<float>& beats, float time);
  static float MeasureFraction(const std::vector<float>& beats, float time);

  void OnDepNodeUpdate() override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getBeatFraction(lua_State* L);
  static int _getDominantFrequency(lua_State* L);
  static int _getMeasureFraction(lua_State* L);
  static int _getName(lua_State* L);
  static int _getNumChannels(lua_State* L);
  static int _getParameter(lua_State* L);
  static int _getPitch(lua_State* L);
  static int _getTempo(lua_State* L);
  static int _getTime(lua_State* L);
  static int _getVolume(lua_State* L);
  static int _isPaused(lua_State* L);
  static int _isValid(lua_State* L);
  static int _keyOff(lua_State* L);
  static int _mute(lua_State* L);
  static int _pause(lua_State* L);
  static int _setParameter(lua_State* L);
  static int _setPitch(lua_State* L);
  static int _setVolume(lua_State* L);
  static int _stop(lua_State* L);
  static int _unloadOnSilence(lua_State* L);

  FactoryHandle mHandle;
};

#endif
