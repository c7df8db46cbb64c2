#ifndef USLEANLIST_H
#define USLEANLIST_H

#include <cstdint>

class USLeanList;

// A link embedded in the object it lists; it leaves its list when destroyed.
class USLeanLink {
 public:
  USLeanLink() = default;
  explicit USLeanLink(void* data) : mData(data) {}
  USLeanLink(const USLeanLink&) = delete;
  USLeanLink& operator=(const USLeanLink&) = delete;
  ~USLeanLink();

  void* mData = nullptr;
  USLeanLink* mPrev = nullptr;
  USLeanLink* mNext = nullptr;
  USLeanList* mList = nullptr;
};

// An intrusive doubly linked list; it never owns or frees its links.
class USLeanList {
 public:
  void PushBack(USLeanLink& link);
  USLeanLink& Remove(USLeanLink& link);
  void Clear();

  USLeanLink* mHead = nullptr;
  USLeanLink* mTail = nullptr;
  uint32_t mCount = 0;
};

#endif
