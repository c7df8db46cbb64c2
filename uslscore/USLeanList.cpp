/*
 * Keeps intrusive doubly linked lists in which each link records its list, so pushing moves it out
 * of any earlier list and destroying it unlinks it.
 */
#include "USLeanList.h"

USLeanLink::~USLeanLink() {
  if (mList) mList->Remove(*this);
}

void USLeanList::PushBack(USLeanLink& link) {
  if (link.mList) link.mList->Remove(link);
  link.mNext = nullptr;
  link.mPrev = mTail;
  if (mTail)
    mTail->mNext = &link;
  else
    mHead = &link;
  mTail = &link;
  link.mList = this;
  ++mCount;
}

USLeanLink& USLeanList::Remove(USLeanLink& link) {
  // A link from another list, or none, is returned unchanged and the count is not touched.
  if (link.mList != this) return link;
  if (link.mNext)
    link.mNext->mPrev = link.mPrev;
  else
    mTail = link.mPrev;
  if (link.mPrev)
    link.mPrev->mNext = link.mNext;
  else
    mHead = link.mNext;
  link.mPrev = link.mNext = nullptr;
  link.mList = nullptr;
  --mCount;
  return link;
}

void USLeanList::Clear() {
  USLeanLink* link = mHead;
  while (link) {
    USLeanLink* next = link->mNext;
    link->mPrev = link->mNext = nullptr;
    link->mList = nullptr;
    link = next;
  }
  mHead = mTail = nullptr;
  mCount = 0;
}
