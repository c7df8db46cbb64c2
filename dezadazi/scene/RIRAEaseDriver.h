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

  // An attribute that a move or seek method of a class may change, with the
  // default delta (moves) or goal (seeks) for an argument that is no number,
  // and for seeks the attribute's current value.
  struct Channel {
    uint32_t mAttrID;
    float mDefault;
    float mCurrent;
  };

  RIRAEaseDriver();

  void ReserveLinks(uint32_t count);
  uint32_t GetLinkCount() const { return mLinks.Size(); }
  void SetLink(uint32_t index, RIRANode& target, uint32_t targetAttrID, float delta, uint32_t mode);
  void SetLinkToAttr(uint32_t index, RIRANode& target, uint32_t targetAttrID, RIRANode& source,
                     uint32_t sourceAttrID, uint32_t mode);

  // One link per channel whose delta (from the argument at first + i) is not
  // 0, in argument order; nothing changes when every delta is 0. Returns the
  // number of links.
  uint32_t ParseForMove(RIRALuaState& state, int first, RIRANode& target, uint32_t mode, const Channel* channels,
                        uint32_t count);
  uint32_t ParseForSeek(RIRALuaState& state, int first, RIRANode& target, uint32_t mode, const Channel* channels,
                        uint32_t count);

  void OnUpdate(float step) override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  uint32_t LinkDeltas(RIRANode& target, uint32_t mode, const Channel* channels, const float* deltas,
                      uint32_t count);
  float AttrLinkDelta(Link& link, RIRANode& source, float t0, float t1);

  static int _reserveLinks(lua_State* L);
  static int _setLink(lua_State* L);

  USLeanArray<Link> mLinks;
};

#endif
