#include "RIRANodeMgr.h"

#include "RIRANode.h"

RIRANodeMgr::RIRANodeMgr() {
  RTTI_BEGIN(RIRANodeMgr)
    RTTI_EXTEND(RIRAObject)
  RTTI_END
}

RIRANodeMgr::~RIRANodeMgr() {
  RIRANode* node = mHead;
  mHead = mTail = nullptr;
  while (node) {
    RIRANode* next = node->mNext;
    node->mPrev = node->mNext = nullptr;
    node->mState = RIRANode::STATE_IDLE;
    node->Release();
    node = next;
  }
}

// Puts the node after prev, or at the front without one.
void RIRANodeMgr::Link(RIRANode* prev, RIRANode& node) {
  RIRANode* next = prev ? prev->mNext : mHead;
  node.mPrev = prev;
  node.mNext = next;
  if (prev) {
    prev->mNext = &node;
  } else {
    mHead = &node;
  }
  if (next) {
    next->mPrev = &node;
  } else {
    mTail = &node;
  }
}

void RIRANodeMgr::Unlink(RIRANode& node) {
  if (node.mPrev) {
    node.mPrev->mNext = node.mNext;
  } else {
    mHead = node.mNext;
  }
  if (node.mNext) {
    node.mNext->mPrev = node.mPrev;
  } else {
    mTail = node.mPrev;
  }
  node.mPrev = node.mNext = nullptr;
}

void RIRANodeMgr::PushBack(RIRANode& node) {
  Link(mTail, node);
  node.Retain();
}

void RIRANodeMgr::InsertBefore(RIRANode& before, RIRANode& node) {
  Link(before.mPrev, node);
  node.Retain();
}

void RIRANodeMgr::InsertAfter(RIRANode& after, RIRANode& node) {
  Link(&after, node);
  node.Retain();
}

void RIRANodeMgr::Remove(RIRANode& node) {
  Unlink(node);
  node.Release();
}

// Nodes scheduled during the walk land at the tail and are reached by it.
void RIRANodeMgr::Update() {
  for (RIRANode* node = mHead; node; node = node->mNext) node->DepNodeUpdate();
  SettleListed();
}

// Every listed node goes idle, except one that was moved or promoted behind
// the walk: it is still waiting for its update, and keeps its place for the next.
// The list is taken down first, so that releases scheduling nodes start a new one.
void RIRANodeMgr::SettleListed() {
  RIRANode* node = mHead;
  mHead = mTail = nullptr;
  while (node) {
    RIRANode* next = node->mNext;
    node->mPrev = node->mNext = nullptr;
    if (node->mState == RIRANode::STATE_SCHEDULED) {
      Link(mTail, *node);
    } else {
      node->mState = RIRANode::STATE_IDLE;
      node->Release();
    }
    node = next;
  }
}
