/*
 * Tests KXNavMesh. Its SetData takes vertices, boundary contours, a flat triangle index list and
 * one link bit per vertex pair, and it reports any rule broken through an error string. The tests
 * check point and segment containment, closest points, edge intersections, pair links and path
 * finding. They run first in C++ on small squares and an L, then through the script binding, which
 * adds an origin and a scale and counts indices from 1.
 */
#include "GameDataTest.h"
#include "KXNavMesh.h"

#include <string>
#include <vector>

namespace {

USVec2D V(float x, float y) {
  return USVec2D{x, y};
}

// The square (0, 0)-(10, 10) with one contour and two triangles, counter-clockwise or clockwise.
bool MakeSquare(KXNavMesh& mesh, bool clockwise = false) {
  // Swapping two indices of each triangle reverses its winding.
  std::vector<uint32_t> triangles = clockwise ? std::vector<uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
  std::string error;
  return mesh.SetData({V(0, 0), V(10, 0), V(10, 10), V(0, 10)}, {{0, 1, 2, 3}}, triangles, {}, &error);
}

// An L: the bar (0, 0)-(20, 10) and the leg (0, 10)-(10, 20), fanned from the origin;
// (10, 10) is the inner corner.
bool MakeL(KXNavMesh& mesh) {
  std::string error;
  return mesh.SetData({V(0, 0), V(20, 0), V(20, 10), V(10, 10), V(10, 20), V(0, 20)}, {{0, 1, 2, 3, 4, 5}},
                      {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, {}, &error);
}

void ExpectPoint(const USVec2D& actual, float x, float y) {
  EXPECT_NEAR(actual.mX, x, 1e-4f);
  EXPECT_NEAR(actual.mY, y, 1e-4f);
}

TEST(KXNavMeshTest, PointsInsideFollowTheTriangleSideTests) {
  KXNavMesh counter;
  KXNavMesh clockwise;
  ASSERT_TRUE(MakeSquare(counter));
  ASSERT_TRUE(MakeSquare(clockwise, true));
  struct Case {
    float x, y;
    bool counterInside, clockwiseInside;
  } cases[] = {
    {7, 3, true, true},
    {15, 5, false, false},
    // On the shared diagonal one side test is zero: outside one winding, inside the other.
    {5, 5, false, true},
    {10, 5, false, true},
  };
  // (10, 5) lies on the right edge, so, like the diagonal, it counts as inside only for the
  // clockwise mesh.
  for (const Case& c : cases) {
    EXPECT_EQ(counter.IsPointInside(V(c.x, c.y)), c.counterInside) << c.x << "," << c.y;
    EXPECT_EQ(clockwise.IsPointInside(V(c.x, c.y)), c.clockwiseInside) << c.x << "," << c.y;
  }
  // A mesh with no data has no triangles, so no point is inside.
  EXPECT_FALSE(KXNavMesh().IsPointInside(V(0, 0)));
}

TEST(KXNavMeshTest, ClosestPointStepsInFromTheNearestEdgeWithinReach) {
  KXNavMesh mesh;
  ASSERT_TRUE(MakeSquare(mesh));
  USVec2D closest;
  ASSERT_TRUE(mesh.FindClosestPoint(V(15, 5), closest));
  // (15, 5) is brought to the edge x = 10 and stepped 0.001 inside.
  ExpectPoint(closest, 9.999f, 5);
  ASSERT_TRUE(mesh.FindClosestPoint(V(7, 3), closest));
  // A point already inside comes back unchanged.
  ExpectPoint(closest, 7, 3);
  // A point 2000 units from the nearest edge is beyond reach, so no point is found.
  EXPECT_FALSE(mesh.FindClosestPoint(V(2010, 5), closest));
}

TEST(KXNavMeshTest, IntersectionsAreNudgedInsideOrOutward) {
  KXNavMesh mesh;
  ASSERT_TRUE(MakeSquare(mesh));
  USVec2D first, last;
  bool firstFound = false, lastFound = false;
  mesh.FindIntersections(V(-5, 5), V(15, 5), &first, &firstFound, &last, &lastFound, false);
  ASSERT_TRUE(firstFound && lastFound);
  // With the last argument false, the crossings at x = 0 and x = 10 are moved 0.02 inward.
  ExpectPoint(first, 0.02f, 5);
  ExpectPoint(last, 9.98f, 5);
  mesh.FindIntersections(V(-5, 5), V(15, 5), &first, &firstFound, &last, &lastFound, true);
  // With it true, they are moved 0.2 outward instead.
  ExpectPoint(first, -0.2f, 5);
  ExpectPoint(last, 10.2f, 5);
}

TEST(KXNavMeshTest, SegmentAlongTheBoundaryCountsAsInside) {
  KXNavMesh mesh;
  ASSERT_TRUE(MakeSquare(mesh));
  EXPECT_TRUE(mesh.IsSegmentInside(V(0, 0), V(10, 0), KXNavMesh::NO_VERTEX));
  EXPECT_TRUE(mesh.IsSegmentInside(V(10, 0), V(0, 0), KXNavMesh::NO_VERTEX));
  EXPECT_TRUE(mesh.IsSegmentInside(V(2, 3), V(8, 7), KXNavMesh::NO_VERTEX));
  EXPECT_FALSE(mesh.IsSegmentInside(V(5, 5), V(15, 5), KXNavMesh::NO_VERTEX));
  USVec2D first = V(0, 0), last = V(0, 0);
  bool firstFound = false, lastFound = false;
  mesh.FindIntersections(V(0, 10), V(0, 0), &first, &firstFound, &last, &lastFound, false);
  // A segment lying on the left edge still reports both ends found.
  EXPECT_TRUE(firstFound && lastFound);
}

// Pairs of a 300-vertex mesh whose 16-bit bit index would collide keep their own links.
TEST(KXNavMeshTest, LargeMeshesKeepEveryPairsOwnLink) {
  std::vector<USVec2D> vertices(300, V(0, 0));
  // There is one bit for each unordered pair a < b, so 300 × 299 / 2 = 44850 entries.
  std::vector<bool> links(300 * 299 / 2);
  links[0] = true;  // (0, 1)
  KXNavMesh mesh;
  std::string error;
  ASSERT_TRUE(mesh.SetData(vertices, {}, {}, links, &error));
  uint32_t linked = 0;
  for (uint32_t a = 0; a < 300; ++a) {
    for (uint32_t b = 0; b < 300; ++b) linked += mesh.IsLinked(a, b);
  }
  // Each vertex is linked to itself, giving 300, plus the pair (0, 1) in both orders.
  EXPECT_EQ(linked, 300u + 2u);
  EXPECT_TRUE(mesh.IsLinked(1, 0));
  EXPECT_FALSE(mesh.IsLinked(218, 137));
}

TEST(KXNavMeshTest, DataBreakingARuleLeavesAnEmptyMesh) {
  struct Case {
    const char* name;
    uint32_t vertexCount;
    std::vector<std::vector<uint32_t>> contours;
    std::vector<uint32_t> triangles;
    bool accepted;
  } cases[] = {
    {"largest linkable mesh", KXNavMesh::MAX_VERTICES, {}, {}, true},
    {"one vertex too many", KXNavMesh::MAX_VERTICES + 1, {}, {}, false},
    {"triangle past the vertices", 4, {}, {0, 1, 4}, false},
    {"contour past the vertices", 4, {{0, 1, 9}}, {}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a valid square, so a rejected call must clear it.
    KXNavMesh mesh;
    ASSERT_TRUE(MakeSquare(mesh));
    std::string error;
    EXPECT_EQ(mesh.SetData(std::vector<USVec2D>(c.vertexCount, V(1, 1)), c.contours, c.triangles, {}, &error),
              c.accepted)
        << c.name;
    // On failure the mesh keeps no vertices and the error string is filled; on success the string
    // stays empty.
    EXPECT_EQ(mesh.GetVertexCount(), c.accepted ? c.vertexCount : 0u) << c.name;
    EXPECT_EQ(error.empty(), c.accepted) << c.name;
    // (5, 5) is outside in every case, because the accepted data here has no triangles.
    EXPECT_FALSE(mesh.IsPointInside(V(5, 5))) << c.name;
  }
}

TEST(KXNavMeshTest, PathsGoStraightOrBendAtTheInnerCorner) {
  KXNavMesh square, l;
  ASSERT_TRUE(MakeSquare(square));
  ASSERT_TRUE(MakeL(l));
  std::vector<USVec2D> points;
  ASSERT_TRUE(square.FindPath(V(2, 1), V(8, 9), points));
  ASSERT_EQ(points.size(), 2u);
  // Inside the convex square, the path is only the start and the goal.
  ExpectPoint(points[1], 8, 9);

  ASSERT_TRUE(l.FindPath(V(18, 5), V(5, 18), points));
  ASSERT_EQ(points.size(), 3u);
  ExpectPoint(points[0], 18, 5);
  // The line x + y = 23 from (18, 5) to (5, 18) passes (10, 13), which is outside the L, so the
  // path bends at the inner corner.
  ExpectPoint(points[1], 10, 10);
  ExpectPoint(points[2], 5, 18);
}

TEST(KXNavMeshTest, PointsOutsideAreBroughtInBeforeTheSearch) {
  KXNavMesh mesh;
  ASSERT_TRUE(MakeSquare(mesh));
  std::vector<USVec2D> points;
  // One unit outside: two units across the edge.
  ASSERT_TRUE(mesh.FindPath(V(11, 5), V(3, 4), points));
  // (11, 5) is moved across x = 10 to (9, 5).
  ExpectPoint(points.front(), 9, 5);
  // Three units outside: where the line to the goal enters, nudged inside.
  ASSERT_TRUE(mesh.FindPath(V(13, 5), V(3, 5), points));
  EXPECT_GT(points.front().mX, 9.9f);
  EXPECT_LT(points.front().mX, 10.0f);
  EXPECT_TRUE(mesh.IsPointInside(points.front()));
}

// Around a square obstacle, over the bottom (vertices 4, 5) or the top (7, 6)
// at equal length: the route through the smaller ids is found first and kept.
TEST(KXNavMeshTest, EqualRoutesGoThroughTheSmallerIds) {
  std::vector<bool> links(8 * 7 / 2);
  // This gives the index of pair a < b in the upper-triangle list: entry(4, 5) = 4 × 11 / 2 + 0 =
  // 22, and entry(6, 7) = 6 × 9 / 2 + 0 = 27.
  auto entry = [](uint32_t a, uint32_t b) { return a * (2 * 8 - a - 1) / 2 + (b - a - 1); };
  links[entry(4, 5)] = true;
  // Only the bottom and top edges of the obstacle are linked.
  links[entry(6, 7)] = true;
  KXNavMesh mesh;
  std::string error;
  // Eight triangles form a ring that joins the outer square 0–3 to the obstacle 4–7.
  ASSERT_TRUE(mesh.SetData({V(0, 0), V(20, 0), V(20, 20), V(0, 20), V(8, 8), V(12, 8), V(12, 12), V(8, 12)},
                           {{0, 1, 2, 3}, {4, 5, 6, 7}},
                           {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7}, links, &error));
  std::vector<USVec2D> points;
  ASSERT_TRUE(mesh.FindPath(V(2, 10), V(18, 10), points));
  ASSERT_EQ(points.size(), 4u);
  ExpectPoint(points[1], 8, 8);
  ExpectPoint(points[2], 12, 8);
}

// Two squares with no link between them: neither side's vertices reach the other.
TEST(KXNavMeshTest, UnreachableGoalGivesNoPath) {
  KXNavMesh mesh;
  std::string error;
  ASSERT_TRUE(mesh.SetData({V(0, 0), V(10, 0), V(10, 10), V(0, 10), V(20, 0), V(30, 0), V(30, 10), V(20, 10)},
                           {{0, 1, 2, 3}, {4, 5, 6, 7}}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {}, &error));
  std::vector<USVec2D> points;
  EXPECT_FALSE(mesh.FindPath(V(5, 5), V(25, 5), points));
}

class KXNavMeshLuaTest : public GameDataTest {};

TEST_F(KXNavMeshLuaTest, ScriptsDescribeAndQueryAMesh) {
  // setData takes an origin and an x-y scale, flat coordinate pairs, 1-based contours and
  // triangles, and then the links.
  Run("mesh = KXNavMesh.new() mesh:setName('yard') "
      "mesh:setData(100, 100, 2, 2, {100, 100, 110, 100, 110, 90}, {{1, 2, 3}}, {1, 2, 3}, {})");
  // (110, 90) scaled about (100, 100) lands on (120, 80).
  EXPECT_EQ(Eval("mesh:isPointInside(119, 82)"), "true");
  EXPECT_EQ(Eval("mesh:isPointInside(109, 98)"), "true");
  EXPECT_EQ(Eval("select('#', mesh:findIntersections(90, 95, 130, 95, true, true))"), "6");

  Run("mesh:setData(0, 0, 1, 1, {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20}, {{1, 2, 3, 4, 5, 6}}, "
      "{1, 2, 3, 1, 3, 4, 1, 4, 5, 1, 5, 6}, {})");
  Run("path = {mesh:findPath(18, 5, 5, 18)}");
  // The result is the point count, 3, followed by each point's x and y; the path bends at (10, 10)
  // as in the C++ test.
  EXPECT_EQ(Eval("table.concat(path, ' ')"), "3 18 5 10 10 5 18");
  Run("cx, cy = mesh:findClosestPoint(25, 5)");
  // As in C++, the closest point sits 0.001 inside the edge x = 20.
  EXPECT_EQ(Eval("string.format('%.3f %.3f', cx, cy)"), "19.999 5.000");
  // Out of reach, the call returns nothing.
  EXPECT_EQ(Eval("select('#', mesh:findClosestPoint(5000, 5))"), "0");

  // A zero index is refused: the mesh empties and finds nothing.
  Run("mesh:setData(0, 0, 1, 1, {0, 0, 10, 0, 10, 10}, {{0, 1, 2}}, {1, 2, 3}, {})");
  EXPECT_EQ(Eval("mesh:isPointInside(8, 2)"), "false");
  // The empty mesh gives a count of 0 and no points.
  EXPECT_EQ(Eval("table.concat({mesh:findPath(1, 1, 2, 2)}, ' ')"), "0");
}

}  // namespace
