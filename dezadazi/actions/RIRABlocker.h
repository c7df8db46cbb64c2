#ifndef RIRABLOCKER_H
#define RIRABLOCKER_H

#include "RIRALuaObject.h"

// Lets one object wait on another. Neither side holds the other: the relation
// is cleared from both ends when either goes away.
class RIRABlocker : public virtual RIRALuaObject {
 public:
  RIRABlocker();
  ~RIRABlocker() override;

  virtual void OnUnblock();

  bool IsBlocked() const { return mBlocker != nullptr; }
  void SetBlocker(RIRABlocker* blocker);
  void RemoveBlocked(RIRABlocker& blocked);
  void UnblockSelf();
  void UnblockAll();

 private:
  RIRABlocker* mBlocker = nullptr;
  RIRABlocker* mBlockedList = nullptr;
  RIRABlocker* mNextBlocked = nullptr;
};

#endif
