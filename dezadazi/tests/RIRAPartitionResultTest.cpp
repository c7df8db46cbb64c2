// The shared result buffer: growth, sort keys, the radix and iso sorts, the best result.
#include "EngineTest.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAProp.h"

#include <vector>

namespace {

class PartitionResultTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    mProp = new RIRAProp();
    // Every pushed result refers to this single prop. Retaining it here and releasing it in
    // `TearDown` keeps it alive for the whole buffer lifetime of each test.
    mProp->Retain();
  }
  void TearDown() override {
    mProp->Release();
    EngineTest::TearDown();
  }

  // A result whose location x tells where it was pushed.
  void Push(uint32_t tag, int32_t priority = 0, USBox bounds = USBox()) {
    // The tag is stored as location x, so sorted results can be read back as push positions.
    mBuffer.PushResult(*mProp, 0, -1, priority, {static_cast<float>(tag), 0, 0}, bounds);
  }

  void PushAt(USVec3D loc, int32_t priority = 0) { mBuffer.PushResult(*mProp, 0, -1, priority, loc, USBox()); }

  // The x locations of the sorted results, in order.
  std::vector<float> SortedX(uint32_t mode) {
    std::vector<float> xs;
    // `Sort` returns how many results are sorted. The results are read through `GetSortedResults`,
    // because they may have moved into the swap array.
    uint32_t count = mBuffer.Sort(mode);
    for (uint32_t i = 0; i < count; ++i) xs.push_back(mBuffer.GetSortedResults()[i].mLoc.mX);
    return xs;
  }

  static USBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    USBox box;
    box.mMin.Init(x0, y0, z0);
    box.mMax.Init(x1, y1, z1);
    return box;
  }

  RIRAProp* mProp = nullptr;
  RIRAPartitionResultBuffer mBuffer;
};

TEST_F(PartitionResultTest, CapacityGrowsInSteps) {
  const std::pair<uint32_t, uint32_t> steps[] = {{1, 512}, {512, 512}, {513, 1024}, {1024, 1024}, {1025, 1536}};
  uint32_t pushed = 0;
  for (const auto& step : steps) {
    while (pushed < step.first) Push(++pushed);
    // Capacity grows in blocks of 512. For example, the 513th result lifts it from 512 to 1024,
    // and the 1025th lifts it to 1536.
    EXPECT_EQ(mBuffer.GetCapacity(), step.second) << pushed << " results";
  }
  mBuffer.Reset();
  Push(1);
  // `Reset` drops the results but keeps the storage, so the count starts again at 1 while the
  // capacity stays at 1536.
  EXPECT_EQ(mBuffer.GetCapacity(), 1536u) << "never shrinks";
  EXPECT_EQ(mBuffer.GetTotalResults(), 1u);
}

TEST_F(PartitionResultTest, PriorityKeysSortBothWays) {
  for (int32_t priority : {1, -1, 0, INT32_MIN + 1, INT32_MAX}) Push(static_cast<uint32_t>(priority) + 2u, priority);
  // Keys must be generated with the same mode that `Sort` is then given; the descending pass
  // regenerates them for that reason.
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_PRIORITY, 0, 0, 0, 1);
  std::vector<int32_t> ascending;
  uint32_t count = mBuffer.Sort(RIRAPartitionResultBuffer::SORT_PRIORITY);
  for (uint32_t i = 0; i < count; ++i) ascending.push_back(mBuffer.GetSortedResults()[i].mPriority);
  EXPECT_EQ(ascending, (std::vector<int32_t>{INT32_MIN + 1, -1, 0, 1, INT32_MAX}));

  uint32_t descending = RIRAPartitionResultBuffer::SORT_PRIORITY | RIRAPartitionResultBuffer::SORT_DESCENDING;
  mBuffer.GenerateKeys(descending, 0, 0, 0, 1);
  std::vector<int32_t> down;
  count = mBuffer.Sort(descending);
  for (uint32_t i = 0; i < count; ++i) down.push_back(mBuffer.GetSortedResults()[i].mPriority);
  // The descending flag reverses the key order over the full signed range, from `INT32_MAX` down
  // to `INT32_MIN + 1`.
  EXPECT_EQ(down, (std::vector<int32_t>{INT32_MAX, 1, 0, -1, INT32_MIN + 1}));
}

TEST_F(PartitionResultTest, FloatKeysFollowFloatOrder) {
  for (float x : {3.0f, 0.0f, -2.5f, -0.0f}) PushAt({x, 0, 0});
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_X, 0, 0, 0, 1);
  std::vector<float> xs = SortedX(RIRAPartitionResultBuffer::SORT_X);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_EQ(xs[0], -2.5f);
  // The key follows the float's sign, so -0 gets a key below +0 even though the two compare equal.
  EXPECT_TRUE(std::signbit(xs[1])) << "-0 sorts just below +0";
  EXPECT_FALSE(std::signbit(xs[2]));
  EXPECT_EQ(xs[3], 3.0f);
}

TEST_F(PartitionResultTest, VectorKeysWeighLocationAndPriority) {
  PushAt({1, 0, 0}, 10);
  PushAt({2, 5, 0});
  PushAt({3, 0, 0});
  // 1: 1 + 10 * 0.5 = 6; 2: 2 + 5 * 2 = 12; 3: 3.
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_VECTOR, 1, 2, 0, 0.5f);
  EXPECT_EQ(SortedX(RIRAPartitionResultBuffer::SORT_VECTOR), (std::vector<float>{3, 1, 2}));
}

TEST_F(PartitionResultTest, ManyKeysSortStablyInBothDirections) {
  const uint32_t total = 70000;
  // Priorities cycle through -11 to 11 via `(i * 7919) % 23`. That gives many equal keys, each ran
  // pushed in increasing x.
  for (uint32_t i = 0; i < total; ++i) Push(i + 1, static_cast<int32_t>((i * 7919u) % 23u) - 11);
  for (uint32_t mode : {RIRAPartitionResultBuffer::SORT_PRIORITY,
                        RIRAPartitionResultBuffer::SORT_PRIORITY | RIRAPartitionResultBuffer::SORT_DESCENDING}) {
    mBuffer.GenerateKeys(mode, 0, 0, 0, 1);
    ASSERT_EQ(mBuffer.Sort(mode), total);
    const RIRAPartitionResult* sorted = mBuffer.GetSortedResults();
    bool descending = (mode & RIRAPartitionResultBuffer::SORT_DESCENDING) != 0;
    for (uint32_t i = 1; i < total; ++i) {
      const RIRAPartitionResult& a = sorted[i - 1];
      const RIRAPartitionResult& b = sorted[i];
      ASSERT_TRUE(descending ? a.mPriority >= b.mPriority : a.mPriority <= b.mPriority) << i;
      if (a.mPriority == b.mPriority) {
        // Increasing x within a ran of equal keys shows the sort is stable, and this holds in the
        // descending pass too.
        ASSERT_LT(a.mLoc.mX, b.mLoc.mX) << "equal keys keep push order at " << i;
      }
    }
  }
}

TEST_F(PartitionResultTest, OrderedOrEqualKeysStayWhereTheyAre) {
  for (uint32_t i = 0; i < 10; ++i) Push(i + 1, static_cast<int32_t>(i));
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_PRIORITY, 0, 0, 0, 1);
  mBuffer.Sort(RIRAPartitionResultBuffer::SORT_PRIORITY);
  EXPECT_TRUE(mBuffer.IsSortedInPlace());
  // Writing the keys directly bypasses `GenerateKeys`, so this tests `Sort` on raw keys.
  for (uint32_t i = 0; i < 10; ++i) mBuffer.GetResults()[i].mKey = 7;
  mBuffer.Sort(RIRAPartitionResultBuffer::SORT_PRIORITY);
  EXPECT_TRUE(mBuffer.IsSortedInPlace()) << "equal keys";
  mBuffer.GetResults()[3].mKey = 1;
  mBuffer.Sort(RIRAPartitionResultBuffer::SORT_PRIORITY);
  EXPECT_FALSE(mBuffer.IsSortedInPlace()) << "one byte to sort, one pass into the swap array";
  // Result 3, with the lone key 1, comes first; the rest, all key 7, follow in their original
  // order, starting with priority 0.
  EXPECT_EQ(mBuffer.GetSortedResults()[0].mPriority, 3);
  EXPECT_EQ(mBuffer.GetSortedResults()[1].mPriority, 0);
}

TEST_F(PartitionResultTest, NoSortKeepsGatherOrder) {
  for (int32_t priority : {3, 1, 2}) Push(static_cast<uint32_t>(priority), priority);
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_NONE, 0, 0, 0, 1);
  // With no sort, the results come back in push order: 3, 1, 2.
  EXPECT_EQ(SortedX(RIRAPartitionResultBuffer::SORT_NONE), (std::vector<float>{3, 1, 2}));
}

TEST_F(PartitionResultTest, IsoSortDrawsWhatLiesBeyondLater) {
  // 1 lies wholly above 2 on y; 3 overlaps 1; 4 lies beyond everything on x.
  Push(1, 0, Box(0, 5, 0, 1, 6, 0));
  Push(2, 0, Box(0, 0, 0, 1, 1, 0));
  Push(3, 0, Box(0.5f, 5.5f, 0, 1.5f, 6.5f, 0));
  Push(4, 0, Box(10, 0, 0, 11, 1, 0));
  // Result 2 lies below 1 on y, so it is drawn first. Result 3 overlaps 1 and follows it in push
  // order. Result 4, beyond everything on x, comes last.
  EXPECT_EQ(SortedX(RIRAPartitionResultBuffer::SORT_ISO), (std::vector<float>{2, 1, 3, 4}));
  // After the iso sort, each key holds its result's zero-based draw position, so the fourth result
  // has key 3.
  EXPECT_EQ(mBuffer.GetSortedResults()[3].mKey, 3u) << "keys become draw positions";

  mBuffer.Reset();
  Push(1, 0, Box(0, 0, 0, 2, 2, 0));
  Push(2, 0, Box(1, 1, 0, 3, 3, 0));
  EXPECT_EQ(SortedX(RIRAPartitionResultBuffer::SORT_ISO), (std::vector<float>{1, 2})) << "overlapping keep order";
}

TEST_F(PartitionResultTest, BestIsTheFirstGreatestKey) {
  RIRAProp* props[3];
  for (int i = 0; i < 3; ++i) {
    props[i] = new RIRAProp();
    props[i]->Retain();
  }
  // An empty buffer has no best result.
  EXPECT_EQ(mBuffer.FindBest(), nullptr);
  const int32_t priorities[] = {5, 7, 7};
  for (int i = 0; i < 3; ++i) mBuffer.PushResult(*props[i], 0, -1, priorities[i], {0, 0, 0}, USBox());
  mBuffer.GenerateKeys(RIRAPartitionResultBuffer::SORT_PRIORITY, 0, 0, 0, 1);
  // Priorities 7 and 7 tie for the greatest key; the earlier push, `props[1]`, is chosen. Separate
  // props are used so that the two can be told apart.
  EXPECT_EQ(mBuffer.FindBest(), props[1]);
  for (RIRAProp* prop : props) prop->Release();
}

}  // namespace
