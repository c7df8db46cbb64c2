#ifndef RIRANODEMGR_H
#define RIRANODEMGR_H

#include "RIRAGlobals.h"
#include "RIRAObject.h"

#include <cstdint>
#include <vector>

class RIRANode;
struct RIRADepLink;

// The per-context list of nodes waiting for their update, each retained by
// the list, in an order where every node follows the nodes it pulls from.
class RIRANodeMgr : public RIRAGlobalClass<RIRANodeMgr, RIRAObject> {
 public:
  RIRANodeMgr();
  ~RIRANodeMgr() override;

  void PushBack(RIRANode& node);
  void InsertBefore(RIRANode& before, RIRANode& node);
  void InsertAfter(RIRANode& after, RIRANode& node);
  void Remove(RIRANode& node);
  void Update();

  RIRANode* GetHead() const { return mHead; }

 private:
  friend class RIRANode;

  void Link(RIRANode* prev, RIRANode& node);
  void Unlink(RIRANode& node);
  void SettleListed();

  RIRANode* mHead = nullptr;
  RIRANode* mTail = nullptr;
  // Link cursors of the graph walks of scheduling, shared so that a walk
  // allocates nothing once the graph has been walked before.
  std::vector<RIRADepLink*> mWalk;
  // Frames of the update walk: a node updating, the pull link it is at, and
  // whether that link's source is being brought up to date first.
  struct PullFrame {
    RIRANode* mNode;
    RIRADepLink* mLink;
    bool mWaiting;
  };
  std::vector<PullFrame> mPulls;
};

#endif
