/*
 * Unit tests for the lean array and the intrusive list. The array tests put Init, Resize and Grow
 * through emptying, failing, oversized, shrinking and growing requests, then check Size and Data.
 * The list tests push, move, remove and clear links embedded in test items. Each list test then
 * reads the list's head, tail and count, and the links' neighbour and owner pointers, directly.
 */
#include "USLeanArray.h"
#include "USLeanList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An array whose allocations can be made to fail.
template <typename T>
class FailingArray : public USLeanArray<T> {
 public:
  // Leaves mData null as if the allocation had failed; Init must then return false and keep Size
  // at 0 rather than report the requested count.
  void AllocData(uint32_t) override { this->mData = nullptr; }
};

TEST(USLeanArray, InitZeroEmptiesAFilledArray) {
  USLeanArray<int> array;
  ASSERT_TRUE(array.Init(4));
  EXPECT_TRUE(array.Init(0));
  EXPECT_EQ(array.Size(), 0u);
  EXPECT_EQ(array.Data(), nullptr);
}

TEST(USLeanArray, FailedInitLeavesItEmpty) {
  FailingArray<int> array;
  EXPECT_FALSE(array.Init(8));
  EXPECT_EQ(array.Size(), 0u);
}

TEST(USLeanArray, HugeRequestIsRefusedNotWrapped) {
  USLeanArray<uint64_t> array;
  // 0x80000000 eight-byte elements need 2^34 bytes, more than 32 bits can count, so Init must
  // refuse the request instead of allocating a wrapped, smaller size.
  EXPECT_FALSE(array.Init(0x80000000u));
  EXPECT_EQ(array.Size(), 0u);
}

TEST(USLeanArray, ResizeKeepsLeadingElementsAndGrowFills) {
  USLeanArray<std::string> array;
  ASSERT_TRUE(array.Init(5));
  for (uint32_t i = 0; i < 5; ++i) array[i] = std::to_string(i);
  array.Resize(3);
  ASSERT_EQ(array.Size(), 3u);
  EXPECT_EQ(array[2], "2");
  // Growing from 3 to 8 keeps entries 0..2 and fills the five new slots 3..7 with the given value.
  array.Grow(8, "v");
  ASSERT_EQ(array.Size(), 8u);
  EXPECT_EQ(array[0], "0");
  EXPECT_EQ(array[2], "2");
  for (uint32_t i = 3; i < 8; ++i) EXPECT_EQ(array[i], "v");
  array.Resize(0);
  EXPECT_EQ(array.Size(), 0u);
  EXPECT_EQ(array.Data(), nullptr);
}

struct Item {
  // Each link is constructed with a pointer to the item that holds it.
  USLeanLink mLink{this};
};

TEST(USLeanList, PushBackOfAListedLinkMovesItToTheTail) {
  USLeanList list;
  Item a, b, c;
  list.PushBack(a.mLink);
  list.PushBack(b.mLink);
  list.PushBack(c.mLink);
  // Pushing a link already in the list unlinks it first, so the count stays 3 and the order
  // becomes b, c, a.
  list.PushBack(a.mLink);
  EXPECT_EQ(list.mCount, 3u);
  EXPECT_EQ(list.mHead, &b.mLink);
  EXPECT_EQ(list.mTail, &a.mLink);
  EXPECT_EQ(a.mLink.mPrev, &c.mLink);
  EXPECT_EQ(c.mLink.mNext, &a.mLink);
}

TEST(USLeanList, RemoveOfAForeignLinkChangesNothing) {
  USLeanList list, other;
  Item a, b;
  list.PushBack(a.mLink);
  other.PushBack(b.mLink);
  // b belongs to other, so Remove hands it back untouched and neither list's count or b's owner
  // changes.
  EXPECT_EQ(&list.Remove(b.mLink), &b.mLink);
  EXPECT_EQ(list.mCount, 1u);
  EXPECT_EQ(b.mLink.mList, &other);
  list.Remove(a.mLink);
  EXPECT_EQ(list.mHead, nullptr);
  EXPECT_EQ(list.mTail, nullptr);
  EXPECT_EQ(list.mCount, 0u);
}

TEST(USLeanList, ClearUnlinksEveryLinkAndDestroyedLinksLeave) {
  USLeanList list;
  Item a;
  {
    // b is destroyed at the end of this block, and its link must leave the list then, so only a
    // remains afterwards.
    Item b;
    list.PushBack(a.mLink);
    list.PushBack(b.mLink);
  }
  EXPECT_EQ(list.mCount, 1u);
  EXPECT_EQ(list.mTail, &a.mLink);
  list.Clear();
  EXPECT_EQ(a.mLink.mList, nullptr);
  EXPECT_EQ(a.mLink.mPrev, nullptr);
  EXPECT_EQ(a.mLink.mNext, nullptr);
  EXPECT_EQ(list.mCount, 0u);
}

}  // namespace
