/*
 * Tests the per-context store of singletons. Each type gets a process-wide id on its first use,
 * and each context keeps its own instances in slots indexed by that id. Deleting a context
 * notifies finalizers before it destroys the singletons. Noted<N> appends N to sEvents when
 * destroyed and NotedFinalizer appends -1 when notified, so tests read the teardown order from
 * that list. The fixture clears sEvents and restores the context that was current before the test.
 */
#include "RIRAGlobals.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<int> sEvents;

// Singletons that note their destruction; finalizers that note their notice.
template <int N>
class Noted : public RIRAObject {
 public:
  ~Noted() override { sEvents.push_back(N); }
};

class NotedFinalizer : public RIRAObject, public RIRAGlobalsFinalizer {
 public:
  void OnGlobalsFinalize() override { sEvents.push_back(-1); }
};

// A distinct type per number, so each test can claim ids no other test has used.
template <int N>
class Blank : public RIRAObject {};

// A fresh context made current for one test; the previous one comes back after.
class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPrevious = RIRAGlobalsMgr::Get();
    sEvents.clear();
  }
  void TearDown() override { RIRAGlobalsMgr::Set(mPrevious); }

  RIRAGlobals* mPrevious = nullptr;
};

TEST_F(GlobalsTest, IdsFollowFirstUseAndAreSharedByContexts) {
  // Ids follow the order of the first GetID call, so two fresh types get consecutive ids, and a
  // repeated call returns the same id.
  uint32_t first = RIRAGlobalID<Blank<100>>::GetID();
  uint32_t second = RIRAGlobalID<Blank<101>>::GetID();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(RIRAGlobalID<Blank<100>>::GetID(), first);

  RIRAGlobals* one = RIRAGlobalsMgr::Create();
  Blank<101>* inOne = RIRAGlobals::AffirmGlobal<Blank<101>>();
  // Create makes the new context current, so Has and AffirmGlobal now look only in two.
  RIRAGlobals* two = RIRAGlobalsMgr::Create();
  EXPECT_FALSE(RIRAGlobals::Has<Blank<101>>());
  Blank<101>* inTwo = RIRAGlobals::AffirmGlobal<Blank<101>>();
  EXPECT_NE(inOne, inTwo);
  EXPECT_EQ(RIRAGlobals::AffirmGlobal<Blank<101>>(), inTwo);
  // The context holds the only reference to its singleton.
  EXPECT_EQ(inTwo->GetRefCount(), 1u);
  // The slot table grows past the highest id affirmed in it.
  EXPECT_GT(two->SlotCount(), second);
  RIRAGlobalsMgr::Set(one);
  EXPECT_EQ(RIRAGlobals::Get<Blank<101>>(), inOne);
  // two is not current here, so deleting it leaves one current. Deleting one, the last context,
  // leaves none.
  RIRAGlobalsMgr::Delete(two);
  EXPECT_EQ(RIRAGlobalsMgr::Get(), one);
  RIRAGlobalsMgr::Delete(one);
  EXPECT_EQ(RIRAGlobalsMgr::Get(), nullptr);
}

TEST_F(GlobalsTest, HasBeyondTheSlotsIsFalseAndGrowsNothing) {
  RIRAGlobals* globals = RIRAGlobalsMgr::Create();
  EXPECT_FALSE(RIRAGlobals::Has<Blank<102>>());
  EXPECT_EQ(RIRAGlobals::GetPtr<Blank<102>>(), nullptr);
  // Has and GetPtr only read: an id beyond the slots answers false or null, and the table stays at
  // 0.
  EXPECT_EQ(globals->SlotCount(), 0u);
  RIRAGlobalsMgr::Delete(globals);
}

template <int... N>
std::vector<std::pair<uint32_t, void (*)()>> AffirmersOf(std::integer_sequence<int, N...>) {
  // GetID runs for all 32 types while the vector is built, so they take 32 consecutive fresh ids.
  // Exactly one of them leaves 30 modulo 32 and one leaves 31.
  return {{RIRAGlobalID<Blank<200 + N>>::GetID(), [] { RIRAGlobals::AffirmGlobal<Blank<200 + N>>(); }}...};
}

// An id one below a multiple of 32 already needs the next block of 32 slots.
TEST_F(GlobalsTest, SlotsGrowInBlocksOf32PastTheId) {
  auto affirmers = AffirmersOf(std::make_integer_sequence<int, 32>());
  int checked = 0;
  for (const auto& entry : affirmers) {
    uint32_t id = entry.first;
    if (id % 32 != 30 && id % 32 != 31) continue;
    RIRAGlobals* globals = RIRAGlobalsMgr::Create();
    entry.second();
    // Slots become the smallest multiple of 32 greater than id + 1. Id 30 gives 32, while id 31
    // already gives 64.
    EXPECT_EQ(globals->SlotCount(), id % 32 == 31 ? id + 33 : id + 2) << "id " << id;
    RIRAGlobalsMgr::Delete(globals);
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

TEST_F(GlobalsTest, FinalizersHearFirstThenSingletonsGoByDescendingId) {
  RIRAGlobals* globals = RIRAGlobalsMgr::Create();
  RIRAGlobals::AffirmGlobal<Noted<1>>();
  RIRAGlobals::AffirmGlobal<Noted<2>>();
  RIRAGlobals::AffirmGlobal<NotedFinalizer>();
  RIRAGlobals::AffirmGlobal<Noted<3>>();
  RIRAGlobalsMgr::Delete(globals);
  // The finalizer hears first though affirmed third. Destruction then goes from the highest id
  // down, so the Noted types go 3, 2, 1, the reverse of their first use.
  EXPECT_EQ(sEvents, (std::vector<int>{-1, 3, 2, 1}));
}

TEST_F(GlobalsTest, AnotherContextsDeletionLeavesTheCurrentOne) {
  RIRAGlobals* doomed = RIRAGlobalsMgr::Create();
  RIRAGlobals::AffirmGlobal<Noted<4>>();
  RIRAGlobals* kept = RIRAGlobalsMgr::Create();
  // Deleting a context that is not current destroys its singletons and leaves the current context
  // in place.
  RIRAGlobalsMgr::Delete(doomed);
  EXPECT_EQ(sEvents, std::vector<int>{4});
  EXPECT_EQ(RIRAGlobalsMgr::Get(), kept);
  RIRAGlobalsMgr::Delete(kept);
  EXPECT_EQ(RIRAGlobalsMgr::Get(), nullptr);
}

}  // namespace
