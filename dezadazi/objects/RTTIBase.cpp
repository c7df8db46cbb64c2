/*
 * Builds type records lazily. Each class record links to its direct bases. On the first cast
 * through a record, the base graph is walked once from a live object, filling a jump table with
 * every reachable record and its byte offset. Later casts only scan that table.
 */
#include "RTTIBase.h"

RTTIBase::RTTIBase() : mRecord(RTTIRecord::Get<RTTIBase>()), mSelf(this) {
  mRecord->MarkLinked();
}

void* RTTIRecord::FindType(RTTIRecord* wanted, void* self) {
  Complete(self);
  for (uint32_t i = 0; i < mJumpCount; ++i) {
    if (mJumps[i] == wanted) return static_cast<char*>(self) + mJumpOffsets[i];
  }
  return nullptr;
}

void RTTIRecord::Complete(void* self) {
  if (mBuilt) return;
  BuildJumpTable(this, static_cast<char*>(self), 0);
  mBuilt = true;
}

void RTTIRecord::BuildJumpTable(RTTIRecord* target, char* object, std::ptrdiff_t offset) {
  if (target != this) {
    for (uint32_t i = 0; i < mJumpCount; ++i) {
      // A record reached along two paths keeps the offset found first, and its bases are not
      // walked again.
      if (mJumps[i] == target) return;
    }
    mJumps[mJumpCount] = target;
    mJumpOffsets[mJumpCount] = offset;
    ++mJumpCount;
  }
  for (uint32_t i = 0; i < target->mLinkCount; ++i) {
    RTTILinkBase* link = target->mLinks[i];
    std::ptrdiff_t distance = link->GetOffset(object);
    BuildJumpTable(link->mBase, object + distance, offset + distance);
  }
}
