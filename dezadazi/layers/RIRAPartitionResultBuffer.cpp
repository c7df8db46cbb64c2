/*
 * Collects query results, gives them sort keys and orders them for scripts. A Gather resets the
 * buffer and fills it through PushResult. GenerateKeys can then rewrite every key from location or
 * priority. Sort keeps push order, radix-sorts by ascending key, or builds a back-to-front order
 * from the result boxes, recording in mSortedResults where the ordered results lie. PushProps
 * reads that order, while FindBest ignores it and takes the greatest key.
 */
#include "RIRAPartitionResultBuffer.h"

#include "RIRALuaState.h"
#include "RIRAProp.h"

#include <cstring>

namespace {

constexpr uint32_t kRadixBytes = 4;
constexpr uint32_t kRadixBuckets = 256;

// A singly linked run of iso-sort nodes, by index into the results.
struct IsoRun {
  // NONE ends a run and marks an empty one.
  static constexpr uint32_t NONE = 0xffffffff;
  uint32_t mHead = NONE;
  uint32_t mTail = NONE;

  bool IsEmpty() const { return mHead == NONE; }
  // Append makes node the end of the run. AppendRun links a whole run on and empties it, so a node
  // is in one run at a time.
  void Append(uint32_t* next, uint32_t node) {
    next[node] = NONE;
    if (mHead == NONE) {
      mHead = node;
    } else {
      next[mTail] = node;
    }
    mTail = node;
  }
  void AppendRun(uint32_t* next, IsoRun& run) {
    if (run.IsEmpty()) return;
    if (mHead == NONE) {
      mHead = run.mHead;
    } else {
      next[mTail] = run.mHead;
    }
    mTail = run.mTail;
    run = IsoRun();
  }
};

// a lies after b when its min passes b's max on any axis; two overlapping boxes lie after neither.
bool IsAfter(const USBox& a, const USBox& b) {
  return a.mMin.mX > b.mMax.mX || a.mMin.mY > b.mMax.mY || a.mMin.mZ > b.mMax.mZ;
}

}  // namespace

RIRAPartitionResultMgr::RIRAPartitionResultMgr() {
  RTTI_BEGIN(RIRAPartitionResultMgr)
    RTTI_EXTEND(RIRAObject)
  RTTI_END
}

uint32_t RIRAPartitionResultBuffer::FloatKey(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Maps floats onto unsigned keys in the same order: a positive float gets its sign bit set, a
  // negative one has every bit flipped. 1.0f (0x3f800000) becomes 0xbf800000 and -1.0f
  // (0xbf800000) becomes 0x407fffff, so -1 sorts below 1.
  return (bits & 0x80000000) ? (bits ^ 0xffffffff) : (bits ^ 0x80000000);
}

void RIRAPartitionResultBuffer::Reset() {
  // Storage is kept; only the count and the sorted view are dropped.
  mTotalResults = 0;
  mSortedResults = nullptr;
}

void RIRAPartitionResultBuffer::PushResult(RIRAProp& prop, uint32_t key, int32_t subPrimID, int32_t priority,
                                           const USVec3D& loc, const USBox& bounds) {
  uint32_t index = mTotalResults++;
  // Storage grows only when the new index reaches the current size, to a multiple of CAPACITY_STEP
  // computed from the count.
  if (index >= mResults.Size()) mResults.Resize(((mTotalResults >> 9) + 1) * CAPACITY_STEP);
  RIRAPartitionResult& result = mResults[index];
  result.mKey = key;
  result.mProp = &prop;
  result.mSubPrimID = subPrimID;
  result.mPriority = priority;
  result.mLoc = loc;
  result.mBounds = bounds;
}

void RIRAPartitionResultBuffer::GenerateKeys(uint32_t mode, float xScale, float yScale, float zScale,
                                             float priorityScale) {
  // Descending negates the value before keying, so ascending keys give descending values.
  float direction = (mode & SORT_DESCENDING) ? -1.0f : 1.0f;
  int32_t sign = (mode & SORT_DESCENDING) ? -1 : 1;
  RIRAPartitionResult* results = mResults.Data();
  switch (mode & ~SORT_DESCENDING) {
    case SORT_PRIORITY:
      for (uint32_t i = 0; i < mTotalResults; ++i) {
        // Unsigned multiply: the negation of the lowest priority wraps instead of overflowing.
        uint32_t value = static_cast<uint32_t>(results[i].mPriority) * static_cast<uint32_t>(sign);
        // XOR with the sign bit carries signed order into unsigned: priority -1 becomes 0x7fffffff
        // and 0 becomes 0x80000000.
        results[i].mKey = value ^ 0x80000000;
      }
      break;
    case SORT_X:
      for (uint32_t i = 0; i < mTotalResults; ++i) results[i].mKey = FloatKey(results[i].mLoc.mX * direction);
      break;
    case SORT_Y:
      for (uint32_t i = 0; i < mTotalResults; ++i) results[i].mKey = FloatKey(results[i].mLoc.mY * direction);
      break;
    case SORT_Z:
      for (uint32_t i = 0; i < mTotalResults; ++i) results[i].mKey = FloatKey(results[i].mLoc.mZ * direction);
      break;
    case SORT_VECTOR:
      for (uint32_t i = 0; i < mTotalResults; ++i) {
        const RIRAPartitionResult& r = results[i];
        float value = r.mLoc.mX * xScale + r.mLoc.mY * yScale + r.mLoc.mZ * zScale +
                      static_cast<float>(r.mPriority) * priorityScale;
        results[i].mKey = FloatKey(value * direction);
      }
      break;
    // Modes not listed here leave the keys as they are.
    default:
      break;
  }
}

uint32_t RIRAPartitionResultBuffer::Sort(uint32_t mode) {
  mSortedResults = mResults.Data();
  // mSortedResults starts at the unsorted results, so SORT_NONE and input that is already ordered
  // are pushed as they stand.
  if (mode == SORT_NONE) return mTotalResults;
  if (mode == SORT_ISO) {
    IsoSort();
  } else {
    RadixSort();
  }
  return mTotalResults;
}

void RIRAPartitionResultBuffer::AffirmSwap() {
  if (mSwapResults.Size() < mResults.Size()) mSwapResults.Init(mResults.Size());
}

// Least significant byte first, stable. Counters are 32 bits wide so that
// any number of results sorts.
void RIRAPartitionResultBuffer::RadixSort() {
  if (mTotalResults == 0) return;
  uint32_t histograms[kRadixBytes][kRadixBuckets] = {};
  RIRAPartitionResult* results = mResults.Data();
  bool ordered = true;
  uint32_t previous = results[0].mKey;
  // One pass counts all four key bytes and checks whether the keys already ascend; if they do, it
  // returns early.
  for (uint32_t i = 0; i < mTotalResults; ++i) {
    uint32_t key = results[i].mKey;
    if (key < previous) ordered = false;
    previous = key;
    for (uint32_t byte = 0; byte < kRadixBytes; ++byte) ++histograms[byte][(key >> (byte * 8)) & 0xff];
  }
  if (ordered) return;

  bool needed[kRadixBytes];
  bool any = false;
  uint32_t first = results[0].mKey;
  for (uint32_t byte = 0; byte < kRadixBytes; ++byte) {
    // A byte needs a pass only if some key differs from the first key in that byte. When all keys
    // share a byte, that byte's bucket holds every result.
    needed[byte] = histograms[byte][(first >> (byte * 8)) & 0xff] < mTotalResults;
    any = any || needed[byte];
  }
  if (!any) return;

  AffirmSwap();
  RIRAPartitionResult* source = results;
  RIRAPartitionResult* target = mSwapResults.Data();
  for (uint32_t byte = 0; byte < kRadixBytes; ++byte) {
    if (!needed[byte]) continue;
    uint32_t offsets[kRadixBuckets];
    uint32_t sum = 0;
    for (uint32_t bucket = 0; bucket < kRadixBuckets; ++bucket) {
      offsets[bucket] = sum;
      sum += histograms[byte][bucket];
    }
    uint32_t shift = byte * 8;
    for (uint32_t i = 0; i < mTotalResults; ++i) {
      // Scanning in order keeps equal bytes in their earlier order, which the later, more
      // significant passes rely on.
      target[offsets[(source[i].mKey >> shift) & 0xff]++] = source[i];
    }
    std::swap(source, target);
  }
  // After an odd number of passes the results lie in the swap array; after an even number they are
  // back in mResults.
  mSortedResults = source;
}

// Each result joins a draw list: behind every result it lies after on some
// axis, ahead of every result that lies after it; results it cannot be told
// from keep their place relative to their decided neighbours.
void RIRAPartitionResultBuffer::IsoSort() {
  if (mTotalResults == 0) return;
  if (mIsoNext.Size() < mResults.Size()) mIsoNext.Init(mResults.Size());
  uint32_t* next = mIsoNext.Data();
  const RIRAPartitionResult* results = mResults.Data();
  IsoRun list;
  // Newcomers join in push order. Each walk splits the list into results the newcomer draws
  // behind, results that draw behind it, and undecided ones.
  for (uint32_t n = 0; n < mTotalResults; ++n) {
    const USBox& nBox = results[n].mBounds;
    IsoRun before, after, undecided;
    for (uint32_t e = list.mHead; e != IsoRun::NONE;) {
      uint32_t following = next[e];
      const USBox& eBox = results[e].mBounds;
      bool nAfterE = IsAfter(nBox, eBox);
      bool eAfterN = IsAfter(eBox, nBox);
      if (nAfterE != eAfterN) {
        IsoRun& side = nAfterE ? before : after;
        // Undecided results gathered since the last decided one go with that decided one to its
        // side.
        side.AppendRun(next, undecided);
        side.Append(next, e);
      } else {
        undecided.Append(next, e);
      }
      e = following;
    }
    // Results met after the last decided one stay ahead of the newcomer, so
    // that results which cannot be told apart keep their push order.
    list = before;
    list.AppendRun(next, undecided);
    list.Append(next, n);
    list.AppendRun(next, after);
  }
  AffirmSwap();
  RIRAPartitionResult* sorted = mSwapResults.Data();
  uint32_t position = 0;
  for (uint32_t e = list.mHead; e != IsoRun::NONE; e = next[e], ++position) {
    sorted[position] = results[e];
    // Each key becomes its draw position, starting at 0.
    sorted[position].mKey = position;
  }
  mSortedResults = sorted;
}

RIRAProp* RIRAPartitionResultBuffer::FindBest() const {
  const RIRAPartitionResult* best = nullptr;
  for (uint32_t i = 0; i < mTotalResults; ++i) {
    // Strict greater-than keeps the earliest of equal keys. The scan reads push order, and with no
    // results it returns null.
    if (!best || mResults[i].mKey > best->mKey) best = &mResults[i];
  }
  return best ? best->mProp : nullptr;
}

void RIRAPartitionResultBuffer::PushProps(RIRALuaState& state) const {
  const RIRAPartitionResult* results = mSortedResults ? mSortedResults : mResults.Data();
  // Stack room is requested for every prop, with the count capped at the largest int.
  luaL_checkstack(state, static_cast<int>(mTotalResults > 0x7fffffff ? 0x7fffffff : mTotalResults),
                  "too many props for one list");
  for (uint32_t i = 0; i < mTotalResults; ++i) state.Push(static_cast<RIRALuaObject*>(results[i].mProp));
}
