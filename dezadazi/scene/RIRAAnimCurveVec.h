/*
 * Declares the vector curve: samples indexed by key id, evaluated per key span, plus a held value
 * that attribute operations read and write.
 */
#ifndef RIRAANIMCURVEVEC_H
#define RIRAANIMCURVEVEC_H

#include "RIRAAnimCurveBase.h"
#include "USMetaVec3D.h"

// A curve of 3D vectors, eased component by component.
class RIRAAnimCurveVec : public virtual RIRAAnimCurveBase {
  RIRA_LUA_FACTORY(RIRAAnimCurveVec)

 public:
  RIRAAnimCurveVec();

  using RIRAAnimCurveBase::GetDelta;
  using RIRAAnimCurveBase::GetValue;

  void ApplyValueAttrOp(RIRAAttrOp& op, uint32_t opCode) override;
  void GetDelta(RIRAAttrOp& op, const RIRAAnimKeySpan& span0, const RIRAAnimKeySpan& span1) override;
  void GetValue(RIRAAttrOp& op, const RIRAAnimKeySpan& span) override;
  void GetZero(RIRAAttrOp& op) override;
  bool ReserveSamples(uint32_t count) override;

  // Finds the key span for the time, then evaluates that span.
  USVec3D GetValue(float time) const { return GetValue(FindSpan(time)); }
  USVec3D GetValue(const RIRAAnimKeySpan& span) const;
  // An index past the reserved sample count is ignored.
  void SetSample(uint32_t index, const USVec3D& value);
  USVec3D GetCurveDelta() const;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getValueAtTime(lua_State* L);
  static int _setKey(lua_State* L);

  USLeanArray<USVec3D> mSamples;
  // Only ApplyValueAttrOp touches this; evaluation reads mSamples.
  USVec3D mValue = {0.0f, 0.0f, 0.0f};
};

#endif
