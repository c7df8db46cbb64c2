/*
 * Tests RIRAAttrOp, the attribute record: attribute ids packed from a class id and an index, the
 * counter that hands out class and value type ids, and Apply, which combines the record's held
 * value with an attribute value under an op code and access flags.
 */
#include "RIRAAttrOp.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RIRAAttrOp, IdsPackClassAndIndexAndIgnoreAccessBits) {
  const uint32_t id = RIRAAttrOp::Pack(0x1234, 0xabcd);
  EXPECT_EQ(id, 0x1234abcdu);
  // The result keeps the two top bits clear, so both fields are cut to fit rather than spilling
  // into each other.
  EXPECT_EQ(RIRAAttrOp::Pack(0x7fff, 0x1ffff), 0x3fffffffu);
  for (uint32_t bits : {0u, RIRAAttrOp::ATTR_READ, RIRAAttrOp::ATTR_WRITE, RIRAAttrOp::ATTR_READ_WRITE}) {
    EXPECT_EQ(RIRAAttrOp::GetClassID(id | bits), 0x1234u);
    EXPECT_EQ(RIRAAttrOp::GetIndex(id | bits), 0xabcdu);
    EXPECT_TRUE(RIRAAttrOp::SameAttr(id, id | bits));
    EXPECT_TRUE(RIRAAttrOp::IsNone(RIRAAttrOp::NONE | bits));
  }
  EXPECT_FALSE(RIRAAttrOp::IsNone(id));
}

struct First {};
struct Second {};

// Ids are handed out in order of first use from one counter: First, then the value type Second*,
// then the class Second. A class's Pack puts its id above a 16-bit index.
TEST(RIRAAttrOp, ClassIdsAndValueTypeIdsShareOneCounter) {
  const uint32_t first = RIRAAttrClass<First>::ID();
  const uint32_t type = RIRAAttrOp::TypeID<Second*>();
  const uint32_t second = RIRAAttrClass<Second>::ID();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(type, first + 1);
  EXPECT_EQ(second, first + 2);
  EXPECT_EQ(RIRAAttrClass<First>::ID(), first);
  EXPECT_EQ(RIRAAttrClass<Second>::Pack(3), (second << 16) | 3);
  EXPECT_TRUE(RIRAAttrClass<Second>::Owns(RIRAAttrClass<Second>::Pack(3) | RIRAAttrOp::ATTR_WRITE));
  EXPECT_FALSE(RIRAAttrClass<First>::Owns(RIRAAttrClass<Second>::Pack(3)));
}

USVec3D Vec(float x, float y, float z) {
  USVec3D v;
  v.Init(x, y, z);
  return v;
}

// One attribute of each kind, with the record holding a float, a vector or nothing.
struct FloatCase {
  const char* name;
  uint32_t opCode;
  int held;  // 0 nothing, 1 float 2, 2 vector
  float expected;
  bool recordHoldsFloat;
};

// The attribute value is 5. Only a held float is added or set; a held vector or nothing leaves 5.
// GET stores 5 into the record, replacing the vector, and every call sets the flags it was given.
TEST(RIRAAttrOp, FloatOperationsOnlyTakeAFloat) {
  const FloatCase cases[] = {
    {"add float", RIRAAttrOp::ADD, 1, 7.0f, true},
    {"add vector", RIRAAttrOp::ADD, 2, 5.0f, false},
    {"add nothing", RIRAAttrOp::ADD, 0, 5.0f, false},
    {"set float", RIRAAttrOp::SET, 1, 2.0f, true},
    {"set vector", RIRAAttrOp::SET, 2, 5.0f, false},
    {"check", RIRAAttrOp::CHECK, 1, 5.0f, true},
    {"get over vector", RIRAAttrOp::GET, 2, 5.0f, true},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.name);
    RIRAAttrOp op;
    if (c.held == 1) op.SetValue(2.0f);
    if (c.held == 2) op.SetValue(Vec(1, 2, 3));
    EXPECT_EQ(op.Apply(5.0f, c.opCode, RIRAAttrOp::ATTR_READ_WRITE), c.expected);
    EXPECT_EQ(op.GetFlags(), RIRAAttrOp::ATTR_READ_WRITE);
    EXPECT_EQ(op.Holds<float>(), c.recordHoldsFloat);
    if (c.opCode == RIRAAttrOp::GET) {
      EXPECT_EQ(op.GetValue(0.0f), 5.0f);
    }
  }
}

TEST(RIRAAttrOp, VectorAndQuaternionSumsAreComponentWise) {
  RIRAAttrOp op;
  op.SetValue(Vec(1, 2, 3));
  USVec3D v = op.Apply(Vec(10, 20, 30), RIRAAttrOp::ADD, RIRAAttrOp::ATTR_READ_WRITE);
  EXPECT_EQ(v.mX, 11.0f);
  EXPECT_EQ(v.mY, 22.0f);
  EXPECT_EQ(v.mZ, 33.0f);
  // A float ADD against a record holding a vector returns the attribute, 2, unchanged.
  EXPECT_EQ(op.Apply(2.0f, RIRAAttrOp::ADD, RIRAAttrOp::ATTR_READ_WRITE), 2.0f);

  USQuaternion held;
  held.Set(1, 2, 3, 4);
  USQuaternion attr;
  attr.Set(10, 20, 30, 40);
  op.SetValue(held);
  USQuaternion sum = op.Apply(attr, RIRAAttrOp::ADD, RIRAAttrOp::ATTR_READ_WRITE);
  // Set takes w first: w is 1 + 10, z is 4 + 40, and SET gives the held x, 2.
  EXPECT_EQ(sum.mW, 11.0f);
  EXPECT_EQ(sum.mZ, 44.0f);
  USQuaternion set = op.Apply(attr, RIRAAttrOp::SET, RIRAAttrOp::ATTR_READ_WRITE);
  EXPECT_EQ(set.mX, 2.0f);
}

TEST(RIRAAttrOp, PointersHaveNoSumAndReadOnlyAnswersCarryTheirBits) {
  int a = 0;
  int b = 0;
  RIRAAttrOp op;
  op.SetValue(&b);
  // Pointers have no sum, so ADD returns the attribute, while SET returns the held pointer.
  EXPECT_EQ(op.Apply(&a, RIRAAttrOp::ADD, RIRAAttrOp::ATTR_READ), &a);
  EXPECT_EQ(op.Apply(&a, RIRAAttrOp::SET, RIRAAttrOp::ATTR_READ), &b);
  EXPECT_EQ(op.GetFlags(), RIRAAttrOp::ATTR_READ);
  // GET stores the attribute pointer even with read-only flags. A read as float then falls back to
  // the given default.
  op.Apply(&a, RIRAAttrOp::GET, RIRAAttrOp::ATTR_READ);
  EXPECT_EQ(op.GetValue<int*>(nullptr), &a);
  EXPECT_EQ(op.GetValue(-1.0f), -1.0f);
  // Clear sets both the type id and the flags to 0, so a later read returns the default.
  op.Clear();
  EXPECT_EQ(op.GetTypeID(), 0u);
  EXPECT_EQ(op.GetFlags(), 0u);
  EXPECT_EQ(op.GetValue<int*>(nullptr), nullptr);
}

}  // namespace
