// Textures drawn on a real GL context: the colours that reach the frame.
#include "GLContextTest.h"
#include "RIRAFrameBuffer.h"
#include "RIRARenderMgr.h"

namespace {

// texturedQuad(texture) makes a prop drawing the texture over the whole view.
const char* const kTexturedQuad = R"(
  function texturedQuad(texture)
    local format = RIRAVertexFormat.new()
    format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
    format:declareUV(2, RIRAVertexFormat.GL_FLOAT, 2)
    format:declareColor(3, RIRAVertexFormat.GL_UNSIGNED_BYTE)
    local vertices = RIRAVertexBuffer.new()
    vertices:setFormat(format)
    vertices:reserveVerts(4)
    for _, p in ipairs { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } } do
      vertices:writeFloat(p[1], p[2])
      vertices:writeFloat((p[1] + 1) / 2, (p[2] + 1) / 2)
      vertices:writeColor32(1, 1, 1, 1)
    end
    vertices:bless()
    local mesh = RIRAMesh.new()
    mesh:setVertexBuffer(vertices)
    mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
    mesh:setShader(RIRAShaderMgr.getShader(RIRAShaderMgr.DECK2D_TEX_ONLY_SHADER))
    local prop = RIRAProp.new()
    prop:setDeck(mesh)
    prop:setTexture(texture)
    return prop
  end
)";

constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kBlue = 0xffff0000;

class TextureGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    if (IsSkipped()) return;
    Run(kTexturedQuad);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  static uint32_t CentreOfFrame() {
    RIRARenderMgr::Get()->Render();
    return ReadPixel(kWidth / 2, kHeight / 2);
  }
};

TEST_F(TextureGLTest, AnImageTextureShowsWhatWasLastInvalidated) {
  Run("texture = RIRAImageTexture.new() texture:init(8, 8) texture:fillRect(0, 0, 8, 8, 1, 0, 0, 1)"
      "RIRARenderMgr.setRenderTable({ texturedQuad(texture) })");
  EXPECT_EQ(CentreOfFrame(), kRed);
  Run("texture:fillRect(0, 0, 8, 8, 0, 1, 0, 1)");
  EXPECT_EQ(CentreOfFrame(), kRed) << "memory only, until invalidated";
  Run("texture:invalidate()");
  EXPECT_EQ(CentreOfFrame(), kGreen);
}

TEST_F(TextureGLTest, AFrameBufferKeepsWhatItClearedToAndDrawsAsATexture) {
  Run("fb = RIRAFrameBuffer.new() fb:init(" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
      ") fb:setClearColor(0, 0, 1, 1)");
  lua_getglobal(L(), "fb");
  auto* frameBuffer = RIRALuaState(L()).GetLuaObject<RIRAFrameBuffer>(-1, false);
  lua_pop(L(), 1);
  Device()->SetFrameBuffer(frameBuffer);
  ASSERT_EQ(Device()->GetFrameBuffer(), frameBuffer);
  EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), kBlue);
  Device()->SetFrameBuffer(nullptr);

  Run("RIRARenderMgr.setRenderTable({ texturedQuad(fb) })");
  EXPECT_EQ(CentreOfFrame(), kBlue);
}

}  // namespace
