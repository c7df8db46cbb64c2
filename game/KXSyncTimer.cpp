/*
 * Sync timers find the cuts in a shot location sampled from three curves and report a time that
 * holds still just before each nearby cut; sync animations read that time, counted from when they
 * started. Both kinds add themselves to the global KXVyl's lists on construction and leave them on
 * destruction, and KXVyl steps them. Shot times come out in rising order because they are pushed
 * as the sample time grows, and the blackout search depends on that order. Scripts set the tracks,
 * query the blackout and bind an animation to a timer.
 */
#include "KXSyncTimer.h"

#include "KXVyl.h"
#include "RIRAAnimCurve.h"
#include "RIRALuaState.h"

#include <algorithm>
#include <cmath>

namespace {

// The shot location's units per world unit of a cut test.
constexpr float kLocationScale = 0.0033333334f;
// Distance between two neighbouring samples, after scaling, above which the location is taken to
// have jumped.
constexpr float kCutDistance = 5.0f;
// Largest allowed change in the per-sample distance from one sample to the next before it counts
// as a cut.
constexpr float kSpeedChange = 0.5f;

// Widens start and end to take in the curve's time range. While end is still zero or less, the
// range replaces them instead, so the first curve with a range sets both. A null curve changes
// nothing, and an empty one counts as 0 to 0.
void CurveSpan(const RIRAAnimCurve* curve, float& start, float& end) {
  if (!curve) return;
  float first = 0.0f;
  float last = 0.0f;
  if (curve->Size() > 0) curve->GetTimeRange(first, last);
  if (end > 0.0f) {
    start = std::min(start, first);
    end = std::max(end, last);
  } else {
    start = first;
    end = last;
  }
}

// Tracks of more than a day and a half, or spans that are no number, are not sampled to the end.
uint32_t SampleCount(float samples) {
  constexpr float kMostSamples = 1 << 22;
  return samples >= 0.0f ? static_cast<uint32_t>(std::min(samples, kMostSamples)) : 0;
}

// A missing curve puts its axis at zero for every sample.
float ValueAt(const RIRAAnimCurve* curve, float time) {
  return curve ? curve->GetValue(time) * kLocationScale : 0.0f;
}

}  // namespace

KXSyncTimer::KXSyncTimer() {
  RTTI_BEGIN(KXSyncTimer)
    RTTI_EXTEND(RIRATimer)
  RTTI_END
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->AddSyncTimer(this);
}

KXSyncTimer::~KXSyncTimer() {
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->RemoveSyncTimer(this);
}

// Of two equally near shot times the earlier wins; the search stops after
// the first shot time past the time.
bool KXSyncTimer::GetBlackout(float& time, float& adjusted, float& nearest) const {
  // Worked example: shot times {1.0, 2.0} and a time of 1.95. The loop reaches 2.0 because 1.0 <=
  // 1.95, and 2.0 is nearer. Ahead is 0.05, which lies within the blackout of 2/30 ≈ 0.067, so the
  // adjusted time is 1.933. It stays at that value until the time passes 2.0, when ahead turns
  // negative and the plain time is reported again.
  time = adjusted = RIRATimer::GetTime();
  nearest = -1.0f;
  if (mShotTimes.empty()) return false;
  nearest = mShotTimes[0];
  float best = std::fabs(time - nearest);
  for (size_t i = 1; i < mShotTimes.size() && mShotTimes[i - 1] <= time; ++i) {
    float distance = std::fabs(time - mShotTimes[i]);
    if (distance < best) {
      best = distance;
      nearest = mShotTimes[i];
    }
  }
  float ahead = nearest - time;
  if (ahead < -BLACKOUT_AFTER_CUT / SAMPLES_PER_SECOND || ahead > BLACKOUT_BEFORE_CUT / SAMPLES_PER_SECOND) return false;
  adjusted = nearest - BLACKOUT_BEFORE_CUT / SAMPLES_PER_SECOND;
  return true;
}

// Relies on GetBlackout filling in the nearest shot time even outside a blackout.
bool KXSyncTimer::GetNearestShotOffset(float& seconds) const {
  float time, adjusted, nearest;
  GetBlackout(time, adjusted, nearest);
  if (mShotTimes.empty()) return false;
  seconds = nearest - time;
  return true;
}

// The held time during a blackout; at other times the plain timer time.
float KXSyncTimer::GetTime() const {
  float time, adjusted, nearest;
  GetBlackout(time, adjusted, nearest);
  return adjusted;
}

// A cut is a jump of the sampled location, or a sudden change of its speed;
// the sample after a cut compares no speeds.
void KXSyncTimer::SetShotLocTracks(const RIRAAnimCurve* x, const RIRAAnimCurve* y, const RIRAAnimCurve* z) {
  // The sampled span is the union of the three curves' ranges, stepped at SAMPLES_PER_SECOND. The
  // old shot times are dropped even when there is nothing to sample.
  float start = 0.0f;
  float end = 0.0f;
  for (const RIRAAnimCurve* curve : {x, y, z}) CurveSpan(curve, start, end);
  uint32_t count = SampleCount((end - start) * SAMPLES_PER_SECOND);
  mShotTimes.clear();
  float step = 1.0f / SAMPLES_PER_SECOND;
  // Each sample is taken a quarter step into its slot, not on the slot's start.
  float t = start + 0.25f * step;
  float last = -1.0f;
  USVec3D previous;
  for (uint32_t i = 0; i < count; ++i, t += step) {
    USVec3D p;
    p.Init(ValueAt(x, t), ValueAt(y, t), ValueAt(z, t));
    if (i > 0) {
      USVec3D jump = p;
      jump.Sub(previous);
      float distance = jump.Length();
      // Example: distances of 1.0 and then 1.6 differ by 0.6 > 0.5, so the second sample is a cut.
      // A value of -1 in last means there is no earlier distance to compare.
      bool cut = distance > kCutDistance || (last >= 0.0f && std::fabs(distance - last) > kSpeedChange);
      last = distance;
      if (cut) {
        mShotTimes.push_back(t);
        last = -1.0f;
      }
    }
    previous = p;
  }
}

void KXSyncTimer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATimer::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setShotLocTracks", _setShotLocTracks},
    {"isInBlackoutRange", _isInBlackoutRange},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXSyncTimer::_setShotLocTracks(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXSyncTimer* self = state.GetLuaObject<KXSyncTimer>(1, true);
  if (!self) return 0;
  // Curve arguments are optional; any axis left out samples as zero.
  self->SetShotLocTracks(state.GetLuaObject<RIRAAnimCurve>(2, false), state.GetLuaObject<RIRAAnimCurve>(3, false),
                         state.GetLuaObject<RIRAAnimCurve>(4, false));
  return 0;
}

int KXSyncTimer::_isInBlackoutRange(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXSyncTimer* self = state.GetLuaObject<KXSyncTimer>(1, true);
  if (!self) return 0;
  float time, adjusted, nearest;
  state.Push(self->GetBlackout(time, adjusted, nearest));
  return 1;
}

KXSyncAnim::KXSyncAnim() {
  RTTI_BEGIN(KXSyncAnim)
    RTTI_EXTEND(RIRAAnim)
  RTTI_END
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->AddSyncAnim(this);
}

KXSyncAnim::~KXSyncAnim() {
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->RemoveSyncAnim(this);
}

void KXSyncAnim::SetSyncTimer(KXSyncTimer* timer) {
  // Rebinds only when the timer differs from the one already held.
  if (timer != mSyncTimer.Get()) mSyncTimer.Set(timer);
}

void KXSyncAnim::OnStart() {
  RIRATimer::OnStart();
  // Records the timer's time at start, so that GetTime counts from zero at that moment. A timer
  // bound after the start keeps the offset already stored.
  if (KXSyncTimer* timer = mSyncTimer.Get()) mTimeOffset = timer->GetTime();
}

float KXSyncAnim::GetTime() const {
  KXSyncTimer* timer = mSyncTimer.Get();
  return timer ? timer->GetTime() - mTimeOffset : RIRATimer::GetTime();
}

void KXSyncAnim::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAnim::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setSyncTimer", _setSyncTimer},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXSyncAnim::_setSyncTimer(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXSyncAnim* self = state.GetLuaObject<KXSyncAnim>(1, true);
  if (self) self->SetSyncTimer(state.GetLuaObject<KXSyncTimer>(2, false));
  return 0;
}
