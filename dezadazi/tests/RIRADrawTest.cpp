// Immediate drawing on a recorded GL: which primitives reach the stream, with
// which vertices, and how shapes longer than the stream continue across draws.
#include "GfxTest.h"
#include "RIRADraw.h"
#include "RIRAProp.h"
#include "RIRAVertexFormatMgr.h"

#include <cmath>
#include <cstring>

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

// Only the first two floats of a stream vertex, its position, are read back.
struct Vertex {
  float mX;
  float mY;
};

class DrawTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    RIRADraw::Bind();
    // Clearing after Bind keeps the calls Bind itself makes out of the first DrawCounts or Take.
    mGL.Clear();
  }

  // Vertex i of the batch the stream holds (or has just drawn).
  static Vertex StreamVertex(uint32_t i) {
    float position[2];
    // Stream vertices are 20 bytes apart with the position first: vertex 16 starts at byte 320.
    // After a draw the buffer still holds that batch, so this reads what was just drawn.
    std::memcpy(position, Device()->GetStreamBuffer() + i * 20, sizeof(position));
    return {position[0], position[1]};
  }

  // The vertex counts of the draws of that primitive type, taking the calls.
  std::vector<int> DrawCounts(GLenum primType) {
    std::vector<int> counts;
    // Take removes the recorded calls, so each DrawCounts sees only the draws since the last one;
    // every call must be of primType, so one mixed batch fails the test.
    for (const std::string& call : mGL.Take("DrawArrays")) {
      int type = 0, first = 0, count = 0;
      EXPECT_EQ(std::sscanf(call.c_str(), "DrawArrays(%d, %d, %d)", &type, &first, &count), 3) << call;
      EXPECT_EQ(type, static_cast<int>(primType)) << call;
      counts.push_back(count);
    }
    return counts;
  }

  static void ExpectNear(Vertex actual, float x, float y, const std::string& what) {
    EXPECT_NEAR(actual.mX, x, 1e-4f) << what;
    EXPECT_NEAR(actual.mY, y, 1e-4f) << what;
  }
};

TEST_F(DrawTest, CirclesStartAtTheBottomAndRunInEqualSteps) {
  Run("RIRADraw.drawCircle(0, 0, 10)");
  // A circle with no step count gets 64 vertices; vertex 16 is a quarter turn from the bottom at
  // (-10, 0), so the run goes from the bottom towards negative x.
  EXPECT_EQ(DrawCounts(GL_LINE_LOOP), std::vector<int>{64});
  ExpectNear(StreamVertex(0), 0.0f, -10.0f, "first vertex");
  ExpectNear(StreamVertex(16), -10.0f, 0.0f, "a quarter on");

  Run("RIRADraw.fillCircle(0, 0, 10, 4)");
  // With 4 steps the fan holds the bottom, left, top and right points in that order.
  EXPECT_EQ(DrawCounts(GL_TRIANGLE_FAN), std::vector<int>{4});
  const Vertex kCorners[4] = {{0, -10}, {-10, 0}, {0, 10}, {10, 0}};
  for (uint32_t i = 0; i < 4; ++i) ExpectNear(StreamVertex(i), kCorners[i].mX, kCorners[i].mY, std::to_string(i));

  Run("RIRADraw.drawRect(1, 2, 3, 4)");
  // drawRect's numbers are two corners: vertex 2 is the opposite corner (3, 4).
  EXPECT_EQ(DrawCounts(GL_LINE_LOOP), std::vector<int>{4});
  ExpectNear(StreamVertex(2), 3.0f, 4.0f, "opposite corner");
  Run("RIRADraw.fillRect(1, 2, 3, 4)");
  EXPECT_EQ(DrawCounts(GL_TRIANGLE_STRIP), std::vector<int>{4});
  // The filled rectangle is a strip, so vertex 2 pairs the first x with the second y rather than
  // being the opposite corner.
  ExpectNear(StreamVertex(2), 1.0f, 4.0f, "strip order");
}

// Step counts past the cap, or wrapped round from negative numbers, would
// loop over billions of vertices; a radius that is no number draws nothing.
TEST_F(DrawTest, EllipseStepsAreCappedAndBadRadiiDrawNothing) {
  struct Case {
    const char* mCall;
    bool mCapped;
  };
  const Case kCases[] = {
    {"drawCircle(0, 0, 1, -1)", false},        {"fillCircle(0, 0, 1, -65536)", false},
    {"drawEllipse(0, 0, 1, 2, -2^31)", false}, {"fillEllipse(0, 0, 1, 2, 0/0)", false},
    {"drawCircle(0, 0, 1, 2^31 - 1)", true},   {"fillCircle(0, 0, 1, 2^31)", true},
    {"drawEllipse(0, 0, 1, 2, 1e9)", true},    {"fillEllipse(0, 0, 1, 2, 1/0)", true},
    {"drawCircle(0, 0, 1/0)", false},          {"fillCircle(0, 0, 0/0, 8)", false},
    {"drawEllipse(0, 0, 1, -1/0)", false},     {"fillEllipse(0, 0, 0/0, 1)", false},
  };
  for (const Case& c : kCases) {
    Run(std::string("RIRADraw.") + c.mCall);
    // The flush sends anything still batched in the stream to GL before the calls are counted.
    Device()->FlushBuffer();
    int total = 0;
    for (const std::string& call : mGL.Take("DrawArrays")) {
      int type = 0, first = 0, count = 0;
      std::sscanf(call.c_str(), "DrawArrays(%d, %d, %d)", &type, &first, &count);
      total += count;
    }
    // Each further batch repeats a vertex or two of the one before.
    if (c.mCapped) {
      // A capped shape totals at least kMaxEllipseSteps; the extra allowance of under 16 covers
      // the vertices repeated between batches.
      EXPECT_GE(total, static_cast<int>(RIRADraw::kMaxEllipseSteps)) << c.mCall;
      EXPECT_LT(total, static_cast<int>(RIRADraw::kMaxEllipseSteps) + 16) << c.mCall;
    } else {
      EXPECT_EQ(total, 0) << c.mCall;
    }
  }
}

TEST_F(DrawTest, PointListsReadArgumentsOrOneTable) {
  // The third form adds an unpaired 99, which is dropped, so all three give the same three points.
  const char* const kForms[] = {"RIRADraw.drawLine(0, 0, 10, 0, 10, 10)", "RIRADraw.drawLine({0, 0, 10, 0, 10, 10})",
                                "RIRADraw.drawLine(0, 0, 10, 0, 10, 10, 99)"};
  for (const char* form : kForms) {
    Run(form);
    EXPECT_EQ(DrawCounts(GL_LINE_STRIP), std::vector<int>{3}) << form;
    ExpectNear(StreamVertex(2), 10.0f, 10.0f, form);
  }
  Run("RIRADraw.drawLine(0, 0, 10)");
  EXPECT_EQ(DrawCounts(GL_LINE_STRIP), std::vector<int>{1}) << "an odd last number is left out";
  // A number before the table means no form matches, so nothing is drawn.
  Run("RIRADraw.drawLine(1, {2, 3})");
  EXPECT_TRUE(mGL.Take("DrawArrays").empty()) << "argument 1 is no table";
  Run("RIRADraw.drawPoints(1, 2, 3, 4)");
  Device()->FlushBuffer();
  // Points need the flush to reach GL; four numbers make two points.
  EXPECT_EQ(DrawCounts(GL_POINTS), std::vector<int>{2});
}

// Every length draws: a strip goes on from the last vertex of the batch
// before, a fan from its hub and that vertex, points simply batch.
TEST_F(DrawTest, ShapesLongerThanTheStreamContinueAcrossDraws) {
  struct Case {
    const char* mFunction;
    GLenum mType;
    uint32_t mCarried;
  };
  const Case kCases[] = {{"drawLine", GL_LINE_STRIP, 1}, {"fillFan", GL_TRIANGLE_FAN, 2}, {"drawPoints", GL_POINTS, 0}};
  for (const Case& c : kCases) {
    // 5000 points with x = i and y = 1, so a vertex's x tells which point it is.
    Run(std::string("local t = {} for i = 0, 4999 do t[#t + 1] = i t[#t + 1] = 1 end RIRADraw.") + c.mFunction +
        "(t)");
    Device()->FlushBuffer();
    std::vector<int> counts = DrawCounts(c.mType);
    ASSERT_GT(counts.size(), 2u) << c.mFunction;
    int total = 0;
    for (int count : counts) total += count;
    // Each batch after the first repeats mCarried vertices: a line in 3 batches totals 5000 + 1 *
    // 2 = 5002.
    EXPECT_EQ(total, 5000 + static_cast<int>(c.mCarried * (counts.size() - 1))) << c.mFunction;
    // The stream still holds the final batch, so its last vertex must be point 4999.
    EXPECT_EQ(StreamVertex(counts.back() - 1).mX, 4999.0f) << c.mFunction << ": the last point is drawn";
    if (c.mType == GL_TRIANGLE_FAN) {
      EXPECT_EQ(StreamVertex(0).mX, 0.0f) << "the hub leads every batch";
    }
    if (c.mCarried) {
      // The carried vertices lead the final batch: for a line index 0 is carried and index 1 is
      // new; for a fan index 0 is the hub, so the carried one is index 1 and the new one index 2.
      const uint32_t carried = c.mCarried - 1;
      EXPECT_EQ(StreamVertex(carried).mX + 1.0f, StreamVertex(carried + 1).mX) << c.mFunction << ": no gap";
    }
  }
}

TEST_F(DrawTest, ATriangleStripKeepsItsWindingAcrossAnOddBatch) {
  // 141 bytes hold 7 vertices of 20 bytes, forcing a 7-vertex first batch.
  Device()->ReserveBuffer(141);
  // Bind again so drawing uses the buffer just reserved.
  RIRADraw::Bind();
  USVec2D points[10];
  for (uint32_t i = 0; i < 10; ++i) points[i] = {static_cast<float>(i), static_cast<float>(i % 2)};
  RIRADraw::DrawVertexArray(points, 10, 0xffffffff, GL_TRIANGLE_STRIP);
  // The second batch starts 5, 5, 6: vertices 5 and 6 carry the strip on, and 5 is doubled because
  // 7 is odd; that degenerate triangle keeps the winding of the triangles that follow. 10 points
  // plus 3 repeats give 7 + 6.
  EXPECT_EQ(DrawCounts(GL_TRIANGLE_STRIP), (std::vector<int>{7, 6}));
  const float kNext[6] = {5, 5, 6, 7, 8, 9};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(StreamVertex(i).mX, kNext[i]) << i;
}

TEST_F(DrawTest, ALoopTooLongForOneBatchClosesOnItsFirstVertex) {
  // 2000 steps do not fit one batch, so the loop is drawn as line strips instead.
  Run("RIRADraw.drawCircle(0, 0, 10, 2000)");
  std::vector<int> counts = DrawCounts(GL_LINE_STRIP);
  ASSERT_EQ(counts.size(), 2u);
  // 2000 + 2: one vertex carried into the second strip, and vertex 0 repeated at its end to close
  // the loop on (0, -10).
  EXPECT_EQ(counts[0] + counts[1], 2002);
  ExpectNear(StreamVertex(counts[1] - 1), 0.0f, -10.0f, "closed");
}

TEST_F(DrawTest, FixedSizePrimitivesDropAnUnfinishedOne) {
  USVec2D points[5] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  // Five points make two whole lines; the fifth starts a line with no end and is left out.
  RIRADraw::DrawVertexArray(points, 5, 0xff0000ff, GL_LINES);
  Device()->FlushBuffer();
  EXPECT_EQ(DrawCounts(GL_LINES), std::vector<int>{4});
  EXPECT_EQ(Device()->GetPenColor().PackRGBA(), 0xff0000ffu) << "the pen keeps the array's colour";
}

TEST_F(DrawTest, RaysAndAxisGridsAreClippedToTheView) {
  // A ray along x through the origin is cut to the view, whose edges the test expects at x = -1
  // and x = 1.
  Run("RIRADraw.drawRay(0, 0, 1, 0)");
  Device()->FlushBuffer();
  EXPECT_EQ(DrawCounts(GL_LINES), std::vector<int>{2});
  ExpectNear(StreamVertex(0), -1.0f, 0.0f, "left end");
  ExpectNear(StreamVertex(1), 1.0f, 0.0f, "right end");

  // A vertical ray at x = 5 never enters that view, so nothing is drawn.
  Run("RIRADraw.drawRay(5, 5, 0, 1)");
  Device()->FlushBuffer();
  EXPECT_TRUE(mGL.Take("DrawArrays").empty()) << "outside the view";

  RIRADraw::DrawAxisGrid(0.0f, 0.0f, 1.0f, 0.0f, 0.5f);
  Device()->FlushBuffer();
  EXPECT_EQ(DrawCounts(GL_LINES), std::vector<int>{10}) << "x = -1, -0.5, 0, 0.5, 1";
  // A spacing of 1e-9 would mean billions of lines, and a zero direction has no lines to draw;
  // neither call draws anything.
  RIRADraw::DrawAxisGrid(0.0f, 0.0f, 1.0f, 0.0f, 1e-9f);
  RIRADraw::DrawAxisGrid(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  Device()->FlushBuffer();
  EXPECT_TRUE(mGL.Take("DrawArrays").empty()) << "too fine, or no direction";
}

TEST_F(DrawTest, BoxesAndGridsAreLines) {
  // 12 box edges, two vertices each.
  Run("RIRADraw.drawBoxOutline(0, 0, 0, 1, 1, 1)");
  Device()->FlushBuffer();
  EXPECT_EQ(DrawCounts(GL_LINES), std::vector<int>{24});
  USRect rect = {0.0f, 3.0f, 0.0f, 2.0f};
  RIRADraw::DrawGrid(rect, 3, 2);
  // DrawGrid draws at once without a flush: a 3 by 2 grid has two inner lines one way and one the
  // other (6 vertices), then a 4-vertex loop for the border.
  EXPECT_EQ(mGL.Take("DrawArrays"), (Calls{GL::Call("DrawArrays", GL_LINES, 0, 6),
                                           GL::Call("DrawArrays", GL_LINE_LOOP, 0, 4)}));
}

}  // namespace

namespace {

// A prop's debug boxes: its model bounds through its transform, its world
// bounds as they are, each only while its style is shown.
TEST_F(DrawTest, PropsDrawTheirBoundsInTheShownStyles) {
  // forceUpdate applies the location now, so the bounds are already moved by (5, 0) when DrawDebug
  // runs.
  Run("prop = RIRAProp.new() prop:setBounds(0, 0, 0, 10, 20, 0) prop:setLoc(5, 0) prop:forceUpdate()");
  lua_getglobal(L(), "prop");
  // The C++ object behind the Lua global, so DrawDebug can be called directly.
  RIRAProp* prop = RIRALuaState(L()).GetLuaObject<RIRAProp>(-1, false);
  lua_pop(L(), 1);
  Device()->SetVertexMtxSpan(0, 1);
  prop->DrawDebug(-1);
  Device()->FlushBuffer();
  EXPECT_TRUE(mGL.Take("DrawArrays").empty()) << "no style shown";

  for (const char* style : {"PROP_MODEL_BOUNDS", "PROP_WORLD_BOUNDS"}) {
    // Both styles are hidden, then only the named one is set; the 24 vertices expected below show
    // that setStyle alone makes a style draw.
    Run(std::string("RIRADebugLines.showStyle(RIRADebugLines.PROP_MODEL_BOUNDS, false)"
                    "RIRADebugLines.showStyle(RIRADebugLines.PROP_WORLD_BOUNDS, false)"
                    "RIRADebugLines.setStyle(RIRADebugLines.") +
        style + ", 2, 1, 0, 0)");
    prop->DrawDebug(-1);
    Device()->FlushBuffer();
    EXPECT_EQ(DrawCounts(GL_LINES), std::vector<int>{24}) << style;
    // Model bounds 0 to 10 moved by the location 5 give the same first edge, 5 to 15, as the world
    // bounds.
    ExpectNear(StreamVertex(0), 5.0f, 0.0f, style);
    ExpectNear(StreamVertex(1), 15.0f, 0.0f, style);
  }
}

}  // namespace
