// Surface decks keep bounds of line lists; script decks ask Lua to draw and measure.
#include "RIRAScriptDeck.h"
#include "RIRASurfaceDeck2D.h"
#include "TileTest.h"

namespace {

// The fixture adds nothing to TileTest.
class ScriptDeckTest : public TileTest {};

TEST_F(ScriptDeckTest, SurfaceListsBoundTheirSurfaces) {
  // Three surface lists are given surfaces although only two are reserved; item 3 reads empty
  // bounds below.
  Run(R"(
    deck = RIRASurfaceDeck2D.new() deck:reserveSurfaceLists(2)
    deck:reserveSurfaces(1, 2) deck:reserveSurfaces(2, 1) deck:reserveSurfaces(3, 1)
    deck:setSurface(1, 1, 1, 1, 3, 2)
  )");
  RIRASurfaceDeck2D* deck = Global<RIRASurfaceDeck2D>("deck");
  // Bounds read as minimum x, y, z and then maximum x, y, z: surface (1, 1)-(3, 2) gives 1 1 0 3 2
  // 0.
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "1 1 0 3 2 0");
  EXPECT_EQ(Box(deck->GetItemBounds(2)), "0 0 0 0 0 0") << "no surface set yet";
  EXPECT_EQ(Box(deck->GetItemBounds(3)), "0 0 0 0 0 0");
  EXPECT_EQ(Box(deck->GetItemBounds(0)), "0 0 0 0 0 0");
  Run("deck:setSurface(1, 2, 10, 10, 11, 9)");
  // The second surface (10, 10)-(11, 9) grows the maxima to x 11 and y 10, the larger of 2, 10 and
  // 9.
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "1 1 0 11 10 0");
  Run("deck:setSurface(1, 1, 1, 1, 3, 2)");
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "1 1 0 3 2 0") << "surface 1 starts the bounds again";
  Run("deck:setSurface(2, 1, 5, 5, 6, 6) deck:setSurface(1, 3, 50, 50, 50, 50) deck:setSurface(3, 1, 50, 50, 50, 50)");
  // List 2 reaches (6, 6); the 50s set past the reserved slots do not reach the result, and the
  // minimum is pulled to the origin.
  EXPECT_EQ(Box(deck->ComputeMaxBounds()), "0 0 0 6 6 0") << "the origin is always inside";
  EXPECT_EQ(deck->GetContentMask(), 6u);
  ClearStream();
  // The stream is cleared first, so a cursor still at 0 shows the draw wrote nothing.
  deck->Draw(1);
  EXPECT_EQ(Device()->GetCursor(), 0u) << "draws nothing";
}

TEST_F(ScriptDeckTest, CallbacksDrawAndMeasure) {
  Run(R"(
    deck = RIRAScriptDeck.new()
    deck:setRect(4, 3, 1, 2)
  )");
  RIRAScriptDeck* deck = Global<RIRAScriptDeck>("deck");
  Device()->SetVertexPreset(2);
  RIRAVertexFormat* format = Device()->GetVertexFormat();
  deck->Draw(1);
  EXPECT_EQ(Device()->GetVertexFormat(), format) << "no draw callback, the device untouched";
  // A fixed rect is kept as set, with minimum 4 and maximum 1 on x, not reordered.
  EXPECT_EQ(Box(deck->GetItemBounds(1)), "4 3 0 1 2 0") << "the fixed rect as set";

  Run(R"(
    deck:setDrawCallback(function(...) drawn = table.concat({...}, ' ') end)
    deck:setRectCallback(function(index) return 4, 3, 1, index end)
  )");
  EXPECT_EQ(Box(deck->ComputeMaxBounds()), "4 3 0 1 2 0") << "without a total rect callback, the fixed rect";
  Run("deck:setTotalRectCallback(function() return -1, -2 end)");
  deck->DrawWithOffset(0x20000005, nullptr, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
  EXPECT_EQ(Eval("drawn"), "5 1 2 -4 5");
  EXPECT_NE(Device()->GetVertexFormat(), format) << "the vertex preset the quad decks use";
  // The rect callback returns (4, 3) and (1, 2) for index 2, and its result is ordered: minimum 1
  // 2, maximum 4 3.
  EXPECT_EQ(Box(deck->GetItemBounds(2)), "1 2 0 4 3 0");
  // The total rect callback returns only -1 and -2; the maximum x and y it leaves out become 0.
  EXPECT_EQ(Box(deck->ComputeMaxBounds()), "-1 -2 0 0 0 0") << "missing results count as 0";

  Run("deck:setRectCallback(function() error('no rect') end) deck:setDrawCallback(function() error('no draw') end)");
  ::testing::internal::CaptureStdout();
  // A rect callback that raises an error gives empty bounds, and the error text is printed to
  // stdout.
  EXPECT_EQ(Box(deck->GetItemBounds(2)), "0 0 0 0 0 0");
  deck->Draw(1);
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("no rect"), std::string::npos) << output;
  EXPECT_NE(output.find("no draw"), std::string::npos) << output;
  // Failing callbacks still leave the Lua stack empty.
  EXPECT_EQ(lua_gettop(L()), 0) << "the stack is left as found";
}

}  // namespace
