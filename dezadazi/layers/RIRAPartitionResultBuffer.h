#ifndef RIRAPARTITIONRESULTBUFFER_H
#define RIRAPARTITIONRESULTBUFFER_H

#include "RIRAGlobals.h"
#include "RIRAObject.h"
#include "USBox.h"
#include "USUnclearedLeanArray.h"

#include <cstdint>

class RIRALuaState;
class RIRAProp;

// One prop (or one grid cell of a prop) found by a partition query.
struct RIRAPartitionResult {
  uint32_t mKey;
  RIRAProp* mProp;
  int32_t mSubPrimID;
  int32_t mPriority;
  USVec3D mLoc;
  USBox mBounds;
};

// What every partition query writes into, and the keys and sorts over it.
// Results point at props without holding them: they last until the next query.
class RIRAPartitionResultBuffer {
 public:
  static constexpr uint32_t SORT_NONE = 0;
  static constexpr uint32_t SORT_ISO = 1;
  static constexpr uint32_t SORT_PRIORITY = 2;
  static constexpr uint32_t SORT_X = 3;
  static constexpr uint32_t SORT_Y = 4;
  static constexpr uint32_t SORT_Z = 5;
  static constexpr uint32_t SORT_VECTOR = 6;
  static constexpr uint32_t SORT_DESCENDING = 0x80000000;
  static constexpr uint32_t CAPACITY_STEP = 512;

  // Unsigned order of the keys is the order of the floats; -0 sorts just below +0.
  static uint32_t FloatKey(float value);

  void Reset();
  void PushResult(RIRAProp& prop, uint32_t key, int32_t subPrimID, int32_t priority, const USVec3D& loc,
                  const USBox& bounds);
  void GenerateKeys(uint32_t mode, float xScale, float yScale, float zScale, float priorityScale);
  uint32_t Sort(uint32_t mode);
  RIRAProp* FindBest() const;
  // Raises a Lua error when the stack cannot take every prop.
  void PushProps(RIRALuaState& state) const;

  uint32_t GetTotalResults() const { return mTotalResults; }
  uint32_t GetCapacity() const { return mResults.Size(); }
  RIRAPartitionResult* GetResults() { return mResults.Data(); }
  const RIRAPartitionResult* GetSortedResults() const { return mSortedResults; }
  bool IsSortedInPlace() const { return mSortedResults == mResults.Data(); }

 private:
  void RadixSort();
  void IsoSort();
  void AffirmSwap();

  USUnclearedLeanArray<RIRAPartitionResult> mResults;
  USUnclearedLeanArray<RIRAPartitionResult> mSwapResults;
  const RIRAPartitionResult* mSortedResults = nullptr;
  uint32_t mTotalResults = 0;
  USUnclearedLeanArray<uint32_t> mIsoNext;
};

// The one result buffer that every layer and partition query shares.
class RIRAPartitionResultMgr : public RIRAGlobalClass<RIRAPartitionResultMgr, RIRAObject> {
 public:
  RIRAPartitionResultMgr();
  RIRAPartitionResultBuffer& GetBuffer() { return mBuffer; }

 private:
  RIRAPartitionResultBuffer mBuffer;
};

#endif
