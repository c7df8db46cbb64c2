#ifndef KXSYNCTIMER_H
#define KXSYNCTIMER_H

#include "RIRAAnim.h"
#include "RIRATimer.h"
#include "USLeanList.h"

#include <vector>

class RIRAAnimCurve;

// The clock of a scripted sequence: a timer that finds the cuts in a shot
// location given as three curves, and holds its reported time still for a
// short blackout just before each cut. The game steps it, not the action tree.
class KXSyncTimer : public virtual RIRATimer {
  RIRA_LUA_FACTORY(KXSyncTimer)

 public:
  static constexpr float SAMPLES_PER_SECOND = 30.0f;
  // In samples.
  static constexpr float BLACKOUT_BEFORE_CUT = 2.0f;
  static constexpr float BLACKOUT_AFTER_CUT = 0.0f;

  KXSyncTimer();
  ~KXSyncTimer() override;

  void Step(float seconds) { DoStep(seconds); }
  // The plain time, the time to report and the nearest shot time; true inside a blackout.
  bool GetBlackout(float& time, float& adjusted, float& nearest) const;
  // False without shot times; else the nearest shot time minus the time.
  bool GetNearestShotOffset(float& seconds) const;
  float GetTime() const override;
  void OnUpdate(float) override {}
  void SetShotLocTracks(const RIRAAnimCurve* x, const RIRAAnimCurve* y, const RIRAAnimCurve* z);
  const std::vector<float>& GetShotTimes() const { return mShotTimes; }

  // What animation instances read of the timer.
  float GetSyncTime() const { return GetTime(); }
  bool GetShotDistance(float& distance) const { return GetNearestShotOffset(distance); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

  USLeanLink mListLink{this};

 private:
  static int _setShotLocTracks(lua_State* L);
  static int _isInBlackoutRange(lua_State* L);

  std::vector<float> mShotTimes;
};

// An animation whose time is its sync timer's, counted from when it started,
// so that everything bound to one timer keeps in step with it. Without a live
// timer it runs on its own time.
class KXSyncAnim : public virtual RIRAAnim {
  RIRA_LUA_FACTORY(KXSyncAnim)

 public:
  KXSyncAnim();
  ~KXSyncAnim() override;

  void Step(float seconds) { RIRAAnim::OnUpdate(seconds); }
  void SetSyncTimer(KXSyncTimer* timer);
  float GetTime() const override;
  void OnStart() override;
  void OnUpdate(float) override {}

  void RegisterLuaFuncs(RIRALuaState& state) override;

  USLeanLink mListLink{this};

 private:
  static int _setSyncTimer(lua_State* L);

  RIRAWeakPtr<KXSyncTimer> mSyncTimer;
  float mTimeOffset = 0.0f;
};

#endif
