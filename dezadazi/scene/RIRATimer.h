#ifndef RIRATIMER_H
#define RIRATIMER_H

#include "RIRAAction.h"
#include "RIRALuaSharedPtr.h"
#include "RIRANode.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class RIRAAnimCurve;

// An action that runs a time over a span, and a node whose time attribute
// others link to. Its mode decides what happens at the ends of the span; it
// fires events at each end, at each loop, and at each key of an optional
// keyframe curve that the time passes.
class RIRATimer : public virtual RIRANode, public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRATimer)

 public:
  enum : uint32_t { ATTR_TIME };
  enum : uint32_t {
    EVENT_TIMER_KEYFRAME = 1,
    EVENT_TIMER_LOOP,
    EVENT_TIMER_BEGIN_SPAN,
    EVENT_TIMER_END_SPAN,
  };
  enum : uint32_t { NORMAL, REVERSE, CONTINUE, CONTINUE_REVERSE, LOOP, LOOP_REVERSE, PING_PONG };

  // Events of one step beyond this many spans are skipped, and the time is
  // folded into the span at once, so that no step can run without end.
  static constexpr uint32_t MAX_SPANS_PER_STEP = 1024;

  RIRATimer();
  ~RIRATimer() override;

  // In the continue modes the time counts the completed spans too.
  virtual float GetTime() const;
  float GetCycle() const { return mCycle; }
  // 0 for a span of length 0.
  float GetNormalizedTime() const;
  float GetLength() const { return mEndTime - mStartTime; }
  float GetStartTime() const { return mStartTime; }
  float GetEndTime() const { return mEndTime; }
  float GetTimesExecuted() const { return mTimesExecuted; }
  float GetDirection() const { return mDirection; }
  uint32_t GetMode() const { return mMode; }
  void SetCurve(RIRAAnimCurve* curve);
  void SetMode(uint32_t mode);
  void SetSpan(float length) { SetSpan(0.0f, length); }
  void SetSpan(float start, float end);
  void SetSpeed(float speed) { mSpeed = speed; }
  void SetTime(float time);

  void OnStart() override;
  void OnUpdate(float step) override;
  bool IsDone() override;
  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;

  void DoStep(float step);

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRATimer>::Pack(index); }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  // While held, events and the stop at the end of the span wait in order
  // for ReleaseEvents: a driver applies its step first, so that listeners
  // see where the step ends.
  void HoldEvents() { mHoldingEvents = true; }
  void ReleaseEvents();

 private:
  struct HeldEvent {
    uint32_t mEventID;
    uint32_t mArgCount;
    double mArgs[4];
  };
  static constexpr uint32_t HELD_STOP = ~0u;

  void StopOrHold();
  void FireHeldEvent(const HeldEvent& event);
  void StepOnce(float t0);
  void StepForward(float t0, bool counting);
  void StepBackward(float t0, bool counting);
  void StepPingPong(float t0);
  void FoldIntoSpan(bool counting);
  void GenerateKeyframeCallbacks(float from, float to, bool atEnd);

  void FireEvent(uint32_t eventID, std::initializer_list<double> args);
  void FireEvent(uint32_t eventID, const double* args, uint32_t count);
  void OnBeginSpan();
  void OnEndSpan();
  void OnLoop();

  static int _getTime(lua_State* L);
  static int _getTimesExecuted(lua_State* L);
  static int _setCurve(lua_State* L);
  static int _setMode(lua_State* L);
  static int _setSpan(lua_State* L);
  static int _setSpeed(lua_State* L);
  static int _setTime(lua_State* L);

  RIRALuaSharedPtr<RIRAAnimCurve> mCurve;
  float mTime = 0.0f;
  float mCycle = 0.0f;
  float mSpeed = 1.0f;
  float mDirection = 1.0f;
  uint32_t mMode = NORMAL;
  float mTimesExecuted = 0.0f;
  float mStartTime = 0.0f;
  float mEndTime = 1.0f;
  bool mHoldingEvents = false;
  std::vector<HeldEvent> mHeldEvents;
};

#endif
