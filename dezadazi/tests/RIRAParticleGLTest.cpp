// A particle system drawing its sprites on a real GL context, in screen
// space: one pixel is one world unit.
#include "GLContextTest.h"
#include "RIRAParticleSystem.h"

#include <string>

namespace {

// A system whose deck is a white quad one pixel wide, drawn through a shader
// that places it by the world, view and projection transforms, and whose state's
// render script `s` draws one sprite per particle after moving it.
const char* const kScene = R"(
  local format = RIRAVertexFormat.new()
  format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)
  format:declareColor(2, RIRAVertexFormat.GL_UNSIGNED_BYTE)
  local vertices = RIRAVertexBuffer.new()
  vertices:setFormat(format)
  vertices:reserveVerts(4)
  for _, p in ipairs { { -0.5, -0.5 }, { 0.5, -0.5 }, { -0.5, 0.5 }, { 0.5, 0.5 } } do
    vertices:writeFloat(p[1], p[2])
    vertices:writeColor32(1, 1, 1, 1)
  end
  vertices:bless()
  local mesh = RIRAMesh.new()
  mesh:setVertexBuffer(vertices)
  mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP)
  local placed = RIRAShader.new()
  placed:setVertexAttribute(1, 'position')
  placed:setVertexAttribute(2, 'color')
  placed:reserveUniforms(1)
  placed:declareUniform(1, 'transform', RIRAShader.UNIFORM_WORLD_VIEW_PROJ)
  placed:load('attribute vec4 position; attribute vec4 color; uniform mat4 transform;' ..
              'varying vec4 tint; void main () { gl_Position = position * transform; tint = color; }',
              'varying vec4 tint; void main () { gl_FragColor = tint; }')
  mesh:setShader(placed)

  S = RIRAParticleScript
  sys = RIRAParticleSystem.new()
  sys:setDeck(mesh)
  sys:reserveParticles(4, 1)
  sys:reserveSprites(4)
  sys:reserveStates(1)
  st = RIRAParticleState.new()
  st:setTerm(100)
  sys:setState(1, st)
)";

class ParticleGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    if (IsSkipped()) return;
    Run(kScene);
  }

  // The columns of row y that the system lights, after one step.
  std::string StepAndLook(uint32_t y) {
    RIRAParticleSystem* system = SystemOf("sys");
    system->OnUpdate(1.0f / 60.0f);
    RIRAGfxDevice* device = Device();
    device->ClearSurface();
    device->ResetToScreenSpace();
    system->Draw(-1);
    device->FlushBuffer();
    USLeanArray<uint8_t> pixels;
    device->ReadFrameBuffer(pixels);
    std::string lit;
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (PixelAt(pixels, x, y) == 0xffffffff) lit += (lit.empty() ? "" : " ") + std::to_string(x);
    }
    return lit;
  }

  static RIRAParticleSystem* SystemOf(const char* name) {
    RIRALuaState state(L());
    lua_getglobal(state, name);
    RIRAParticleSystem* system = state.GetLuaObject<RIRAParticleSystem>(-1, false);
    lua_pop(state, 1);
    return system;
  }
};

TEST_F(ParticleGLTest, APackedConstantMovesTheSpriteAPixelAStep) {
  Run(R"(
    s = S.new()
    s:add(S.PARTICLE_X, S.PARTICLE_X, S.packConst(1))
    s:sprite()
    st:setRenderScript(s)
    sys:pushParticle(10.5, 20.5)
  )");
  EXPECT_EQ(StepAndLook(20), "11");
  EXPECT_EQ(StepAndLook(20), "12");
  EXPECT_EQ(StepAndLook(20), "13");
  EXPECT_EQ(Device()->LogErrors(), 0u);
}

TEST_F(ParticleGLTest, UnpackedOperandsReadNoConstant) {
  // A plain number adds nothing; a register operand adds what it holds.
  Run(R"(
    init = S.new()
    init:set(S.packReg(1), S.packConst(3))
    st:setInitScript(init)
    s = S.new()
    s:add(S.PARTICLE_X, S.PARTICLE_X, 1)
    s:add(S.PARTICLE_Y, S.PARTICLE_Y, S.packReg(1))
    s:sprite()
    st:setRenderScript(s)
    sys:pushParticle(10.5, 5.5)
  )");
  EXPECT_EQ(StepAndLook(8), "10");
  EXPECT_EQ(StepAndLook(11), "10");
  EXPECT_EQ(StepAndLook(14), "10");
}

}  // namespace
