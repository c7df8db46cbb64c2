/*
 * Tests the graphics device against a GL recorder that logs each GL call as a string, so tests can
 * check exact call sequences and clear the log between phases. It covers version and limit
 * detection, skipping setters that repeat the current value, batching primitives in the stream
 * buffer, transforming vertices and UVs on the CPU, and clear, tint and debug-draw behaviour. It
 * also covers error logging, deferred deletion, viewport mapping and frame-buffer readback. The
 * recorder's static fields set what GL reports, such as version, extensions and pending errors.
 * Most tests pend a triangle first, so they can see when the device draws it.
 */
#include "GfxTest.h"
#include "RIRAAnimCurve.h"
#include "RIRABlendMode.h"
#include "RIRAQuadBrush.h"
#include "RIRARenderState.h"
#include "RIRAVertexFormatMgr.h"
#include "USColor.h"

#include <cstring>
#include <functional>

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

class DeviceTest : public GfxTest {
 protected:
  // The floats written into the stream so far.
  static std::vector<float> StreamFloats(uint32_t first, uint32_t count) {
    std::vector<float> values(count);
    // Offsets are counted in floats from the start of the stream buffer.
    std::memcpy(values.data(), Device()->GetStreamBuffer() + first * sizeof(float), count * sizeof(float));
    return values;
  }
};

// Each case holds the version and extension strings GL reports, together with the values the
// device is expected to derive from them.
struct DetectCase {
  const char* mVersion;
  const char* mExtensions;
  bool mES;
  uint32_t mMajor;
  uint32_t mMinor;
  bool mProgrammable;
  bool mFramebuffers;
  bool mExtensionTaken;
  uint32_t mUnits;
};

TEST_F(DeviceTest, DetectionReadsTheVersionAndLimits) {
  // The ES prefix, with or without -CM, marks OpenGL ES. A bare "4" reads as 4.0, and an empty
  // version reads as 0.0 with no features. Desktop 1.5 gets framebuffers through the extension,
  // whose name must match exactly, so the "_two" name does not count. Of the 32 units reported,
  // the two versions without programmability get 1 and the others are clamped to 8.
  const DetectCase kCases[] = {
    {"4.5 (Compatibility Profile) Mesa 22", "", false, 4, 5, true, true, false, 8},
    {"OpenGL ES 2.0 Mesa", "", true, 2, 0, true, true, false, 8},
    {"OpenGL ES-CM 1.1", "", true, 1, 1, false, true, false, 1},
    {"1.5.0", "GL_EXT_framebuffer_object", false, 1, 5, false, true, true, 1},
    {"2.1 Mesa", "GL_EXT_framebuffer_object_two", false, 2, 1, true, false, false, 8},
    {"4", "", false, 4, 0, true, true, false, 8},
    {"", "", false, 0, 0, false, false, false, 8},
  };
  for (const DetectCase& test : kCases) {
    GL::sVersion = test.mVersion;
    GL::sExtensions = test.mExtensions;
    GL::sTextureUnits = 32;
    GL::sFramebufferExtensionUsed = false;
    Device()->DetectGfxContext();
    RIRAGfxDevice* device = Device();
    EXPECT_EQ(device->IsOpenGLES(), test.mES) << test.mVersion;
    EXPECT_EQ(device->GetMajorVersion(), test.mMajor) << test.mVersion;
    EXPECT_EQ(device->GetMinorVersion(), test.mMinor) << test.mVersion;
    EXPECT_EQ(device->IsProgrammable(), test.mProgrammable) << test.mVersion;
    EXPECT_EQ(device->IsFramebufferSupported(), test.mFramebuffers) << test.mVersion;
    EXPECT_EQ(GL::sFramebufferExtensionUsed, test.mExtensionTaken) << test.mVersion;
    EXPECT_EQ(device->GetTextureUnitCount(), test.mUnits) << test.mVersion << ": 32 units are clamped to 8";
    EXPECT_EQ(device->GetMaxTextureSize(), 4096u);
  }
  EXPECT_EQ(Eval("RIRAGfxDevice.getMaxTextureUnits()"), "8");
  // Unpack alignment is set to 1, so rows of any length upload.
  EXPECT_EQ(mGL.Take("PixelStorei").back(), GL::Call("PixelStorei", GL_UNPACK_ALIGNMENT, 1))
      << "rows of any length upload";
}

// Each setter, called again with the value it has, neither draws what is
// pending nor reaches GL.
TEST_F(DeviceTest, RepeatedStateCallsIssueNoGLCall) {
  FakeResource* texture = new FakeResource();
  texture->Retain();
  const std::function<void()> kSetters[] = {
    [] { Device()->SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE); },
    [] { Device()->SetCullFunc(GL_BACK); },
    [] { Device()->SetDepthFunc(GL_LEQUAL); },
    [] { Device()->SetDepthMask(false); },
    [] { Device()->SetPenWidth(3.0f); },
    [texture] { Device()->SetTexture(texture, 0); },
    [] { Device()->SetScissorRect(USRect{10.0f, 20.0f, 30.0f, 40.0f}); },
    [] { RIRAQuadBrush::BindVertexFormat(*Device()); },
  };
  // The first pass sets every value, so the second pass repeats values that are already current.
  for (const auto& setter : kSetters) setter();
  PendTriangle();
  mGL.Clear();
  for (const auto& setter : kSetters) setter();
  EXPECT_TRUE(mGL.Take().empty());
  EXPECT_EQ(Device()->GetPrimCount(), 1u) << "the pending triangle waits";

  Device()->SetPenWidth(1.0f);
  // The new pen width first flushes the pending triangle as one draw of 3 vertices.
  EXPECT_EQ(mGL.Take("DrawArrays"), Calls{GL::Call("DrawArrays", GL_TRIANGLES, 0, 3)}) << "a change draws first";
  texture->Release();
}

TEST_F(DeviceTest, TheDisabledBlendPairTurnsBlendingOffAndKeepsTheFactors) {
  // The pair (ONE, ZERO) turns blending off.
  Device()->SetBlendMode(RIRABlendMode(GL_ONE, GL_ZERO));
  EXPECT_FALSE(Device()->IsBlendEnabled());
  Device()->SetBlendModeFactors(GL_DST_COLOR, GL_ZERO);
  PendTriangle();
  // Setting the disabling pair again flushes the pending triangle while blending is still on, and
  // keeps the factors set earlier.
  Device()->SetBlendMode(RIRABlendMode(GL_ONE, GL_ZERO));
  EXPECT_FALSE(Device()->IsBlendEnabled());
  EXPECT_EQ(Device()->GetBlendMode(), RIRABlendMode(GL_DST_COLOR, GL_ZERO));
  Calls calls = mGL.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), GL::Call("Enable", GL_BLEND)), calls.end())
      << "the pending triangle drew with blending";
  PendTriangle();
  Device()->FlushBuffer();
  // The next flush draws with blending disabled.
  EXPECT_EQ(mGL.Take("Disable"), Calls{GL::Call("Disable", GL_BLEND)});
}

TEST_F(DeviceTest, SettingUnitZeroForgetsTheOtherUnits) {
  FakeResource* textures[3];
  for (uint32_t unit = 0; unit < 3; ++unit) {
    textures[unit] = new FakeResource();
    textures[unit]->Retain();
    EXPECT_TRUE(Device()->SetTexture(textures[unit], unit));
  }
  EXPECT_EQ(Device()->GetActiveTextureUnits(), 3u);
  // Setting unit 0 clears units 1 and 2.
  Device()->SetTexture(textures[2], 0);
  EXPECT_EQ(Device()->GetActiveTextureUnits(), 1u);
  EXPECT_EQ(Device()->GetTexture(0), textures[2]);
  EXPECT_EQ(Device()->GetTexture(1), nullptr);
  EXPECT_EQ(Device()->GetTexture(2), nullptr);
  // A null texture on unit 0 leaves no active units, and an out-of-range unit reads back as null.
  EXPECT_TRUE(Device()->SetTexture(nullptr, 0));
  EXPECT_EQ(Device()->GetActiveTextureUnits(), 0u);
  EXPECT_EQ(Device()->GetTexture(0), nullptr);
  EXPECT_EQ(Device()->GetTexture(9), nullptr);
  for (FakeResource* texture : textures) texture->Release();
}

TEST_F(DeviceTest, FixedSizePrimitivesBatchUntilTheTypeChanges) {
  for (int i = 0; i < 3; ++i) PendTriangle();
  EXPECT_TRUE(mGL.Take("DrawArrays").empty());
  Device()->SetPrimType(GL_LINES);
  // Three pended triangles make one 9-vertex draw, issued only when the primitive type changes.
  EXPECT_EQ(mGL.Take("DrawArrays"), Calls{GL::Call("DrawArrays", GL_TRIANGLES, 0, 9)});
}

TEST_F(DeviceTest, AFullStreamDrawsAtTheLimit) {
  // Triangles in this format take 84 bytes each, so 390 of them use 32,760 of the 32,768 bytes.
  // The stream draws as soon as it is full, and the next triangle starts a new batch.
  for (int i = 0; i < 390; ++i) PendTriangle();
  EXPECT_EQ(mGL.Take("DrawArrays"), Calls{GL::Call("DrawArrays", GL_TRIANGLES, 0, 1170)});
  PendTriangle();
  EXPECT_EQ(Device()->GetPrimCount(), 1u);
  EXPECT_EQ(Device()->GetPrimLimit(), 390u) << "84-byte triangles in 32,768 bytes";
}

TEST_F(DeviceTest, StripsAndFansDrawAtTheirEnd) {
  Device()->SetVertexPreset(0);
  Device()->BeginPrim(GL_TRIANGLE_FAN);
  for (int i = 0; i < 10; ++i) {
    Device()->WriteVtx(static_cast<float>(i), 0.0f, 0.0f);
    Device()->WriteFinalColor();
  }
  Device()->EndPrim();
  // A fan is drawn at EndPrim as one draw covering all its vertices.
  EXPECT_EQ(mGL.Take("DrawArrays"), Calls{GL::Call("DrawArrays", GL_TRIANGLE_FAN, 0, 10)});
}

// A curve's strip leaves as one draw of position and pen colour per vertex,
// whatever was pending; one longer than the stream goes on in a second draw.
TEST_F(DeviceTest, CurvesDrawAsOneLineStrip) {
  auto* curve = new RIRAAnimCurve();
  curve->Retain();
  // The curve is linear from 0 at time 0 to 20 at time 2.
  curve->ReserveKeys(2);
  curve->SetKey(0, 0.0f, 3, 1.0f);
  curve->SetSample(0, 0.0f);
  curve->SetKey(1, 2.0f, 3, 1.0f);
  curve->SetSample(1, 20.0f);
  Device()->SetPenColorPacked(0xff0000ff);
  PendTriangle();

  // Four steps give 5 vertices at times 0, 0.5, 1, 1.5 and 2, each with value time × 10. The
  // pending triangle is drawn before the strip.
  curve->Draw(4, *Device());
  EXPECT_EQ(mGL.Take("DrawArrays"), (Calls{GL::Call("DrawArrays", GL_TRIANGLES, 0, 3),
                                            GL::Call("DrawArrays", GL_LINE_STRIP, 0, 5)}));
  EXPECT_EQ(Device()->GetVertexFormat(), &RIRAVertexFormatMgr::Get()->GetPreset(RIRAVertexFormatMgr::PRESET_XYZW_COLOR));
  for (uint32_t vertex = 0; vertex < 5; ++vertex) {
    const float time = 0.5f * static_cast<float>(vertex);
    // Each vertex is 5 floats: x, y, z, w and then the packed pen colour.
    EXPECT_EQ(StreamFloats(vertex * 5, 4), (std::vector<float>{time, time * 10.0f, 0.0f, 1.0f})) << vertex;
    uint32_t color;
    std::memcpy(&color, Device()->GetStreamBuffer() + (vertex * 5 + 4) * sizeof(float), sizeof(color));
    EXPECT_EQ(color, 0xff0000ffu) << vertex;
  }

  curve->Draw(2000, *Device());
  // 32,768 bytes hold 1,638 vertices of 20 bytes, and the second draw repeats the last one so the
  // strip stays joined: 2,001 − 1,638 + 1 = 364.
  EXPECT_EQ(mGL.Take("DrawArrays"), (Calls{GL::Call("DrawArrays", GL_LINE_STRIP, 0, 1638),
                                            GL::Call("DrawArrays", GL_LINE_STRIP, 0, 364)}))
      << "2,001 vertices of 20 bytes go on from the first batch's last vertex";
  // The stream is empty after the strip is drawn.
  EXPECT_EQ(Device()->GetCursor(), 0u);
  curve->Draw(1, *Device());
  EXPECT_EQ(mGL.Take("DrawArrays"), Calls{GL::Call("DrawArrays", GL_LINE_STRIP, 0, 2)});
  curve->Release();
}

TEST_F(DeviceTest, QuadsGoThroughTheCpuTransforms) {
  USMatrix4x4 world;
  world.Translate(5.0f, 0.0f, 0.0f);
  Device()->SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
  Device()->SetVertexMtxSpan(0, 3);
  // A world matrix with a non-empty span turns on CPU vertex transforms.
  EXPECT_TRUE(Device()->IsCpuVertexTransform());
  Device()->SetUVTransformMode(0, 1);
  EXPECT_FALSE(Device()->IsCpuUVTransform()) << "an identity UV matrix changes nothing";

  RIRAQuadBrush brush;
  brush.SetVerts(0.0f, 0.0f, 10.0f, 20.0f);
  brush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
  RIRAQuadBrush::BindVertexFormat(*Device());
  brush.Draw();
  // Corners 0, 3, 2, 0, 2, 1 of the quad, moved by the world transform.
  const float kX[6] = {5, 5, 15, 5, 15, 15};
  const float kY[6] = {20, 0, 0, 20, 0, 20};
  for (uint32_t vertex = 0; vertex < 6; ++vertex) {
    std::vector<float> values = StreamFloats(vertex * 7, 4);
    EXPECT_EQ(values, (std::vector<float>{kX[vertex], kY[vertex], 0.0f, 1.0f})) << vertex;
  }
  EXPECT_EQ(StreamFloats(4, 2), (std::vector<float>{0.0f, 1.0f})) << "corner 0 keeps its UV";

  // Translate is expected to set the translation rather than add to it: (1,1,1) moved by (0,1,0)
  // and then (0,0,2) gives (1,2,3).
  world.Translate(0.0f, 1.0f, 0.0f);
  Device()->SetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM, world);
  USMatrix4x4 view;
  view.Translate(0.0f, 0.0f, 2.0f);
  Device()->SetVertexTransform(RIRAGfxDevice::VTX_VIEW_TRANSFORM, view);
  Device()->WriteVtx(1.0f, 1.0f, 1.0f);
  // Float 42 is the start of vertex 6, right after the quad's six vertices.
  EXPECT_EQ(StreamFloats(42, 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f})) << "world, then view";
  Device()->SetVertexMtxSpan(0, 0);
  EXPECT_FALSE(Device()->IsCpuVertexTransform());
}

TEST_F(DeviceTest, UVTransformsApplyOnlyTowardsTheTexture) {
  USMatrix4x4 uv;
  uv.Translate(0.5f, 0.0f, 0.0f);
  Device()->SetUVMtx(uv);
  // The UV matrix has no effect until the UV transform mode is set.
  EXPECT_FALSE(Device()->IsCpuUVTransform());
  Device()->SetUVTransformMode(0, 1);
  EXPECT_TRUE(Device()->IsCpuUVTransform());
  RIRAQuadBrush brush;
  brush.SetVerts(0.0f, 0.0f, 1.0f, 1.0f);
  brush.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
  RIRAQuadBrush::BindVertexFormat(*Device());
  brush.Draw();
  // Only the UV moves: corner 0's (0,1) becomes (0.5,1).
  EXPECT_EQ(StreamFloats(4, 2), (std::vector<float>{0.5f, 1.0f}));
}

TEST_F(DeviceTest, StreamWritesStopBeforeTheBufferEnd) {
  Device()->ReserveBuffer(8);
  Device()->Write<float>(1.0f);
  // With 8 bytes reserved, the first float fits but the second would reach the end of the buffer
  // and trips the mCursor assertion.
  EXPECT_DEATH(Device()->Write<float>(2.0f), "mCursor");
}

TEST_F(DeviceTest, ResizeListenerHearsChangesOnly) {
  Run("sizes = {} RIRAGfxDevice.setListener(RIRAGfxDevice.EVENT_RESIZE, function(w, h) "
      "sizes[#sizes + 1] = w .. 'x' .. h end)");
  Device()->SetBufferSize(800, 600);
  // Setting the same size again does not notify the listener.
  Device()->SetBufferSize(800, 600);
  Device()->SetBufferSize(800, 601);
  EXPECT_EQ(Eval("table.concat(sizes, ' ')"), "800x600 800x601");
  EXPECT_EQ(Eval("select(2, RIRAGfxDevice.getViewSize())"), "601");
}

TEST_F(DeviceTest, ClearColorFromLua) {
  struct Case {
    const char* mCode;
    Calls mCalls;
  };
  // Colour components are cut to 8 bits: 0.5 × 255 = 127.5 gives 127 and 0.25 × 255 = 63.75 gives
  // 63. With no arguments the colour clear stops and only the depth bit is left, and with neither
  // there is no Clear call.
  const Case kCases[] = {
    {"RIRAGfxDevice.setClearColor(0, 0, 0)",
     {GL::Call("ClearColor", 0.0f, 0.0f, 0.0f, 1.0f), GL::Call("Clear", GL_COLOR_BUFFER_BIT)}},
    {"RIRAGfxDevice.setClearColor(1, 0.5, 0, 0.25)",
     {GL::Call("ClearColor", 1.0f, 127.0f / 255.0f, 0.0f, 63.0f / 255.0f), GL::Call("Clear", GL_COLOR_BUFFER_BIT)}},
    {"RIRAGfxDevice.setClearColor() RIRAGfxDevice.setClearDepth(true)", {GL::Call("Clear", GL_DEPTH_BUFFER_BIT)}},
    {"RIRAGfxDevice.setClearDepth()", {}},
  };
  for (const Case& test : kCases) {
    Run(test.mCode);
    Device()->ClearSurface();
    EXPECT_EQ(mGL.Take(), test.mCalls) << test.mCode;
  }
}

TEST_F(DeviceTest, FinalColorIsAmbientTimesTintTimesPen) {
  Run("RIRAGfxDevice.setTintColor(0.5, 0.5, 0.5)");
  Run("RIRAGfxDevice.setPenColor(1, 0, 1)");
  EXPECT_EQ(Device()->GetFinalColor32(), 0xffff00ffu) << "tint is off until a layer turns it on";
  Device()->SetTintEnabled(true);
  Device()->SetAmbientColorRGBA(1.0f, 1.0f, 0.5f, 1.0f);
  // Pen (1,0,1) times tint 0.5 times ambient (1,1,0.5) gives (0.5, 0, 0.25), which packs as 127, 0
  // and 63, with alpha 255.
  EXPECT_EQ(Device()->GetFinalColor32(), USColor::PackRGBA(127, 0, 63, 255));
  Run("RIRAGfxDevice.setTintColor()");
  // The tint is unchanged: R stays 0.5.
  EXPECT_EQ(Device()->GetColorOverride().mR, 0.5f) << "no argument changes nothing";
}

TEST_F(DeviceTest, DebugDrawModesWrapEachDraw) {
  struct Case {
    uint32_t mMode;
    bool mBlend;
    Calls mAround;
  };
  const Case kCases[] = {
    {RIRAGfxDevice::DBG_WIREFRAME, false,
     {GL::Call("PolygonMode", GL_FRONT_AND_BACK, GL_LINE), GL::Call("DrawArrays", GL_TRIANGLES, 0, 3),
      GL::Call("PolygonMode", GL_FRONT_AND_BACK, GL_FILL)}},
    {RIRAGfxDevice::DBG_NO_TRANSPARENCY, true,
     {GL::Call("Disable", GL_BLEND), GL::Call("DrawArrays", GL_TRIANGLES, 0, 3)}},
    {RIRAGfxDevice::DBG_SHOW_OVERDRAW, false,
     {GL::Call("BlendFunc", GL_SRC_COLOR, GL_ONE), GL::Call("Enable", GL_BLEND),
      GL::Call("DrawArrays", GL_TRIANGLES, 0, 3)}},
    {RIRAGfxDevice::DBG_DISABLED, false, {GL::Call("DrawArrays", GL_TRIANGLES, 0, 3)}},
  };
  for (const Case& test : kCases) {
    // A blend mode is set first only for the no-transparency case, so its Disable of blending
    // shows up in the log.
    if (test.mBlend) Device()->SetBlendModeFactors(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    PendTriangle();
    RIRARenderState::ApplyState();
    Device()->SetDebugDrawMode(test.mMode);
    mGL.Clear();
    Device()->FlushBuffer();
    Calls calls;
    for (const std::string& call : mGL.Take()) {
      // rfind with position 0 returns 0 only when the call starts with that prefix. A call is kept
      // only if it starts with none of the texture or buffer prefixes.
      if (call.rfind("BindTexture", 0) && call.rfind("Tex", 0) && call.rfind("GenTextures", 0) &&
          call.rfind("ActiveTexture", 0) && call.rfind("BindBuffer", 0)) {
        calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, test.mAround) << "mode " << test.mMode;
    Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_DISABLED);
    // The mode and blending are reset so that each case starts from the same state.
    Device()->DisableBlend();
  }
  // After DisableBlend the blend factors set earlier remain.
  EXPECT_TRUE(Device()->GetBlendMode() == RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
}

TEST_F(DeviceTest, OverdrawTextureReplacesTheDevicesTextureInGL) {
  FakeResource* texture = new FakeResource();
  texture->Retain();
  Device()->SetTexture(texture, 0);
  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_SHOW_OVERDRAW);
  PendTriangle();
  Device()->FlushBuffer();
  Device()->SetDebugDrawMode(RIRAGfxDevice::DBG_DISABLED);
  texture->TakeSteps();
  // The overdraw draw bound a texture of its own in GL, so setting the original texture again
  // binds it again instead of being skipped.
  EXPECT_TRUE(Device()->SetTexture(texture, 0));
  EXPECT_EQ(texture->TakeSteps(), Calls{"OnBind"}) << "the texture is bound again after the overdraw draw";
  texture->Release();
}

TEST_F(DeviceTest, ErrorsAreCountedAndNamed) {
  GL::sErrors = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY};
  EXPECT_EQ(Device()->LogErrors(), 2u);
  // Logging reads every pending error, so a second call finds none.
  EXPECT_EQ(Device()->LogErrors(), 0u);
  EXPECT_STREQ(RIRAGfxDevice::GetErrorString(GL_INVALID_OPERATION), "GL_INVALID_OPERATION");
  // A code with no name gives an empty string.
  EXPECT_STREQ(RIRAGfxDevice::GetErrorString(0x0506), "");
}

TEST_F(DeviceTest, DeferredDeletionsRunOnceAndGrowTheQueue) {
  for (uint32_t name = 1; name <= 40; ++name) Device()->PushDeleter(RIRAGfxDevice::DELETE_TEXTURE, name);
  Device()->PushDeleter(RIRAGfxDevice::DELETE_SHADER, 41);
  Device()->PushDeleter(RIRAGfxDevice::DELETE_PROGRAM, 42);
  // Pushed deletions issue no GL call until they are processed.
  EXPECT_TRUE(mGL.Take().empty());
  Device()->ProcessDeleters();
  EXPECT_EQ(mGL.Take("DeleteTextures").size(), 40u);
  Device()->PushDeleter(RIRAGfxDevice::DELETE_SHADER, 41);
  Device()->ProcessDeleters();
  // Processing again issues only the shader pushed since, so earlier deletions run once.
  EXPECT_EQ(mGL.Take("DeleteShader"), Calls{GL::Call("DeleteShader", 41u)});
}

TEST_F(DeviceTest, ViewportsTurnWindowRectsIntoGLRects) {
  Device()->SetBufferOrigin(10, 5);
  Device()->SetViewport(USRect{100.0f, 300.0f, 400.0f, 80.0f});
  // The GL x is 100 plus the origin's 10, and the GL y starts from the smaller y of 80 plus the
  // origin's 5.
  EXPECT_EQ(mGL.Take(), Calls{GL::Call("Viewport", 110, 85, 200, 320)}) << "y grows upwards in GL";
  USMatrix4x4 toWindow = Device()->GetNormToWndMtx();
  float corner[4] = {-1.0f, 1.0f, 0.0f, 1.0f};
  toWindow.Transform(corner);
  EXPECT_FLOAT_EQ(corner[0], 100.0f);
  EXPECT_FLOAT_EQ(corner[1], 400.0f) << "the unsorted view rect is kept";
  // The window-to-normal matrix brings the corner back to (-1,1).
  Device()->GetWndToNormMtx().Transform(corner);
  EXPECT_FLOAT_EQ(corner[0], -1.0f);
  EXPECT_FLOAT_EQ(corner[1], 1.0f);
}

TEST_F(DeviceTest, ScreenSpaceMapsPixelsToClipSpace) {
  Device()->ResetToScreenSpace();
  USMatrix4x4 projection = Device()->GetVertexTransform(RIRAGfxDevice::VTX_PROJ_TRANSFORM);
  float topLeft[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float bottomRight[4] = {640.0f, 480.0f, 0.0f, 1.0f};
  projection.Transform(topLeft);
  projection.Transform(bottomRight);
  // In screen space pixel (0,0) maps to the top-left of clip space and (640,480) to the
  // bottom-right, so y is flipped.
  EXPECT_FLOAT_EQ(topLeft[0], -1.0f);
  EXPECT_FLOAT_EQ(topLeft[1], 1.0f);
  EXPECT_FLOAT_EQ(bottomRight[0], 1.0f);
  EXPECT_FLOAT_EQ(bottomRight[1], -1.0f);
  EXPECT_EQ(mGL.Take("Viewport"), Calls{GL::Call("Viewport", 0, 0, 640, 480)});
}

TEST_F(DeviceTest, FrameBufferReadsComeTopRowFirst) {
  Device()->SetBufferSize(2, 3);
  USLeanArray<uint8_t> pixels;
  Device()->ReadFrameBuffer(pixels);
  // A 2 × 3 buffer at 4 bytes per pixel gives 24 bytes. Rows of 8 bytes come out in reverse of
  // GL's order.
  ASSERT_EQ(pixels.Size(), 24u);
  EXPECT_EQ(pixels[0], 2) << "GL's last row";
  EXPECT_EQ(pixels[8], 1);
  EXPECT_EQ(pixels[23], 0) << "GL's first row";
}

}  // namespace
