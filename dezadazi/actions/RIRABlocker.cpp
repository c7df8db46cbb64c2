#include "RIRABlocker.h"

RIRABlocker::RIRABlocker() {
  RTTI_BEGIN(RIRABlocker)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// By now only this class's OnUnblock is left to run.
RIRABlocker::~RIRABlocker() {
  UnblockSelf();
  UnblockAll();
}

void RIRABlocker::OnUnblock() {}

void RIRABlocker::SetBlocker(RIRABlocker* blocker) {
  if (blocker == mBlocker) return;
  UnblockSelf();
  if (!blocker) return;
  mBlocker = blocker;
  mNextBlocked = blocker->mBlockedList;
  blocker->mBlockedList = this;
}

// The others are pushed back at the head one by one, which reverses their order.
void RIRABlocker::RemoveBlocked(RIRABlocker& blocked) {
  RIRABlocker* rebuilt = nullptr;
  for (RIRABlocker* cursor = mBlockedList; cursor;) {
    RIRABlocker* next = cursor->mNextBlocked;
    if (cursor != &blocked) {
      cursor->mNextBlocked = rebuilt;
      rebuilt = cursor;
    }
    cursor = next;
  }
  mBlockedList = rebuilt;
  blocked.mBlocker = nullptr;
  blocked.mNextBlocked = nullptr;
  blocked.OnUnblock();
}

void RIRABlocker::UnblockSelf() {
  if (mBlocker) mBlocker->RemoveBlocked(*this);
}

// Quietly: the waiting objects are not told.
void RIRABlocker::UnblockAll() {
  RIRABlocker* cursor = mBlockedList;
  mBlockedList = nullptr;
  while (cursor) {
    RIRABlocker* next = cursor->mNextBlocked;
    cursor->mBlocker = nullptr;
    cursor->mNextBlocked = nullptr;
    cursor = next;
  }
}
