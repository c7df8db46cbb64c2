/*
 * Tests for the RTTIBase cast machinery. Each class names its direct bases in its constructor with
 * RTTI_BEGIN, RTTI_EXTEND and RTTI_END, and AsType and IsType then search those records starting
 * from any subobject pointer. A diamond of Root, Left, Right and Bottom over virtual bases checks
 * that casts up, down and across give the same addresses as static_cast. Other cases check that a
 * record's table is built only when a cast must search. They also check that a cast made inside a
 * base constructor sees only that base's record.
 */
#include "RTTIBase.h"

#include <gtest/gtest.h>

namespace {

// A diamond over a virtual base, with the second branch at a nonzero offset.
class Root : public virtual RTTIBase {
 public:
  Root() { RTTI_BEGIN(Root) RTTI_EXTEND(RTTIBase) RTTI_END }
  int mRoot = 1;
};

class Left : public virtual Root {
 public:
  Left() { RTTI_BEGIN(Left) RTTI_EXTEND(Root) RTTI_END }
  int mLeft = 2;
};

class Right : public virtual Root {
 public:
  Right() { RTTI_BEGIN(Right) RTTI_EXTEND(Root) RTTI_END }
  int mRight = 3;
};

class Bottom : public Left, public Right {
 public:
  // Bottom names both branches, so a search from Bottom reaches Root along two paths; the tests
  // need both paths to give one Root address.
  Bottom() { RTTI_BEGIN(Bottom) RTTI_EXTEND(Left) RTTI_EXTEND(Right) RTTI_END }
  int mBottom = 4;
};

class Unrelated : public virtual RTTIBase {
 public:
  Unrelated() { RTTI_BEGIN(Unrelated) RTTI_EXTEND(RTTIBase) RTTI_END }
};

TEST(RTTIBase, CastsThroughTheDiamondFindEverySubObject) {
  Bottom bottom;
  // Running the same checks on a second Bottom shows that each result follows the object being
  // cast, not just its class.
  Bottom other;
  for (Bottom* object : {&bottom, &other}) {
    RTTIBase* base = object;
    EXPECT_EQ(base->AsType<Bottom>(), object);
    EXPECT_EQ(base->AsType<Left>(), static_cast<Left*>(object));
    EXPECT_EQ(base->AsType<Right>(), static_cast<Right*>(object));
    EXPECT_EQ(base->AsType<Root>(), static_cast<Root*>(object));
    EXPECT_EQ(base->AsType<RTTIBase>(), base);
    // Reading members through the returned pointers checks that they reach the real subobject
    // data, not only that they compare equal.
    EXPECT_EQ(base->AsType<Right>()->mRight, 3);
    EXPECT_EQ(base->AsType<Root>()->mRoot, 1);
  }
}

TEST(RTTIBase, SharedVirtualBaseHasOneAddressAlongBothPaths) {
  Bottom bottom;
  Left* left = &bottom;
  Right* right = &bottom;
  EXPECT_EQ(left->AsType<Root>(), right->AsType<Root>());
  EXPECT_EQ(left->AsType<Root>(), static_cast<Root*>(&bottom));
}

TEST(RTTIBase, CrossCastsBetweenTheBasesOfTheMostDerivedClass) {
  Bottom bottom;
  Left* left = &bottom;
  Right* right = &bottom;
  // Neither Left nor Right derives from the other, so these casts only succeed through the record
  // of the most derived object.
  EXPECT_EQ(left->AsType<Right>(), right);
  EXPECT_EQ(right->AsType<Left>(), left);
  EXPECT_TRUE(right->IsType<Bottom>());
}

TEST(RTTIBase, CastToOwnClassBuildsNoTableAndUnrelatedCastBuildsItOnce) {
  class Alone : public virtual RTTIBase {
   public:
    Alone() { RTTI_BEGIN(Alone) RTTI_EXTEND(RTTIBase) RTTI_END }
  };
  Alone alone;
  // The record is fetched before any cast, so its built state can be watched across the calls
  // below.
  RTTIRecord* record = alone.GetRecord();
  EXPECT_EQ(alone.AsType<Alone>(), &alone);
  EXPECT_FALSE(record->IsBuilt());
  // Alone and Unrelated share only RTTIBase, so this cast has to search, which builds the table
  // and yields nullptr.
  EXPECT_EQ(alone.AsType<Unrelated>(), nullptr);
  EXPECT_FALSE(alone.IsType<Bottom>());
  EXPECT_TRUE(record->IsBuilt());
  EXPECT_EQ(alone.AsType<RTTIBase>(), static_cast<RTTIBase*>(&alone));
}

// While a base constructor runs, the object is only that base.
class Inner : public virtual RTTIBase {
 public:
  Inner();
  bool mSawItselfAsInner = false;
  // Starting at true means a constructor check that never ran would still fail the test below.
  bool mSawItselfAsOuter = true;
};

class Outer : public Inner {
 public:
  Outer() { RTTI_BEGIN(Outer) RTTI_EXTEND(Inner) RTTI_END }
};

Inner::Inner() {
  RTTI_BEGIN(Inner) RTTI_EXTEND(RTTIBase) RTTI_END
  mSawItselfAsInner = AsType<Inner>() == this;
  // Outer's constructor has not run yet, so the record here is still Inner's and Outer is not
  // found.
  mSawItselfAsOuter = IsType<Outer>();
}

TEST(RTTIBase, CastDuringABaseConstructorUsesThatBasesRecord) {
  Outer outer;
  EXPECT_TRUE(outer.mSawItselfAsInner);
  EXPECT_FALSE(outer.mSawItselfAsOuter);
  // Once Outer's constructor body has run, the object's record is Outer's.
  EXPECT_EQ(outer.GetRecord(), RTTIRecord::Get<Outer>());
  EXPECT_EQ(static_cast<RTTIBase&>(outer).AsType<Inner>(), static_cast<Inner*>(&outer));
}

}  // namespace
