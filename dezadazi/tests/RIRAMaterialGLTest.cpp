// Materials drawn by props on a real GL context: the colours that reach the frame.
#include "GLContextTest.h"
#include "RIRAMaterial.h"
#include "RIRARenderMgr.h"

namespace {

// quad(x0, x1, material) makes a prop drawing a white quad mesh over clip
// space x0..x1 (full height) through the material.
const char* const kScene = R"(
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  function quad(x0, x1, material)
    local vertices = RIRAVertexBuffer.new()
    vertices:setFormat(format)
    vertices:reserveVerts(4)
    for _, p in ipairs { { x0, -1 }, { x1, -1 }, { x0, 1 }, { x1, 1 } } do
      vertices:writeFloat(p[1], p[2])
      vertices:writeColor32(1, 1, 1, 1)
    end
    vertices:bless()
    local mesh = RIRAMesh.new()
    mesh:setVertexBuffer(vertices)
    mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
    local prop = RIRAProp.new()
    prop:setDeck(mesh)
    prop:setMaterial(material)
    return prop
  end
  tinted = RIRAShader.new()
  tinted:setVertexAttribute(1, 'position')
  tinted:reserveUniforms(2)
  tinted:declareUniform(1, 'tint', RIRAShader.UNIFORM_VEC4)
  tinted:declareUniform(2, 'pen', RIRAShader.UNIFORM_PEN_COLOR)
  tinted:load('attribute vec4 position; void main () { gl_Position = position; }',
    'uniform vec4 tint; uniform vec4 pen; void main () { gl_FragColor = tint * pen; }')
)";

// Pixels pack red in the low byte and alpha in the top byte; yellow is red plus green.
constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kYellow = 0xff00ffff;

float sNow = 0.0f;
// Installed as the material clock, so a test sets the time that fades are measured against.
float TestClock() {
  return sNow;
}

class MaterialGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    // Without a GL context the test is skipped, and nothing here is set up.
    if (IsSkipped()) return;
    sNow = 0.0f;
    RIRAMaterial::SetClock(TestClock);
    Run(kScene);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      // The clock is put back before the device's GL errors are checked.
      RIRAMaterial::SetClock(nullptr);
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  static uint32_t FrameAt(uint32_t x, uint32_t y = kHeight / 2) {
    // A whole frame is rendered before the pixel is read. ReadPixel alone reads the last frame
    // rendered.
    RIRARenderMgr::Get()->Render();
    return ReadPixel(x, y);
  }
};

TEST_F(MaterialGLTest, ATintValueDrawsAndAColourModifierFadesOverIt) {
  Run("material = RIRAMaterial.new() material:setShader(tinted)"
      "material:setShaderValue('tint', RIRAMaterial.VALUETYPE_VEC4, {1, 1, 0, 1})"
      "RIRARenderMgr.setRenderTable({ quad(-1, 1, material) })");
  EXPECT_EQ(FrameAt(kWidth / 2), kYellow) << "the tint times a white pen";
  // Red at full weight right away, with a fade-out of 0.5 seconds. The pen is red, so the yellow
  // tint times the pen gives red.
  Run("material:setColorMod('hit', 1, 0, 0, 1, 0, 0.5)");
  EXPECT_EQ(FrameAt(kWidth / 2), kRed);
  sNow = 1.0f;
  // Removed at 1.0, so at 1.25 the colour is half way back to yellow, with red still full and
  // green near 128.
  Run("material:setColorMod('hit')");
  sNow = 1.25f;
  const uint32_t halfway = FrameAt(kWidth / 2);
  EXPECT_EQ(halfway & 0xff, 0xffu);
  EXPECT_NEAR(static_cast<int>((halfway >> 8) & 0xff), 128, 2) << "green half way back";
  sNow = 1.5f;
  EXPECT_EQ(FrameAt(kWidth / 2), kYellow) << "back within the fade time";
}

TEST_F(MaterialGLTest, TwoMaterialsOnOnePermutationShaderDrawTheirOwnPrograms) {
  // Sources 1 and 2 (red) serve materials without 'glow', and sources 1 and 3 (green) serve
  // materials with it.
  Run("shader = RIRAShader.new() shader:setVertexAttribute(1, 'position') shader:initPermutations(3, 2)"
      "shader:setPermutationShaderSource(1, 'attribute vec4 position; void main () { gl_Position = position; }')"
      "shader:setPermutationShaderSource(2, 'void main () { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }')"
      "shader:setPermutationShaderSource(3, 'void main () { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }')"
      "shader:addPermutationFeature({ 'glow' })"
      "shader:bindPermutationShaders({ { { 1, 2 }, { { 0 } } }, { { 1, 3 }, { { 1 } } } })"
      "plain = RIRAMaterial.new() plain:setShader(shader)"
      "glowing = RIRAMaterial.new() glowing:setShader(shader) glowing:setPermutationFlag('glow')"
      "RIRARenderMgr.setRenderTable({ quad(-1, 0, plain), quad(0, 1, glowing) })");
  // The left half uses the plain material and the right half the glowing one.
  EXPECT_EQ(FrameAt(kWidth / 4), kRed);
  EXPECT_EQ(ReadPixel(kWidth * 3 / 4, kHeight / 2), kGreen) << "in the same frame";
  // A second frame must draw the same two programs.
  EXPECT_EQ(FrameAt(kWidth / 4), kRed) << "and again with the keys cached";
  EXPECT_EQ(ReadPixel(kWidth * 3 / 4, kHeight / 2), kGreen);
}

}  // namespace
