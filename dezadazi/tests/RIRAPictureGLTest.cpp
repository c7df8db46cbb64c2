// Shaders, buffers, meshes and props drawing on a real GL context: the
// colours that reach the frame.
#include "GLContextTest.h"
#include "RIRAFrameBuffer.h"
#include "RIRARenderMgr.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "USAffine3D.h"

namespace {

// quad(r, g, b, x0, y0, x1, y1, shader) makes a prop drawing a quad mesh in
// that colour over clip space x0..x1, y0..y1; without a shader, the line preset.
const char* const kQuad = R"(
  function format()
    local f = RIRAVertexFormat.new()
    f:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
    f:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
    return f
  end
  function quadBuffer(r, g, b, x0, y0, x1, y1)
    local vertices = RIRAVertexBuffer.new()
    vertices:setFormat(format())
    vertices:reserveVerts(4)
    for _, p in ipairs { { x0, y0 }, { x1, y0 }, { x0, y1 }, { x1, y1 } } do
      vertices:writeFloat(p[1], p[2])
      vertices:writeColor32(r, g, b, 1)
    end
    vertices:bless()
    return vertices
  end
  function quad(r, g, b, x0, y0, x1, y1, shader)
    local mesh = RIRAMesh.new()
    mesh:setVertexBuffer(quadBuffer(r, g, b, x0 or -0.5, y0 or -0.5, x1 or 0.5, y1 or 0.5))
    mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
    mesh:setShader(shader or RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER))
    local prop = RIRAProp.new()
    prop:setDeck(mesh)
    return prop
  end
)";

// Pixels as ReadPixel returns them: red in the lowest byte and alpha in the highest, so kRed is
// 0xff0000ff and kBlue is 0xffff0000.
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kBlue = 0xffff0000;
constexpr uint32_t kWhite = 0xffffffff;

class PictureTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    // Without a GL context the test is skipped before the Lua helpers are loaded.
    if (IsSkipped()) return;
    Run(kQuad);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      // Global flag overrides are cleared so one test's override does not pick programs in the
      // next; after that, no GL error may have been logged during the test.
      RIRAShaderMgr::Get()->ClearFlagOverrides();
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  // One frame of the render table, read back at a point of the view.
  static uint32_t FrameAt(uint32_t x = kWidth / 2, uint32_t y = kHeight / 2) {
    // Each call draws a whole frame before reading, so a changed render table or prop shows at
    // once.
    RIRARenderMgr::Get()->Render();
    return ReadPixel(x, y);
  }
};

TEST_F(PictureTest, EveryPresetLinks) {
  for (uint32_t id = 0; id < RIRAShaderMgr::TOTAL_SHADERS; ++id) {
    RIRAShader* preset = RIRAShaderMgr::Get()->GetShader(id);
    EXPECT_TRUE(preset->AffirmProgram()) << "preset " << id;
    // A preset passes if it reports a linked program or if its current program has a non-zero
    // handle.
    EXPECT_TRUE(preset->HasLinkedProgram() || preset->GetCurrentProgram()->mHandle) << "preset " << id;
  }
}

TEST_F(PictureTest, AQuadMeshShowsItsColourWholeOrIndexed) {
  Run("RIRARenderMgr.setRenderTable({ quad(1, 0, 0) })");
  EXPECT_EQ(FrameAt(), kRed);
  // The default extent of quad, -0.5 to 0.5, covers the centre but not a pixel 2 in from the
  // corner.
  EXPECT_EQ(FrameAt(2, 2), kBlack) << "outside the quad the clear colour";
  EXPECT_STREQ(Device()->GetDrawLabel(), "RIRAMesh::DrawIndex");

  // Indices 1, 2, 3 and 3, 2, 4 split the four corners into two triangles that cover the same quad
  // as the strip.
  Run("indexed = quad(0, 0, 1) indices = RIRAIndexBuffer.new() indices:reserve(6)"
      "for i, v in ipairs { 1, 2, 3, 3, 2, 4 } do indices:setIndex(i, v) end "
      "mesh = RIRAMesh.new() mesh:setVertexBuffer(quadBuffer(0, 0, 1, -0.5, -0.5, 0.5, 0.5))"
      "mesh:setIndexBuffer(indices) mesh:setPrimType(RIRAMesh.GL_TRIANGLES)"
      "mesh:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER)) indexed:setDeck(mesh)"
      "RIRARenderMgr.setRenderTable({ indexed })");
  EXPECT_EQ(FrameAt(), kBlue);
  EXPECT_STREQ(Device()->GetDrawLabel(), "RIRAMesh::OnDrawIndexed");

  // The deck's vertices span all of clip space; item 1 draws indices 1 to 3, and item 2 draws
  // indices 4 to 6, the triangle of vertices 3, 2 and 4.
  Run("deck = RIRAMeshDeck.new() deck:setVertexBuffer(quadBuffer(0, 1, 0, -1, -1, 1, 1))"
      "deck:setIndexBuffer(indices) deck:setPrimType(RIRAMesh.GL_TRIANGLES) deck:reserve(2)"
      "deck:setIndexRange(1, 1, 3) deck:setIndexRange(2, 4, 6)"
      "deck:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER)) indexed:setDeck(deck) indexed:setIndex(4)");
  EXPECT_EQ(FrameAt(kWidth - 3, 2), kGreen) << "index 4 wraps to item 2: its triangle holds the upper right";
  EXPECT_EQ(FrameAt(2, kHeight - 3), kBlack) << "item 1's triangle is not drawn";
  EXPECT_STREQ(Device()->GetDrawLabel(), "RIRAMeshDeck::OnDrawIndexed");
}

// A window twice the render size shows the frame stretched over all of it.
TEST_F(PictureTest, ARenderSizeBelowTheScreenSizeDrawsThroughAnOffscreenBuffer) {
  Device()->SetRenderSize(kWidth / 2, kHeight / 2);
  EXPECT_EQ(Device()->GetOffscreenBuffer(), nullptr) << "no screen size, no offscreen buffer";
  Device()->SetScreenSize(kWidth, kHeight);
  Device()->SetRenderSize(kWidth, kHeight);
  EXPECT_EQ(Device()->GetOffscreenBuffer(), nullptr) << "the screen's own size needs none";

  // With render and buffer at half the window and the screen size set to the full window, the
  // render goes to an offscreen buffer.
  Device()->SetBufferSize(kWidth / 2, kHeight / 2);
  Device()->SetRenderSize(kWidth / 2, kHeight / 2);
  ASSERT_NE(Device()->GetOffscreenBuffer(), nullptr);
  // A half-size viewport with scale 2, and a quad spanning x from -1 to 0 over all of y, so it
  // fills the render's left half.
  Run("viewport = RIRAViewport.new() viewport:setSize(" + std::to_string(kWidth / 2) + ", " +
      std::to_string(kHeight / 2) + ") viewport:setScale(2, 2)"
      "layer = RIRALayer.new() layer:setViewport(viewport) half = quad(1, 0, 0, -1, -1, 0, 1)"
      "layer:insertProp(half) half:forceUpdate()"
      "RIRARenderMgr.setRenderTable({ layer })");
  // Two frames check that the stretched picture still holds once the offscreen buffer has already
  // been drawn.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    RIRARenderMgr::Get()->Render();
    // The buffer size is set to the full window only for the reads and set back to half before the
    // next frame renders.
    Device()->SetBufferSize(kWidth, kHeight);
    EXPECT_EQ(ReadPixel(kWidth / 4, 2), kRed) << "the render's left half fills the window's left half";
    EXPECT_EQ(ReadPixel(kWidth / 2 - 3, kHeight - 3), kRed);
    EXPECT_EQ(ReadPixel(kWidth * 3 / 4, kHeight / 2), kBlack);
    Device()->SetBufferSize(kWidth / 2, kHeight / 2);
  }
  Device()->SetScreenSize(0, 0);
  EXPECT_EQ(Device()->GetOffscreenBuffer(), nullptr) << "leaving the screen size drops it";
  Device()->SetBufferSize(kWidth, kHeight);
}

TEST_F(PictureTest, TheRenderTableDrawsInOrderUpToItsFirstGap) {
  Run("a, b, c, d = quad(1, 0, 0), quad(0, 1, 0), quad(0, 0, 1), quad(1, 1, 1)"
      "RIRARenderMgr.setRenderTable({ a, { b, c }, d })");
  EXPECT_EQ(FrameAt(), kWhite) << "the last one is on top";
  Run("d:setVisible(false)");
  EXPECT_EQ(FrameAt(), kBlue) << "hidden, it shows the one below";
  Run("RIRARenderMgr.setRenderTable({ a, nil, b })");
  EXPECT_EQ(FrameAt(), kRed) << "a gap ends the table";
  // The vertex format is passed over so b draws, and 5 ends the table before c.
  Run("RIRARenderMgr.setRenderTable({ a, RIRAVertexFormat.new(), b, 5, c })");
  EXPECT_EQ(FrameAt(), kGreen) << "objects that do not draw are passed over; a number ends the table";
}

TEST_F(PictureTest, APipelineUniformCarriesTheWorldTransform) {
  // The transform uniform is bound to the world-view-projection matrix, so moving the prop moves
  // what the vertex shader outputs.
  Run("moving = RIRAShader.new()"
      "moving:setVertexAttribute(1, 'position') moving:setVertexAttribute(2, 'color')"
      "moving:reserveUniforms(1) moving:declareUniform(1, 'transform', RIRAShader.UNIFORM_WORLD_VIEW_PROJ)"
      "moving:load('attribute vec4 position; attribute vec4 color; uniform mat4 transform;"
      "  varying vec4 tint; void main () { gl_Position = position * transform; tint = color; }',"
      "  'varying vec4 tint; void main () { gl_FragColor = tint; }')"
      "prop = quad(0, 1, 0, -0.25, -0.25, 0.25, 0.25, moving) RIRARenderMgr.setRenderTable({ prop })");
  EXPECT_EQ(FrameAt(), kGreen);
  Run("prop:setLoc(0.6, 0) prop:forceUpdate()");
  EXPECT_EQ(FrameAt(), kBlack) << "moved off the centre";
  // After the move the quad spans clip x 0.35 to 0.85; pixel kWidth * 4 / 5 sits at clip x 0.8 * 2
  // - 1 = 0.6, inside it.
  EXPECT_EQ(ReadPixel(kWidth * 4 / 5, kHeight / 2), kGreen) << "to the right";
}

TEST_F(PictureTest, ABrokenShaderDrawsNothingUntilGoodSourcesComeThroughAReset) {
  // The fragment source lacks a semicolon after its vec4, so no program builds; the full-screen
  // red quad is drawn first so it shows where the broken one would draw.
  Run("shader = RIRAShader.new()"
      "function declare() shader:setVertexAttribute(1, 'position') shader:setVertexAttribute(2, 'color') end "
      "declare()"
      "shader:load('attribute vec4 position; void main () { gl_Position = position; }',"
      "  'void main () { gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0) }')"
      "RIRARenderMgr.setRenderTable({ quad(1, 0, 0, -1, -1, 1, 1), quad(0, 0, 1, -0.5, -0.5, 0.5, 0.5, shader) })");
  EXPECT_EQ(FrameAt(), kRed) << "the quad below shows through";
  EXPECT_EQ(Eval("select(3, shader:getUsageStats())"), "0");
  // The failed build logs GL errors, and clearing them keeps the error check in TearDown from
  // failing the test.
  Device()->ClearErrors();

  // After resetShader the attributes are declared again and working sources load, so the blue quad
  // draws over the red one.
  Run("shader:resetShader() declare()"
      "shader:load('attribute vec4 position; attribute vec4 color; varying vec4 tint;"
      "  void main () { gl_Position = position; tint = color; }',"
      "  'varying vec4 tint; void main () { gl_FragColor = tint; }')");
  EXPECT_EQ(FrameAt(), kBlue);
  // This soft-releases both the test shader and the line preset used by the red quad; the next
  // frames rebuild both, with blue in the centre and red in the corner.
  Run("shader:softRelease() RIRAShaderMgr.getShader(RIRAShaderMgr.LINE_SHADER):softRelease()");
  EXPECT_EQ(FrameAt(), kBlue) << "soft released shaders build again from their sources";
  EXPECT_EQ(FrameAt(2, 2), kRed);
}

TEST_F(PictureTest, PermutationFlagsPickTheProgram) {
  // The bindings pair vertex source 1 with red fragment source 2 under state { 0 } and with green
  // fragment source 3 under state { 1 }; glow is the only feature.
  Run("shader = RIRAShader.new() shader:setVertexAttribute(1, 'position') shader:initPermutations(3, 2)"
      "shader:setPermutationShaderSource(1, 'attribute vec4 position; void main () { gl_Position = position; }')"
      "shader:setPermutationShaderSource(2, 'void main () { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }')"
      "shader:setPermutationShaderSource(3, 'void main () { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }')"
      "shader:addPermutationFeature({ 'glow' })"
      "shader:bindPermutationShaders({ { { 1, 2 }, { { 0 } } }, { { 1, 3 }, { { 1 } } } })"
      "RIRARenderMgr.setRenderTable({ quad(0, 0, 1, -1, -1, 1, 1, shader) })");
  EXPECT_EQ(FrameAt(), kRed);
  EXPECT_EQ(Eval("table.concat({ select(2, shader:getUsageStats()) }, ' ')"), "2 1") << "only what drew is linked";
  Run("shader:setPermutationFlag('glow', true)");
  EXPECT_EQ(FrameAt(), kGreen);
  // The shader's own flag is off, yet the manager's override turns glow on; TearDown also clears
  // overrides in case a test ends early.
  Run("shader:setPermutationFlag('glow', false) RIRAShaderMgr.setPermutationFlagOverride('glow', true)");
  EXPECT_EQ(FrameAt(), kGreen) << "the global override wins";
  Run("RIRAShaderMgr.clearPermutationFlagOverrides()");
  EXPECT_EQ(FrameAt(), kRed) << "and its clearing gives the shader its own state back";
}

}  // namespace
