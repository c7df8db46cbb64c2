#include "RIRANode.h"

#include "RIRAEaseDriver.h"
#include "RIRALogMessages.h"
#include "RIRANodeMgr.h"
#include "USInterpolate.h"

#include <unordered_set>

namespace {

// Takes one link out of a list threaded through the given field. The kept links
// are pushed back at the head one by one, so they end up in reverse order.
RIRADepLink* RebuildWithout(RIRADepLink* head, RIRADepLink& removed, RIRADepLink* RIRADepLink::*next) {
  RIRADepLink* rebuilt = nullptr;
  for (RIRADepLink* link = head; link;) {
    RIRADepLink* following = link->*next;
    if (link != &removed) {
      link->*next = rebuilt;
      rebuilt = link;
    }
    link = following;
  }
  removed.*next = nullptr;
  return rebuilt;
}

}  // namespace

RIRANode::RIRANode() {
  RTTI_BEGIN(RIRANode)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// Links die with either of their nodes; neither side is scheduled.
RIRANode::~RIRANode() {
  for (RIRADepLink* link = mPullLinks; link;) {
    RIRADepLink* next = link->mNextInDest;
    link->mSourceNode->RemoveLink(*link);
    delete link;
    link = next;
  }
  mPullLinks = nullptr;
  for (RIRADepLink* link = mPushLinks; link;) {
    RIRADepLink* next = link->mNextInSource;
    link->mDestNode->RemoveLink(*link);
    delete link;
    link = next;
  }
  mPushLinks = nullptr;
}

void RIRANode::OnDepNodeUpdate() {}

bool RIRANode::ApplyAttrOp(uint32_t, RIRAAttrOp&, uint32_t) {
  return false;
}

bool RIRANode::CheckAttrExists(uint32_t attrID) {
  if (RIRAAttrOp::IsNone(attrID)) return false;
  RIRAAttrOp op;
  ApplyAttrOp(attrID, op, RIRAAttrOp::CHECK);
  return op.GetFlags() != 0;
}

float RIRANode::GetAttrValue(uint32_t attrID, float fallback) {
  if (RIRAAttrOp::IsNone(attrID)) return fallback;
  RIRAAttrOp op;
  ApplyAttrOp(attrID, op, RIRAAttrOp::GET);
  return op.GetValue<float>(fallback);
}

void RIRANode::Unlink(RIRADepLink& link) {
  RIRANode& source = *link.mSourceNode;
  RIRANode& dest = *link.mDestNode;
  source.mPushLinks = RebuildWithout(source.mPushLinks, link, &RIRADepLink::mNextInSource);
  dest.mPullLinks = RebuildWithout(dest.mPullLinks, link, &RIRADepLink::mNextInDest);
}

void RIRANode::AddLink(RIRADepLink& link) {
  link.mNextInSource = link.mSourceNode->mPushLinks;
  link.mSourceNode->mPushLinks = &link;
  link.mNextInDest = link.mDestNode->mPullLinks;
  link.mDestNode->mPullLinks = &link;
}

void RIRANode::RemoveLink(RIRADepLink& link) {
  if (link.mSourceNode == this) {
    mPushLinks = RebuildWithout(mPushLinks, link, &RIRADepLink::mNextInSource);
  } else {
    mPullLinks = RebuildWithout(mPullLinks, link, &RIRADepLink::mNextInDest);
  }
}

bool RIRANode::HasPullLink(const RIRADepLink* wanted) const {
  for (RIRADepLink* link = mPullLinks; link; link = link->mNextInDest) {
    if (link == wanted) return true;
  }
  return false;
}

// The graph walks below keep their link cursors on the manager's stack rather
// than recursing, so that long chains cannot exhaust the call stack. Each
// nested walk only uses the part of the stack above where it started.
void RIRANode::ScheduleUpdate() {
  RIRANodeMgr* mgr = RIRAGlobals::GetPtr<RIRANodeMgr>();
  if (!mgr || mState == STATE_SCHEDULED || mState == STATE_UPDATING) return;
  std::vector<RIRADepLink*>& walk = mgr->mWalk;
  const size_t base = walk.size();
  MarkScheduled(*mgr);
  walk.push_back(mPushLinks);
  while (walk.size() > base) {
    RIRADepLink* link = walk.back();
    if (!link) {
      walk.pop_back();
      continue;
    }
    walk.back() = link->mNextInSource;
    RIRANode& dest = *link->mDestNode;
    if (dest.mState == STATE_SCHEDULED || dest.mState == STATE_UPDATING) continue;
    dest.MarkScheduled(*mgr);
    walk.push_back(dest.mPushLinks);
  }
}

// An idle node joins the list at the tail, with its idle sources before it;
// an upstream node is promoted where it stands.
void RIRANode::MarkScheduled(RIRANodeMgr& mgr) {
  if (mState == STATE_IDLE) {
    mState = STATE_SCHEDULED;
    mgr.PushBack(*this);
    for (RIRADepLink* link = mPullLinks; link; link = link->mNextInDest) {
      link->mSourceNode->InsertUpstream(*this);
    }
  }
  mState = STATE_SCHEDULED;
}

void RIRANode::InsertUpstream(RIRANode& before) {
  RIRANodeMgr* mgr = RIRAGlobals::GetPtr<RIRANodeMgr>();
  if (!mgr || mState != STATE_IDLE) return;
  mgr->InsertBefore(before, *this);
  mState = STATE_UPSTREAM;
  std::vector<RIRADepLink*>& walk = mgr->mWalk;
  const size_t base = walk.size();
  walk.push_back(mPullLinks);
  while (walk.size() > base) {
    RIRADepLink* link = walk.back();
    if (!link) {
      walk.pop_back();
      continue;
    }
    walk.back() = link->mNextInDest;
    RIRANode& source = *link->mSourceNode;
    if (source.mState != STATE_IDLE) continue;
    mgr->InsertBefore(*link->mDestNode, source);
    source.mState = STATE_UPSTREAM;
    walk.push_back(source.mPullLinks);
  }
}

// A node that is not listed (no manager) has nothing to bring up to date.
void RIRANode::ForceUpdate() {
  ScheduleUpdate();
  if (mState != STATE_IDLE) DepNodeUpdate();
}

// A node already updating is not entered again, which ends link cycles.
void RIRANode::DepNodeUpdate() {
  if (mState == STATE_UPDATING) return;
  if (mState == STATE_SCHEDULED) {
    mState = STATE_UPDATING;
    if (HasPullLinks()) {
      UpdateWithSources();
    } else {
      OnDepNodeUpdate();
    }
  }
  mState = STATE_UPSTREAM;
}

// Sources still waiting are brought up to date first, depth first. The walk
// keeps its frames on the manager's stack, as a ring of links may be as long as
// the scene. A source's update may run scripts that change the links of the
// nodes waiting on it; when the link a node was at went away meanwhile, its
// pulls start over, and find updated sources current.
void RIRANode::UpdateWithSources() {
  std::vector<RIRANodeMgr::PullFrame>& frames = RIRAGlobals::GetPtr<RIRANodeMgr>()->mPulls;
  const size_t base = frames.size();
  frames.push_back({this, mPullLinks, false});
  while (frames.size() > base) {
    const RIRANodeMgr::PullFrame frame = frames.back();
    RIRANode& node = *frame.mNode;
    RIRADepLink* link = frame.mLink;
    if (!link) {
      frames.pop_back();
      node.OnDepNodeUpdate();
      node.mState = STATE_UPSTREAM;
      continue;
    }
    if (frame.mWaiting) {
      frames.back().mWaiting = false;
      if (!node.HasPullLink(link)) {
        frames.back().mLink = node.mPullLinks;
        continue;
      }
    } else if (link->mSourceNode->mState == STATE_SCHEDULED) {
      RIRANode& source = *link->mSourceNode;
      frames.back().mWaiting = true;
      source.mState = STATE_UPDATING;
      frames.push_back({&source, source.mPullLinks, false});
      continue;
    }
    if (link->mActive) {
      RIRAAttrOp op;
      link->mSourceNode->ApplyAttrOp(link->mSourceAttrID, op, RIRAAttrOp::GET);
      node.ApplyAttrOp(link->mDestAttrID, op, RIRAAttrOp::SET);
    }
    frames.back().mLink = link->mNextInDest;
  }
}

// Reads the value linked into an attribute, also into one the node only
// declares as a link destination.
bool RIRANode::PullLinkedAttr(uint32_t attrID, RIRAAttrOp& op) {
  for (RIRADepLink* link = mPullLinks; link; link = link->mNextInDest) {
    if (RIRAAttrOp::SameAttr(link->mDestAttrID, attrID) && (link->mSourceAttrID & RIRAAttrOp::ATTR_READ)) {
      link->mSourceNode->ApplyAttrOp(link->mSourceAttrID, op, RIRAAttrOp::GET);
      return true;
    }
  }
  return false;
}

RIRADepLink* RIRANode::FindAttrLink(uint32_t attrID) const {
  for (RIRADepLink* link = mPullLinks; link; link = link->mNextInDest) {
    if (RIRAAttrOp::SameAttr(link->mDestAttrID, attrID)) return link;
  }
  return nullptr;
}

// A link between the two stands in both lists, so they are searched side by
// side: the search ends with the shorter (a new source has no links at all).
void RIRANode::SetNodeLink(RIRANode& source) {
  if (&source == this) return;
  RIRADepLink* pull = mPullLinks;
  RIRADepLink* push = source.mPushLinks;
  for (; pull && push; pull = pull->mNextInDest, push = push->mNextInSource) {
    if (pull->mSourceNode == &source && pull->IsNodeLink()) return;
    if (push->mDestNode == this && push->IsNodeLink()) return;
  }
  auto* link = new RIRADepLink();
  link->mSourceNode = &source;
  link->mDestNode = this;
  AddLink(*link);
  ReorderAfterSource(source);
}

void RIRANode::ClearNodeLink(RIRANode& source) {
  for (RIRADepLink* link = mPullLinks; link;) {
    if (link->mSourceNode == &source && link->IsNodeLink()) {
      Unlink(*link);
      delete link;
      link = mPullLinks;
    } else {
      link = link->mNextInDest;
    }
  }
}

// In one pass over the pull list; the kept links end in the order that
// clearing the sources one by one leaves, as each removal reverses them.
void RIRANode::ClearNodeLinks(const std::vector<RIRANode*>& sources) {
  const std::unordered_set<RIRANode*> wanted(sources.begin(), sources.end());
  RIRADepLink* kept = nullptr;
  RIRADepLink** tail = &kept;
  size_t removed = 0;
  for (RIRADepLink* link = mPullLinks; link;) {
    RIRADepLink* next = link->mNextInDest;
    if (link->IsNodeLink() && wanted.count(link->mSourceNode)) {
      link->mSourceNode->RemoveLink(*link);
      delete link;
      ++removed;
    } else {
      *tail = link;
      tail = &link->mNextInDest;
    }
    link = next;
  }
  *tail = nullptr;
  if (removed % 2) {
    RIRADepLink* reversed = nullptr;
    while (kept) {
      RIRADepLink* next = kept->mNextInDest;
      kept->mNextInDest = reversed;
      reversed = kept;
      kept = next;
    }
    kept = reversed;
  }
  mPullLinks = kept;
}

void RIRANode::SetAttrLink(uint32_t attrID, RIRANode* source, uint32_t sourceAttrID) {
  if (RIRAAttrOp::IsNone(attrID)) return;
  RIRAAttrOp destCheck;
  ApplyAttrOp(attrID, destCheck, RIRAAttrOp::CHECK);
  RIRAAttrOp sourceCheck;
  if (source && !RIRAAttrOp::IsNone(sourceAttrID)) source->ApplyAttrOp(sourceAttrID, sourceCheck, RIRAAttrOp::CHECK);
  if (sourceCheck.GetFlags() == 0) {
    ClearAttrLink(attrID | destCheck.GetFlags());
    return;
  }
  const uint32_t destID = attrID | destCheck.GetFlags();
  RIRADepLink* link = FindAttrLink(destID);
  if (!link) {
    link = new RIRADepLink();
    link->mSourceNode = source;
    link->mDestNode = this;
    link->mDestAttrID = destID;
    AddLink(*link);
  } else if (link->mSourceNode != source) {
    link->mSourceNode->RemoveLink(*link);
    link->mSourceNode = source;
    link->mNextInSource = source->mPushLinks;
    source->mPushLinks = link;
  }
  link->mSourceAttrID = sourceAttrID | sourceCheck.GetFlags();
  link->UpdateActive();
  ReorderAfterSource(*source);
}

// Each removal reschedules this node, which no longer has the value pulled in.
void RIRANode::ClearAttrLink(uint32_t attrID) {
  while (RIRADepLink* link = FindAttrLink(attrID)) {
    Unlink(*link);
    delete link;
    ScheduleUpdate();
  }
}

// A listed node that would stand before a new source moves to just after it,
// held while the list lets go of it.
void RIRANode::ReorderAfterSource(RIRANode& source) {
  if (mState == STATE_IDLE) return;
  if (source.mState == STATE_IDLE) {
    source.InsertUpstream(*this);
    return;
  }
  RIRANodeMgr* mgr = RIRAGlobals::GetPtr<RIRANodeMgr>();
  if (!mgr || mState == STATE_UPDATING) return;
  for (RIRANode* node = source.mPrev; node; node = node->mPrev) {
    if (node == this) {
      Retain();
      mgr->Remove(*this);
      mgr->InsertAfter(source, *this);
      Release();
      return;
    }
  }
}

namespace {

// clearNodeLink and setNodeLink: the node, then its source.
template <void (RIRANode::*kLink)(RIRANode& source)>
int NodeLinkFromLua(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  RIRANode* source = state.GetLuaObject<RIRANode>(2, true);
  if (!self || !source) return 0;
  (self->*kLink)(*source);
  return 0;
}

}  // namespace

void RIRANode::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"clearAttrLink", _clearAttrLink},
    {"clearNodeLink", NodeLinkFromLua<&RIRANode::ClearNodeLink>},
    {"forceUpdate", _forceUpdate},
    {"getAttr", _getAttr},
    {"getAttrLink", _getAttrLink},
    {"moveAttr", _moveAttr},
    {"scheduleUpdate", _scheduleUpdate},
    {"seekAttr", _seekAttr},
    {"setAttr", _setAttr},
    {"setAttrLink", _setAttrLink},
    {"setNodeLink", NodeLinkFromLua<&RIRANode::SetNodeLink>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRANode::_clearAttrLink(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return 0;
  self->ClearAttrLink(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRANode::_forceUpdate(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return 0;
  self->ForceUpdate();
  return 0;
}

int RIRANode::_getAttr(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return 0;
  const uint32_t attrID = state.GetValue<uint32_t>(2, 0);
  RIRAAttrOp op;
  if (!RIRAAttrOp::IsNone(attrID)) self->ApplyAttrOp(attrID, op, RIRAAttrOp::GET);
  if (op.GetFlags() == 0) {
    RIRALogMessageById(L, RIRANode_AttributeNotFound);
    return 0;
  }
  state.Push(op.GetValue<float>(0.0f));
  return 1;
}

int RIRANode::_getAttrLink(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return 0;
  RIRADepLink* link = self->FindAttrLink(state.GetValue<uint32_t>(2, 0));
  if (!link) return 0;
  state.Push(link->mSourceNode);
  if (RIRAAttrOp::IsNone(link->mSourceAttrID)) return 1;
  state.Push(link->mSourceAttrID);
  return 2;
}

namespace {

// The node a method is called on and the attribute it names second; null
// when the arguments do not match or the node has no such attribute.
RIRANode* AttrSelf(RIRALuaState& state, const char* signature, uint32_t& attrID) {
  if (!state.CheckParams(1, signature)) return nullptr;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return nullptr;
  attrID = state.GetValue<uint32_t>(2, 0);
  if (self->CheckAttrExists(attrID)) return self;
  RIRALogMessageById(state, RIRANode_AttributeNotFound);
  return nullptr;
}

// A driver easing one attribute of the node by delta over length seconds,
// started at once; its span is not tested, as a length of 0 is a move too.
RIRAEaseDriver* StartAttrDriver(RIRANode& node, uint32_t attrID, float delta, float length, uint32_t mode) {
  auto* driver = new RIRAEaseDriver();
  driver->ReserveLinks(1);
  driver->SetLink(0, node, attrID, delta, mode);
  driver->SetSpan(length);
  driver->Start();
  return driver;
}

}  // namespace

int RIRANode::_moveAttr(lua_State* L) {
  RIRALuaState state(L);
  uint32_t attrID;
  RIRANode* self = AttrSelf(state, "UNNN", attrID);
  if (!self) return 0;
  state.Push(StartAttrDriver(*self, attrID, state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                             state.GetValue<uint32_t>(5, USInterpolate::SMOOTH)));
  return 1;
}

int RIRANode::_seekAttr(lua_State* L) {
  RIRALuaState state(L);
  uint32_t attrID;
  RIRANode* self = AttrSelf(state, "UNNN", attrID);
  if (!self) return 0;
  const float delta = state.GetValue<float>(3, 0.0f) - self->GetAttrValue(attrID, 0.0f);
  state.Push(StartAttrDriver(*self, attrID, delta, state.GetValue<float>(4, 0.0f),
                             state.GetValue<uint32_t>(5, USInterpolate::SMOOTH)));
  return 1;
}

int RIRANode::_scheduleUpdate(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  if (!self) return 0;
  self->ScheduleUpdate();
  return 0;
}

// A set value replaces whatever a link brought in.
int RIRANode::_setAttr(lua_State* L) {
  RIRALuaState state(L);
  uint32_t attrID;
  RIRANode* self = AttrSelf(state, "UNN", attrID);
  if (!self) return 0;
  self->ClearAttrLink(attrID);
  RIRAAttrOp op;
  op.SetValue(state.GetValue<float>(3, 0.0f));
  self->ApplyAttrOp(attrID, op, RIRAAttrOp::SET);
  self->ScheduleUpdate();
  return 0;
}

// The destination may be an attribute that is only a link destination, which
// no check answers; only the source must have its attribute.
int RIRANode::_setAttrLink(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UNU")) return 0;
  RIRANode* self = state.GetLuaObject<RIRANode>(1, true);
  RIRANode* source = state.GetLuaObject<RIRANode>(3, true);
  if (!self || !source) return 0;
  const uint32_t attrID = state.GetValue<uint32_t>(2, 0);
  const uint32_t sourceAttrID = state.GetValue<uint32_t>(4, attrID);
  if (RIRAAttrOp::IsNone(attrID) || !source->CheckAttrExists(sourceAttrID)) {
    RIRALogMessageById(L, RIRANode_AttributeNotFound);
    return 0;
  }
  self->SetAttrLink(attrID, source, sourceAttrID);
  self->ScheduleUpdate();
  return 0;
}
