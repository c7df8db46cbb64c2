// Partitions: where props are filed and what each query finds, in which order.
#include "RIRAPartition.h"
#include "RIRAPartitionResultBuffer.h"
#include "RIRAProp.h"
#include "SceneTest.h"

namespace {

// A prop whose bounds are everywhere.
class GlobalProp : public virtual RIRAProp {
  RIRA_LUA_FACTORY(GlobalProp)

 public:
  GlobalProp() { RTTI_BEGIN(GlobalProp) RTTI_EXTEND(RIRAProp) RTTI_END }
  // The box it fills is ignored by the checks below; only the `BOUNDS_GLOBAL` return marks the
  // prop as covering everything.
  uint32_t GetPropBounds(USBox& bounds) override {
    bounds.Init(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f);
    return BOUNDS_GLOBAL;
  }
};

class PartitionTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Registering the class makes `GlobalProp.new` available to the Lua snippets.
    GlobalProp::LuaClass::Get()->Register();
    // square(name, size, x, y [, z]): a named prop with a deck, bounded by a cube of that size.
    // found(...): the names of the props a query returned, in order.
    Run(R"(
      names = {}
      function square(name, size, x, y, z)
        local prop = RIRAProp.new()
        prop:setDeck(RIRAGfxQuad2D.new())
        local h = size / 2
        prop:setBounds(-h, -h, -h, h, h, h)
        prop:setLoc(x or 0, y or 0, z or 0)
        names[prop] = name
        _G[name] = prop
        return prop
      end
      function found(...)
        local list = {}
        for i = 1, select('#', ...) do list[i] = names[select(i, ...)] or '?' end
        return table.concat(list, ' ')
      end
      part = RIRAPartition.new()
    )");
  }

  static RIRAPartition* Part() { return Global<RIRAPartition>("part"); }

  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    // The Lua object is read from the stack top and then popped, so each lookup leaves the stack
    // as it found it.
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // Inserts the named props and lets the node update file them.
  static void Insert(const std::string& names) {
    // Inserting only queues the props; the `step` runs the node update that files them into
    // levels.
    Run("for _, name in ipairs({" + names + "}) do part:insertProp(_G[name]) end step(1 / 60)");
  }
};

TEST_F(PartitionTest, PropsGoToTheSmallestLevelThatCoversThem) {
  Run(R"(
    part:reserveLevels(3)
    part:setLevel(1, 4, 8, 8)
    part:setLevel(2, 4, 8, 8)
    part:setLevel(3, 16, 4, 4)
    square('small', 3, 0, 0) square('exact', 4, 10, 10) square('larger', 4.5, 0, 0)
    square('huge', 40, 0, 0) square('flat', 0, 5, 5) RIRAProp.new()
  )");
  Insert("'small', 'exact', 'larger', 'huge', 'flat'");
  RIRAPartition* part = Part();
  // Levels 1 and 2 both have a cell size of 4, so `small` (3) and the exactly fitting `exact` (4)
  // both go to level 0.
  EXPECT_EQ(part->GetLevelOf(*Global<RIRAProp>("small")), 0) << "the first of two equal levels wins";
  EXPECT_EQ(part->GetLevelOf(*Global<RIRAProp>("exact")), 0);
  // At 4.5, `larger` is too big for a cell of 4 and lands on the 16 level, index 2. `huge` (40)
  // fits no level and becomes a biggie. `flat`, with size 0, is filed as empty.
  EXPECT_EQ(part->GetLevelOf(*Global<RIRAProp>("larger")), 2);
  EXPECT_TRUE(part->IsBiggie(*Global<RIRAProp>("huge")));
  EXPECT_TRUE(part->IsEmpty(*Global<RIRAProp>("flat")));

  EXPECT_EQ(Eval("found(part:propListForRect(-100, -100, 100, 100))"), "small exact larger huge")
    << "zero-size props are never found";
  // `GatherAll` counts all five inserted props, including the zero-size one that the rect query
  // skipped. The unnamed prop from the setup was never inserted, so it is not counted.
  EXPECT_EQ(part->GatherAll(RIRAPartitionResultMgr::Get()->GetBuffer(), nullptr, 0xffffffff), 5u);
}

TEST_F(PartitionTest, QueriesFindPropsOfEverySizeOnEveryLevelAndPlane) {
  struct Case {
    const char* mPlane;
    const char* mLevels;
  };
  const Case cases[] = {
    {"PLANE_XY", ""},
    {"PLANE_XY", "part:reserveLevels(2) part:setLevel(1, 1, 4, 4) part:setLevel(2, 8, 1, 1)"},
    {"PLANE_XZ", "part:reserveLevels(1) part:setLevel(1, 2, 3, 3)"},
    {"PLANE_YZ", "part:reserveLevels(1) part:setLevel(1, 2, 3, 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mPlane) + " " + c.mLevels);
    // Each case starts a fresh partition, so the props filed in one case cannot show up in the
    // next.
    Run(std::string("part = RIRAPartition.new() part:setPlane(RIRAPartition.") + c.mPlane + ") " + c.mLevels);
    // place(u, v): the world point of (u, v) on the plane.
    std::string place = std::string(c.mPlane) == "PLANE_XY"   ? "u, v, 0"
                        : std::string(c.mPlane) == "PLANE_XZ" ? "u, 0, v"
                                                              : "0, u, v";
    Run("function place(u, v) return " + place + " end "
        "square('a', 0.5, place(1, 1)) square('b', 3, place(1.5, 1.5)) square('c', 20, place(0, 0)) "
        "square('d', 0.5, place(30, 30))");
    Insert("'a', 'b', 'c', 'd'");
    std::string point = std::string(c.mPlane) == "PLANE_XY"   ? "1, 1, 0"
                        : std::string(c.mPlane) == "PLANE_XZ" ? "1, 0, 1"
                                                              : "0, 1, 1";
    // At (1, 1), `a` (0.5 wide), `b` (3 wide at 1.5) and `c` (20 wide at 0) all cover the point.
    // Their priorities were handed out in insertion order, so ascending order gives a, b, c.
    EXPECT_EQ(Eval("found(part:propListForPoint(" + point + ", RIRALayer.SORT_PRIORITY_ASCENDING))"), "a b c");
    EXPECT_EQ(Eval("found(part:propForPoint(" + point + "))"), "c") << "the greatest priority";
    // `d` sits far from the others and is found alone on every plane and every level setup,
    // including no levels at all.
    EXPECT_EQ(Eval("found(part:propListForPoint(place(30, 30)))"), "d");
  }
}

TEST_F(PartitionTest, RectAndRayQueriesKeepTheirOrder) {
  Run("part:reserveLevels(1) part:setLevel(1, 4, 4, 4)"
      "square('left', 2, -5, 0) square('mid', 2, 0, 0) square('right', 2, 5, 0)");
  Insert("'right', 'mid', 'left'");
  // The props were inserted as right, mid, left, so this order comes from the sort rather than
  // from insertion.
  EXPECT_EQ(Eval("found(part:propListForRect(-10, -1, 10, 1, RIRALayer.SORT_X_ASCENDING))"), "left mid right");
  EXPECT_EQ(Eval("found(part:propListForRect(-10, -1, 10, 1, RIRALayer.SORT_X_DESCENDING))"), "right mid left");
  EXPECT_EQ(Eval("found(part:propListForRect(-1, -1, 1, 1))"), "mid");
  // Stacked at z 3, 2 and 1, a ray straight down hits the highest first.
  Run("left:setLoc(0, 0, 3) mid:setLoc(0, 0, 2) right:setLoc(0, 0, 1) step(1 / 60)");
  // The ray starts at z 10 and points down. `right` at z 1 is farthest from the start and is
  // listed first.
  EXPECT_EQ(Eval("found(part:propListForRay(0, 0, 10, 0, 0, -5))"), "right mid left") << "farthest first";
  // `left` at z 3 is nearest to the start of the ray.
  EXPECT_EQ(Eval("found(part:propForRay(0, 0, 10, 0, 0, -1))"), "left") << "the nearest";
  EXPECT_EQ(Eval("found(part:propForRay(50, 50, 10, 0, 0, -1))"), "");
}

TEST_F(PartitionTest, GlobalsMatchEverythingButMissedRays) {
  Run("world = GlobalProp.new() world:setDeck(RIRAGfxQuad2D.new()) names[world] = 'world' square('a', 1, 0, 0)");
  Insert("'world', 'a'");
  EXPECT_TRUE(Part()->IsGlobal(*Global<RIRAProp>("world")));
  EXPECT_EQ(Eval("found(part:propListForPoint(100, 100))"), "world");
  EXPECT_EQ(Eval("found(part:propListForRect(50, 50, 60, 60))"), "world");
  // A ray that hits `a` also returns the global prop, which is listed first.
  EXPECT_EQ(Eval("found(part:propListForRay(0.5, 0.5, 5, 0, 0, -1))"), "world a");
  // A ray that hits no bounded prop returns nothing, not even the global one.
  EXPECT_EQ(Eval("found(part:propListForRay(50, 50, 5, 0, 0, -1))"), "");
}

// A new prop matches every mask; clearing its deck clears its mask.
TEST_F(PartitionTest, PropsWhoseDeckWasClearedAreNeverFound) {
  Run("bare = RIRAProp.new() bare:setBounds(-1, -1, 0, 1, 1, 0) names[bare] = 'bare'");
  Insert("'bare'");
  // The prop never had a deck set, yet the point query still finds it.
  EXPECT_EQ(Eval("found(part:propForPoint(0, 0))"), "bare");
  Run("bare:setDeck(nil)");
  EXPECT_EQ(Eval("found(part:propForPoint(0, 0))"), "");
  EXPECT_EQ(Eval("found(part:propListForRect(-5, -5, 5, 5))"), "");
}

TEST_F(PartitionTest, PrioritiesAreHandedOutInOrderAndKept) {
  Run("square('a', 1) square('b', 1) square('c', 1) c:setPriority(40) square('d', 1)");
  Insert("'a', 'b', 'c', 'd'");
  // `c` keeps the 40 it was given. The handed-out counter skips it, so `d` gets 2.
  EXPECT_EQ(Eval("table.concat({a:getPriority(), b:getPriority(), c:getPriority(), d:getPriority()}, ' ')"),
            "0 1 40 2");
}

TEST_F(PartitionTest, LevelIdsBeyondTheReservedLevelsAreIgnored) {
  Run("part:reserveLevels(1) part:setLevel(1, 4, 2, 2) square('a', 1)");
  Insert("'a'");
  // Ids 0 and 2 lie outside the one reserved level, so both calls change nothing, even after
  // another update.
  Run("part:setLevel(0, 1, 1000, 1000) part:setLevel(2, 1, 1000, 1000) step(1 / 60)");
  EXPECT_EQ(Part()->GetTotalLevels(), 1u);
  EXPECT_EQ(Part()->GetLevelOf(*Global<RIRAProp>("a")), 0);
  EXPECT_EQ(Eval("found(part:propForPoint(0, 0))"), "a");
}

TEST_F(PartitionTest, ChangingLevelsOrPlaneFilesEveryPropAgain) {
  Run("square('a', 1, 0, 0)");
  Insert("'a'");
  RIRAProp* a = Global<RIRAProp>("a");
  EXPECT_TRUE(Part()->IsBiggie(*a)) << "with no levels";
  Run("part:reserveLevels(1) part:setLevel(1, 2, 2, 2)");
  // Changing the levels unfiles every prop, which stays empty until the next step files it again.
  EXPECT_TRUE(Part()->IsEmpty(*a)) << "until the next node update";
  Run("step(1 / 60)");
  EXPECT_EQ(Part()->GetLevelOf(*a), 0);
  Run("part:setPlane(RIRAPartition.PLANE_XY)");
  // Setting the plane the partition already has leaves `a` filed where it was.
  EXPECT_EQ(Part()->GetLevelOf(*a), 0) << "the same plane changes nothing";
  Run("part:setPlane(RIRAPartition.PLANE_XZ)");
  EXPECT_TRUE(Part()->IsEmpty(*a));
  Run("step(1 / 60)");
  EXPECT_EQ(Part()->GetLevelOf(*a), 0);
}

TEST_F(PartitionTest, MovingBetweenPartitionsAndClearing) {
  Run("other = RIRAPartition.new() square('a', 1) square('b', 1) other:insertProp(a)");
  Insert("'a', 'b'");
  // Inserting `a` into `part` took it out of `other`, whose query now finds nothing.
  EXPECT_EQ(Global<RIRAProp>("a")->GetPartition(), Part());
  EXPECT_EQ(Eval("found(other:propListForRect(-1, -1, 1, 1))"), "");
  Run("part:removeProp(a) step(1 / 60)");
  EXPECT_EQ(Eval("found(part:propListForRect(-1, -1, 1, 1))"), "b");
  Run("part:clear()");
  // `clear` detaches each prop, so `b` no longer names any partition.
  EXPECT_EQ(Global<RIRAProp>("b")->GetPartition(), nullptr);
  EXPECT_EQ(Eval("found(part:propListForRect(-1, -1, 1, 1))"), "");
}

TEST_F(PartitionTest, ListsBeyondTheLuaStackRaiseAnError) {
  Run("for i = 1, 9000 do part:insertProp(square('p' .. i, 1)) end step(1 / 60)");
  // 9000 props at the origin overflow the Lua stack, so the list query reports an error instead of
  // a truncated list.
  EXPECT_EQ(Eval("select('#', part:propListForRect(-1, -1, 1, 1))").substr(0, 6), "error:");
  EXPECT_EQ(Eval("part:propForPoint(0, 0) ~= nil"), "true") << "single results still work";
}

TEST(PartitionViewProj, BoxesInsideOrCrossingTheClipCubeAreVisible) {
  USMatrix4x4 ident;
  ident.Ident();
  struct Case {
    USBox mBox;
    bool mVisible;
  };
  auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
    USBox b;
    b.mMin.Init(x0, y0, z0);
    b.mMax.Init(x1, y1, z1);
    return b;
  };
  // With the identity matrix, the clip cube spans -1 to 1 on each axis. The second box only
  // touches its corner at (1, 1, 1) and still counts as visible. The third starts just past 1 on
  // x, and the fourth lies wholly beyond z 1, so neither is visible.
  const Case cases[] = {
    {box(-0.5f, -0.5f, 0, 0.5f, 0.5f, 0), true},
    {box(1, 1, 1, 2, 2, 2), true},
    {box(1.01f, 0, 0, 2, 0.5f, 0), false},
    {box(-5, -5, 2, 5, 5, 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RIRAPartition::BoxInViewProj(c.mBox, ident), c.mVisible);
}

TEST_F(PartitionTest, ThePartitionIsAPropAttribute) {
  Run("square('a', 1)");
  RIRAProp* a = Global<RIRAProp>("a");
  const uint32_t id = RIRAAttrClass<RIRAProp>::Pack(RIRAProp::ATTR_PARTITION);
  RIRAAttrOp op;
  op.SetValue(Part());
  // Setting the attribute inserts the prop, the same as calling `insertProp`.
  ASSERT_TRUE(a->ApplyAttrOp(id, op, RIRAAttrOp::SET));
  EXPECT_EQ(a->GetPartition(), Part());
  op.Clear();
  a->ApplyAttrOp(id, op, RIRAAttrOp::GET);
  EXPECT_EQ(op.GetValue<RIRAPartition*>(nullptr), Part());
  op.SetValue<RIRAPartition*>(nullptr);
  // Setting a null partition through the attribute detaches the prop.
  a->ApplyAttrOp(id, op, RIRAAttrOp::SET);
  EXPECT_EQ(a->GetPartition(), nullptr);
}

}  // namespace
