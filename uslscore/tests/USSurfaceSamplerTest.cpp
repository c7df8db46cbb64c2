/*
 * Tests 2D surface-edge geometry and the sampler that collects edges inside a rectangle. Edge
 * builds an edge from two end points. FakeOwner supplies fixed local-to-world and world-to-local
 * matrices in place of a scene node. The fixture sets up a sampler with an identity frame, a 0..10
 * by 0..10 rectangle and no owner. The edge tests pin what Init derives, the position predicates
 * with their small tolerances, and queries that update a caller-held record only when they find
 * something better.
 */
#include <limits>
#include <memory>

#include "MathsTestSupport.h"
#include "USSurfaceEdge2D.h"
#include "USSurfaceSampler2D.h"

namespace {

const float PI = 3.14159265f;

USSurfaceEdge2D Edge(float x0, float y0, float x1, float y1) {
  USSurfaceEdge2D edge;
  edge.Init(V2(x0, y0), V2(x1, y1));
  return edge;
}

// A transform standing in for the scene graph's: its matrices are set by hand.
class FakeOwner : public USFrameOwner {
 public:
  explicit FakeOwner(const USAffine3D& localToWorld) : mLocalToWorld(localToWorld) {
    // The inverse is computed once here, so both getters can return references to stored matrices.
    mWorldToLocal.Inverse(localToWorld);
  }
  const USAffine3D& GetLocalToWorldMtx() const override { return mLocalToWorld; }
  const USAffine3D& GetWorldToLocalMtx() const override { return mWorldToLocal; }

 private:
  USAffine3D mLocalToWorld;
  USAffine3D mWorldToLocal;
};

// The sampler holds 256 edges, so it lives on the heap.
class SurfaceSampler : public ::testing::Test {
 protected:
  void SetUp() override {
    mSampler = std::make_unique<USSurfaceSampler2D>();
    mSampler->Init(Translation(0, 0, 0), Rect(0, 10, 0, 10));
    // Without an owner, the entries added record a null owner.
    mSampler->SetTransform(nullptr);
  }
  std::unique_ptr<USSurfaceSampler2D> mSampler;
};

TEST(USSurfaceEdge2D, InitWorksOutLineTangentAndRanges) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  // For (0,0) to (4,0) the normal points to -y and the tangent runs from the end back to the
  // start. Projecting the end points onto it gives -4 for (4,0) and 0 for (0,0), hence the tangent
  // range.
  EXPECT_TRUE(VecNear(edge.mLine.mNorm, V2(0, -1), 0));
  EXPECT_EQ(edge.mLine.mDist, 0.0f);
  EXPECT_TRUE(VecNear(edge.mTangent, V2(-1, 0), 0));
  EXPECT_EQ(edge.mTangentMin, -4.0f);
  EXPECT_EQ(edge.mTangentMax, 0.0f);
  EXPECT_EQ(edge.mXMin, 0.0f);
  EXPECT_EQ(edge.mXMax, 4.0f);

  USVec2D normal;
  // SegmentNormal yields +y, the opposite of the normal Init stores in mLine.
  USSurfaceEdge2D::SegmentNormal(normal, V2(0, 0), V2(4, 0));
  EXPECT_TRUE(VecNear(normal, V2(0, 1), 0));
}

TEST(USSurfaceEdge2D, PositionTests) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  // A point far off the line at y = 9 still counts as over when its x lies within the x range plus
  // a slack. The slack admits 0.005 past the end and 0.01 before the start, but not 0.02.
  EXPECT_TRUE(edge.IsOver(V2(4.005f, 9)));
  EXPECT_FALSE(edge.IsOver(V2(4.02f, 9)));
  EXPECT_TRUE(edge.IsOver(V2(-0.01f, 9)));
  // IsOn needs the point within the segment and very near the line: 0.00005 away is on, 0.001 away
  // is not.
  EXPECT_TRUE(edge.IsOn(V2(2, 0.00005f)));
  EXPECT_FALSE(edge.IsOn(V2(2, 0.001f)));
  EXPECT_FALSE(edge.IsOn(V2(5, 0)));
  // Adding the move (0.5, -1) brings (2, 1) to (2.5, 0), which is on the edge.
  EXPECT_TRUE(edge.IsOnAfterMove(V2(2, 1), V2(0.5f, -1)));

  // A point counts as leaving when it lies within 0.0005 of an end and moves outward along the
  // edge. Being 0.01 from the end, moving inward, or moving straight up away from the line does
  // not qualify.
  const struct {
    USVec2D point, move;
    bool leaving;
  } cases[] = {
      {V2(3.9995f, 0), V2(1, 0), true},  {V2(3.99f, 0), V2(1, 0), false}, {V2(0.0005f, 0), V2(-1, 0), true},
      {V2(0.0005f, 0), V2(1, 0), false}, {V2(4, 0), V2(0, 1), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(edge.IsLeaving(c.point, c.move), c.leaving) << c.point.mX << " " << c.move.mX;
}

TEST(USSurfaceEdge2D, ClampsOntoTheSegment) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  // Points are projected onto the line and clamped to the end points: (6, -3) goes to (4, 0), (-2,
  // 1) to (0, 0), and (2.5, 7) straight down to (2.5, 0).
  const struct {
    USVec2D point, clamped;
  } cases[] = {{V2(6, -3), V2(4, 0)}, {V2(-2, 1), V2(0, 0)}, {V2(2.5f, 7), V2(2.5f, 0)}};
  for (const auto& c : cases) {
    USVec2D point = c.point;
    edge.ClampToSegment(point);
    EXPECT_TRUE(VecNear(point, c.clamped)) << c.point.mX << ", " << c.point.mY;
  }
}

TEST(USSurfaceEdge2D, ContactWithinReachOfTheFrontSide) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  USVec2D contact = V2(-7, -7), normal = V2(-7, -7);
  // The point lies 0.5 in front of the edge, on the side its normal points to. The contact is the
  // foot of the perpendicular, and the normal is the edge's own.
  EXPECT_TRUE(edge.GetContact(V2(2, -0.5f), contact, normal));
  EXPECT_TRUE(VecNear(contact, V2(2, 0)));
  EXPECT_TRUE(VecNear(normal, V2(0, -1)));

  // Being 1.5 in front, behind the edge, or exactly on the line gives no contact.
  const USVec2D misses[] = {V2(2, -1.5f), V2(2, 0.5f), V2(2, 0)};
  for (const USVec2D& point : misses) {
    contact = V2(-7, -7);
    EXPECT_FALSE(edge.GetContact(point, contact, normal)) << point.mY;
    EXPECT_TRUE(VecNear(contact, V2(-7, -7), 0)) << "nothing is written";
  }
  // This point lies 0.9 past the end point at x = 4.
  EXPECT_FALSE(edge.GetContact(V2(4.9f, -0.5f), contact, normal)) << "the end point lies beyond reach";
}

TEST(USSurfaceEdge2D, TouchKeepsTheNearestWithinTheCone) {
  USSurfaceTouch2D touch;
  // The query looks up, so an edge counts only when its front side faces the body from above.
  touch.Init(0, 3);  // looking up
  touch.Reset(10);
  EXPECT_FALSE(Edge(4, 2, 0, 2).GetTouch(V2(2, 1.5f), touch)) << "the edge faces away";

  const USSurfaceEdge2D floor = Edge(0, 0, 4, 0);  // its front side is below it
  const USSurfaceEdge2D nearer = Edge(0, -0.2f, 4, -0.2f);
  const USVec2D body = V2(2, -0.8f);
  EXPECT_TRUE(floor.GetTouch(body, touch));
  EXPECT_TRUE(touch.mTouched);
  EXPECT_TRUE(touch.mNewTouch);
  // The distance runs from the body straight up to the edge: 0 - (-0.8) = 0.8. The nearer edge
  // gives -0.2 - (-0.8) = 0.6 and replaces the first touch.
  EXPECT_FLOAT_EQ(touch.mDistance, 0.8f);
  EXPECT_TRUE(nearer.GetTouch(body, touch));
  EXPECT_FLOAT_EQ(touch.mDistance, 0.6f);
  EXPECT_FALSE(floor.GetTouch(body, touch)) << "farther than the touch already found";
  EXPECT_TRUE(VecNear(touch.mPoint, V2(2, -0.2f)));

  USSurfaceTouch2D sideways;
  sideways.Init(1, 0);
  sideways.Reset(10);
  EXPECT_FALSE(floor.GetTouch(body, sideways)) << "outside the cone";

  // Reset moves the touched state into mPrevTouched, so touching again on the next pass is not
  // new.
  touch.Reset(10);
  EXPECT_TRUE(touch.mPrevTouched);
  EXPECT_FALSE(touch.mTouched);
  EXPECT_TRUE(floor.GetTouch(body, touch));
  EXPECT_FALSE(touch.mNewTouch);

  // After the reset the floor touch left mPoint at (2, 0). Scaling x by 2 gives 4, and y stays 0
  // whatever its factor.
  touch.Scale(2, 3);
  EXPECT_TRUE(VecNear(touch.mPoint, V2(4, 0)));
}

TEST(USSurfaceEdge2D, HitOfAMovingBody) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  const struct {
    const char* what;
    USVec2D point, move;
    bool hit;
  } cases[] = {
      {"reaches it", V2(2, -3), V2(0, 3), true},     {"falls short", V2(2, -3), V2(0, 1.5f), false},
      {"moves away", V2(2, -3), V2(0, -3), false},   {"starts behind", V2(2, 3), V2(0, -3), false},
      {"passes beside", V2(7, -3), V2(0, 3), false},
  };
  for (const auto& c : cases) {
    // Each case starts from a record with time 1, the end of the move. As the last check shows, a
    // hit must be earlier than the recorded time to count.
    USSurfaceHit2D hit{1.0f, V2(0, 0), V2(0, 0)};
    EXPECT_EQ(edge.GetHit(c.point, c.move, hit), c.hit) << c.what;
  }

  USSurfaceHit2D hit{1.0f, V2(0, 0), V2(0, 0)};
  ASSERT_TRUE(edge.GetHit(V2(2, -3), V2(0, 3), hit));
  // Two thirds of the 3-unit move is 2 units, reaching y = -1, one unit short of the line. A
  // 1.5-unit move stops at -1.5 and falls short.
  EXPECT_FLOAT_EQ(hit.mTime, 2.0f / 3.0f);
  EXPECT_TRUE(VecNear(hit.mPoint, V2(2, -2)));
  EXPECT_TRUE(VecNear(hit.mNormal, V2(0, -1)));
  EXPECT_FALSE(edge.GetHit(V2(2, -3), V2(0, 3), hit)) << "not earlier than the hit already found";
}

TEST(USSurfaceEdge2D, RayHits) {
  const USSurfaceEdge2D edge = Edge(0, 0, 4, 0);
  float t = -7;
  EXPECT_TRUE(edge.GetRayHit(V2(2, -5), V2(0, 1), 0, t));
  EXPECT_FLOAT_EQ(t, 5.0f);
  // With a pad of 0.5 the segment reaches x = 4.5, so a ray at x = 4.4 hits and one at x = 5
  // misses.
  EXPECT_FALSE(edge.GetRayHit(V2(5, -5), V2(0, 1), 0.5f, t));
  EXPECT_FLOAT_EQ(t, 5.0f) << "t is written even when the hit lies beyond the pad";
  EXPECT_TRUE(edge.GetRayHit(V2(4.4f, -5), V2(0, 1), 0.5f, t));
  t = -7;
  // A ray parallel to the edge misses without touching t.
  EXPECT_FALSE(edge.GetRayHit(V2(2, -5), V2(1, 0), 0, t));
  EXPECT_EQ(t, -7.0f);

  EXPECT_FLOAT_EQ(edge.GetCircleRayHit(V2(2, -3), V2(0, -1)), 2.0f);
  // A ray parallel to the edge yields 0.
  EXPECT_EQ(edge.GetCircleRayHit(V2(2, -3), V2(1, 0)), 0.0f);
}

TEST(USSurfaceEdge2D, VerticalHitFindsTheHighestEdgeWithinReach) {
  // Edges running towards -x face up.
  const USSurfaceEdge2D low = Edge(4, 1, 0, 1);
  const USSurfaceEdge2D high = Edge(4, 2, 0, 2);
  const USSurfaceEdge2D tooHigh = Edge(4, 6, 0, 6);
  const USSurfaceEdge2D facingDown = Edge(0, 1.5f, 4, 1.5f);
  USSurfaceVerticalHit2D record{};
  // Starting from the lowest float lets the first edge found replace the record.
  record.mDistance = -std::numeric_limits<float>::max();
  // The edge at y = 6 is beyond the reach of 3 and the one at 1.5 faces down. Of the two left, the
  // higher one at distance 2 wins, though the lower one is visited first.
  for (const USSurfaceEdge2D* edge : {&low, &tooHigh, &high, &facingDown}) {
    edge->GetVerticalHit(V2(2, 0), 3, V2(0, 0), record);
  }
  EXPECT_TRUE(record.mFound);
  EXPECT_FLOAT_EQ(record.mDistance, 2.0f);
  EXPECT_EQ(record.mEdge.mLine.mDist, high.mLine.mDist);
}

TEST(USSurfaceEdge2D, VerticalHitTiesGoToTheEdgeRisingTowardsTheMove) {
  // Both pass through (2, 1); one rises to the right, the other to the left.
  const USSurfaceEdge2D risingRight = Edge(4, 2, 0, 0);
  const USSurfaceEdge2D risingLeft = Edge(4, 0, 0, 2);
  const struct {
    float moveX;
    const USSurfaceEdge2D* first;
    const USSurfaceEdge2D* second;
    const USSurfaceEdge2D* expected;
  } cases[] = {
      {1, &risingRight, &risingLeft, &risingRight}, {1, &risingLeft, &risingRight, &risingRight},
      {-1, &risingRight, &risingLeft, &risingLeft}, {-1, &risingLeft, &risingRight, &risingLeft},
      {0, &risingLeft, &risingRight, &risingLeft},  // without a move the first edge stays
  };
  for (const auto& c : cases) {
    USSurfaceVerticalHit2D record{};
    record.mDistance = -std::numeric_limits<float>::max();
    c.first->GetVerticalHit(V2(2, 0), 5, V2(c.moveX, 0), record);
    c.second->GetVerticalHit(V2(2, 0), 5, V2(c.moveX, 0), record);
    EXPECT_FLOAT_EQ(record.mDistance, 1.0f);
    // Both normals point up but their x components have opposite signs, so mNorm.mX tells which
    // edge the record kept.
    EXPECT_EQ(record.mEdge.mLine.mNorm.mX, c.expected->mLine.mNorm.mX) << c.moveX;
  }
}

TEST_F(SurfaceSampler, DropsEdgesOutsideItsRect) {
  const struct {
    float x0, y0, x1, y1;
    bool added;
  } cases[] = {
      {-5, 5, 0, 5, false},                           // both x <= xMin
      {-5, 5, 1, 5, true},    {10, 5, 12, 5, false},  // both x >= xMax
      {5, -1, 6, 0, false},                           // both y <= yMin
      {5, 10, 6, 30, false},                          // both y >= yMax
      {-5, -5, 20, 20, true},                         // crosses the whole rect
  };
  for (const auto& c : cases) {
    // Reset before each case so the count reflects only that edge.
    mSampler->Reset();
    mSampler->AddWorldEdge(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(mSampler->GetEdgeCount(), c.added ? 1u : 0u)
        << c.x0 << ", " << c.y0 << " - " << c.x1 << ", " << c.y1;
  }
}

TEST_F(SurfaceSampler, HoldsAtMost256EdgesUntilReset) {
  // The 257th add is dropped once MAX_EDGES entries are held.
  for (int i = 0; i < 257; ++i) mSampler->AddWorldEdge(1, 1, 2, 2 + i * 0.01f);
  EXPECT_EQ(mSampler->GetEdgeCount(), USSurfaceSampler2D::MAX_EDGES);
  EXPECT_FLOAT_EQ(mSampler->GetEntry(255).mEdge.mXMax, 2.0f);
  mSampler->Reset();
  EXPECT_EQ(mSampler->GetEdgeCount(), 0u);
  // After a reset the sampler accepts edges again.
  mSampler->AddWorldEdge(1, 1, 2, 2);
  EXPECT_EQ(mSampler->GetEdgeCount(), 1u);
}

TEST_F(SurfaceSampler, WorldEdgesPassThroughTheWorldAffine) {
  mSampler->Init(Srt(2, 2, 1, 0, 0, 0, 100, 0, 0), Rect(0, 10, 0, 10));
  mSampler->AddWorldEdge(0, 5, 4, 5);
  ASSERT_EQ(mSampler->GetEdgeCount(), 1u);
  const USSurfaceSampler2D::Entry& entry = mSampler->GetEntry(0);
  // Scale 2 and an x offset of 100 map (0,5)-(4,5) to (100,10)-(108,10). So x runs from 100 to 108
  // and the line lies 10 from the origin.
  EXPECT_EQ(entry.mEdge.mXMin, 100.0f);
  EXPECT_EQ(entry.mEdge.mXMax, 108.0f);
  EXPECT_FLOAT_EQ(entry.mEdge.mLine.mDist, 10.0f);
  EXPECT_EQ(entry.mOwner, nullptr);
}

TEST_F(SurfaceSampler, OwnerTransformExpressesTheRectInModelSpace) {
  // The owner's model space is turned a quarter and moved to (20, 0) in the world.
  const FakeOwner owner(Srt(1, 1, 1, 0, 0, PI / 2, 20, 0, 0));
  mSampler->Init(Translation(-5, 0, 0), Rect(15, 25, 0, 4));
  mSampler->SetTransform(&owner);
  // Undoing the owner's move and quarter turn maps the rect's x range 15..25 to model y -5..5, and
  // its y range 0..4 to model x 0..4.
  EXPECT_TRUE(RectNear(mSampler->GetLocalRect(), Rect(0, 4, -5, 5), 1e-5f));

  // Model (1, 0) lies at world (20, 1), then at (15, 1) in the sampler's frame.
  mSampler->AddLocalEdge(1, 0, 1, 3);
  ASSERT_EQ(mSampler->GetEdgeCount(), 1u);
  const USSurfaceSampler2D::Entry& entry = mSampler->GetEntry(0);
  EXPECT_EQ(entry.mOwner, &owner);
  // Model (1, 3) turns to (-3, 1), moves to world (17, 1) and then to (12, 1) in the sampler
  // frame, so x spans 12..15.
  EXPECT_NEAR(entry.mEdge.mXMin, 15.0f - 3.0f, 1e-5f);
  EXPECT_NEAR(entry.mEdge.mXMax, 15.0f, 1e-5f);

  mSampler->ClearTransform();
  EXPECT_TRUE(RectNear(mSampler->GetLocalRect(), Rect(15, 25, 0, 4), 0));
  // With the transform cleared, local coordinates are only shifted by the sampler's -5 in x, so 16
  // becomes 11, yet the entry still names the owner.
  mSampler->AddLocalEdge(16, 1, 17, 1);
  EXPECT_EQ(mSampler->GetEntry(1).mOwner, &owner) << "clearing keeps the owner";
  EXPECT_EQ(mSampler->GetEntry(1).mEdge.mXMin, 11.0f);

  // Passing nullptr is what drops the owner from later entries.
  mSampler->SetTransform(nullptr);
  mSampler->AddLocalEdge(16, 1, 17, 1);
  EXPECT_EQ(mSampler->GetEntry(2).mOwner, nullptr);
}

TEST_F(SurfaceSampler, InitKeepsTheLocalPart) {
  const FakeOwner owner(Translation(3, 0, 0));
  mSampler->SetTransform(&owner);
  const USRect local = mSampler->GetLocalRect();
  // Re-running Init with a new affine and rect leaves the rect already expressed in the owner's
  // space unchanged.
  mSampler->Init(Translation(0, 0, 0), Rect(100, 200, 100, 200));
  EXPECT_TRUE(RectNear(mSampler->GetLocalRect(), local, 0));
}

}  // namespace
