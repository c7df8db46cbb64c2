#ifndef RIRANODE_H
#define RIRANODE_H

#include "RIRAAttrOp.h"
#include "RIRALuaClass.h"

#include <cstdint>
#include <vector>

class RIRANode;
class RIRANodeMgr;

// One dependency between two nodes, threaded into the source's push list and
// the destination's pull list. With both ids none it only orders the update.
struct RIRADepLink {
  RIRANode* mSourceNode = nullptr;
  RIRANode* mDestNode = nullptr;
  RIRADepLink* mNextInSource = nullptr;
  RIRADepLink* mNextInDest = nullptr;
  uint32_t mSourceAttrID = RIRAAttrOp::NONE;
  uint32_t mDestAttrID = RIRAAttrOp::NONE;
  bool mActive = true;

  bool IsNodeLink() const { return RIRAAttrOp::IsNone(mSourceAttrID) && RIRAAttrOp::IsNone(mDestAttrID); }
  void UpdateActive() {
    mActive = (mSourceAttrID & RIRAAttrOp::ATTR_READ) && (mDestAttrID & RIRAAttrOp::ATTR_WRITE) &&
              !RIRAAttrOp::IsNone(mSourceAttrID);
  }
};

// Base of every object whose values others depend on. A changed node is
// scheduled; the node manager then recomputes it after everything it pulls from.
class RIRANode : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRANode)

 public:
  enum : uint32_t { STATE_IDLE, STATE_UPSTREAM, STATE_SCHEDULED, STATE_UPDATING };

  RIRANode();
  ~RIRANode() override;

  virtual void OnDepNodeUpdate();
  virtual bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode);

  bool CheckAttrExists(uint32_t attrID);
  // The attribute's value when it is a float; the fallback otherwise.
  float GetAttrValue(uint32_t attrID, float fallback);
  uint32_t GetState() const { return mState; }
  RIRANode* GetListNext() const { return mNext; }

  void ScheduleUpdate();
  void ForceUpdate();
  void DepNodeUpdate();
  bool PullLinkedAttr(uint32_t attrID, RIRAAttrOp& op);
  // Most nodes have no sources: their updates skip every pull.
  bool HasPullLinks() const { return mPullLinks != nullptr; }

  void SetNodeLink(RIRANode& source);
  void ClearNodeLink(RIRANode& source);
  // ClearNodeLink of every source, in time linear in the links.
  void ClearNodeLinks(const std::vector<RIRANode*>& sources);
  void SetAttrLink(uint32_t attrID, RIRANode* source, uint32_t sourceAttrID);
  void ClearAttrLink(uint32_t attrID);
  RIRADepLink* FindAttrLink(uint32_t attrID) const;

  void InsertUpstream(RIRANode& before);
  void ReorderAfterSource(RIRANode& source);
  void RemoveLink(RIRADepLink& link);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  friend class RIRANodeMgr;

  static void Unlink(RIRADepLink& link);
  static void AddLink(RIRADepLink& link);
  bool HasPullLink(const RIRADepLink* link) const;
  void MarkScheduled(RIRANodeMgr& mgr);
  void UpdateWithSources();

  static int _clearAttrLink(lua_State* L);
  static int _forceUpdate(lua_State* L);
  static int _getAttr(lua_State* L);
  static int _getAttrLink(lua_State* L);
  static int _moveAttr(lua_State* L);
  static int _scheduleUpdate(lua_State* L);
  static int _seekAttr(lua_State* L);
  static int _setAttr(lua_State* L);
  static int _setAttrLink(lua_State* L);

  RIRADepLink* mPullLinks = nullptr;
  RIRADepLink* mPushLinks = nullptr;
  uint32_t mState = STATE_IDLE;
  RIRANode* mPrev = nullptr;
  RIRANode* mNext = nullptr;
};

#endif
