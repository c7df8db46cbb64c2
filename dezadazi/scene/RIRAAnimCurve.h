/*
 * Declares the float curve: the value-type hooks the base class calls, float-returning GetValue
 * overloads, and sample access. The using declarations keep the base's time-based GetValue and
 * GetDelta callable, since the overrides declared here would otherwise hide them. mSamples holds
 * one value per key.
 */
#ifndef RIRAANIMCURVE_H
#define RIRAANIMCURVE_H

#include "RIRAAnimCurveBase.h"

// A curve of float values.
class RIRAAnimCurve : public virtual RIRAAnimCurveBase {
  RIRA_LUA_FACTORY(RIRAAnimCurve)

 public:
  RIRAAnimCurve();

  using RIRAAnimCurveBase::GetDelta;
  using RIRAAnimCurveBase::GetValue;

  void ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) override;
  void GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) override;
  void GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) override;
  void GetZero(RIRAAttrOp& op) override;
  bool ReserveSamples(uint32_t count) override;
  // Samples from time 0 to the curve's length: resolution vertices a step
  // apart, then one at the length itself.
  void Draw(uint32_t resolution, RIRALineStripWriter& writer) override;

  float GetValue(float time) const { return GetValue(FindSpan(time)); }
  float GetValue(const RIRAAnimKeySpan& span) const;
  void SetSample(uint32_t index, float value);
  float GetSample(uint32_t index) const;
  float GetCurveDelta() const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getValueAtTime(lua_State* L);
  static int _setCurve(lua_State* L);
  static int _setKey(lua_State* L);

  USLeanArray<float> mSamples;
  // The value attribute; the node update fills it from the curve at its time attribute.
  float mValue = 0.0f;
};

#endif
