#ifndef RIRAEASEDRIVER_H
#define RIRAEASEDRIVER_H

#include "RIRATimer.h"
#include "USLeanArray.h"

#include <cstdint>

// A timer that moves float attributes of other nodes along an ease. It never
// sets an attribute: each update adds the change of the eased value since
// the previous one, so several drivers on one attribute add up. Its links
// hold their nodes weakly.
class RIRAEaseDriver : public virtual RIRATimer {
  RIRA_LUA_FACTORY(RIRAEaseDriver)

 public:
  // One attribute the driver moves: by a fixed delta from 0 to x1, or,
  // while a source is set, from its value x0 to the source attribute's.
  struct Link {
    RIRAWeakPtr<RIRANode> mSource;
    uint32_t mSourceAttrID = RIRAAttrOp::NONE;
    RIRAWeakPtr<RIRANode> mTarget;
    uint32_t mTargetAttrID = RIRAAttrOp::NONE;
    float mX0 = 0.0f;
    float mX1 = 0.0f;
    uint32_t mMode = 0;
  };

  // A float field that a move or seek method of a class changes: the
  // attribute that eases it, the field itself for a change made at once, and
  // the default delta (moves) or goal (seeks) for an argument that is no number.
  struct Field {
    uint32_t mAttrID;
    float* mValue;
    float mDefault;
  };

  RIRAEaseDriver();

  void ReserveLinks(uint32_t count);
  uint32_t GetLinkCount() const { return mLinks.Size(); }
  void SetLink(uint32_t index, RIRANode& target, uint32_t targetAttrID, float delta, uint32_t mode);
  void SetLinkToAttr(uint32_t index, RIRANode& target, uint32_t targetAttrID, RIRANode& source,
                     uint32_t sourceAttrID, uint32_t mode);

  // The move and seek methods of transforms and colours, the changes read
  // from the argument at first on, then the length and the ease mode. With a
  // length above 0: a started driver with one link per non-zero change, in
  // field order, pushed. Otherwise the change is made at once and the target
  // scheduled. Returns the number of results.
  static int PushMoveOrSeek(RIRALuaState& state, int first, RIRANode& target, const Field* fields, uint32_t count,
                            bool seek);

  void OnUpdate(float step) override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void ApplyStep(float c0, float t0);
  float AttrLinkDelta(Link& link, RIRANode& source, float t0, float t1);

  static int _reserveLinks(lua_State* L);
  static int _setLink(lua_State* L);

  USLeanArray<Link> mLinks;
};

#endif
