#ifndef RIRAANIM_H
#define RIRAANIM_H

#include "RIRATimer.h"
#include "USLeanArray.h"

#include <cstdint>

class RIRAAnimCurveBase;

// A timer that plays curves onto attributes of other nodes: absolutely (the
// attribute takes the curve's value) or relatively (the attribute receives
// the change of the curve's value since the previous update). Its span ends
// at the length of the longest curve linked.
class RIRAAnim : public virtual RIRATimer {
  RIRA_LUA_FACTORY(RIRAAnim)

 public:
  struct Link {
    RIRAAnimCurveBase* mCurve = nullptr;
    RIRAWeakPtr<RIRANode> mTarget;
    uint32_t mAttrID = RIRAAttrOp::NONE;
    bool mRelative = false;
  };

  RIRAAnim();
  ~RIRAAnim() override;

  void Apply(float time);
  void ApplySpan(float time0, float time1);
  void SetLink(uint32_t index, RIRAAnimCurveBase* curve, RIRANode* target, uint32_t attrID, bool relative);
  void ReserveLinks(uint32_t count);
  void Clear();
  float GetAnimLength() const { return mLength; }

  void OnUpdate(float step) override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void ReleaseLinks();

  static int _apply(lua_State* L);
  static int _getLength(lua_State* L);
  static int _reserveLinks(lua_State* L);
  static int _setLink(lua_State* L);

  float mLength = 0.0f;
  USLeanArray<Link> mLinks;
};

#endif
