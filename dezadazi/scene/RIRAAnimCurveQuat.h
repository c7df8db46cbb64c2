#ifndef RIRAANIMCURVEQUAT_H
#define RIRAANIMCURVEQUAT_H

#include "RIRAAnimCurveBase.h"
#include "USQuaternion.h"

// A curve of rotations; scripts give and read them as Euler angles in degrees.
class RIRAAnimCurveQuat : public virtual RIRAAnimCurveBase {
  RIRA_LUA_FACTORY(RIRAAnimCurveQuat)

 public:
  RIRAAnimCurveQuat();

  using RIRAAnimCurveBase::GetDelta;
  using RIRAAnimCurveBase::GetValue;

  void ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) override;
  void GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) override;
  void GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) override;
  void GetZero(RIRAAttrOp& op) override;
  bool ReserveSamples(uint32_t count) override;

  USQuaternion GetValue(float time) const { return GetValue(FindSpan(time)); }
  // Not normalised: an appending curve adds whole curve deltas component-wise.
  USQuaternion GetValue(const RIRAAnimKeySpan& span) const;
  void SetSample(uint32_t index, float x, float y, float z);
  USQuaternion GetCurveDelta() const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getValueAtTime(lua_State* L);
  static int _setKey(lua_State* L);

  USLeanArray<USQuaternion> mSamples;
  USQuaternion mValue;
};

#endif
