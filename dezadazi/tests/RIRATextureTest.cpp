// Texture parameters, uploads, image textures, multi-textures and frame
// buffers against recorded GL calls.
#include "GfxTest.h"
#include "RIRAFrameBuffer.h"
#include "RIRAImageTexture.h"
#include "RIRAMultiTexture.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRATexture.h"
#include "USColor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

// TearDown restores the three static debug switches, because they are process-wide and would
// otherwise carry over into later tests.
class TextureTest : public GfxTest {
 protected:
  void TearDown() override {
    RIRATextureBase::SetDebugFiltering(true);
    RIRATextureBase::SetDebugMipmapping(true);
    RIRATextureBase::SetDebugBaseMipLevel(0);
    GfxTest::TearDown();
  }

  template <typename T>
  static T* Global(const char* name) {
    // Pushes the global and pops it again after converting it, so the Lua stack stays balanced.
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // The texture parameters a bind sends, as "name=value".
  std::vector<std::string> BindParameters(RIRATextureBase& texture) {
    // Clearing the recorder first means only this bind's calls are taken. Clearing the device's
    // textures afterwards makes the next call bind again.
    mGL.Clear();
    EXPECT_TRUE(texture.LoadGfxState());
    Device()->ClearTextures();
    return mGL.Take("TexParameteri");
  }

  // A recorded call without its last argument, a pointer.
  static std::string WithoutPointer(const std::string& call) { return call.substr(0, call.rfind(',')); }

  static std::string Parameter(GLenum name, GLint value) { return GL::Call("TexParameteri", GL_TEXTURE_2D, name, value); }
};

TEST_F(TextureTest, ParametersReachGLOnceAndFollowTheDebugSwitches) {
  Run("texture = RIRAImageTexture.new() texture:init(4, 4)"
      "texture:setFilter(RIRAImageTexture.GL_LINEAR_MIPMAP_LINEAR, RIRAImageTexture.GL_LINEAR)");
  RIRATextureBase& texture = *Global<RIRAImageTexture>("texture");
  const Calls all = {Parameter(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE), Parameter(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                     Parameter(GL_TEXTURE_MIN_FILTER, GL_LINEAR), Parameter(GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                     Parameter(GL_TEXTURE_MAX_LEVEL, 0), Parameter(GL_TEXTURE_BASE_LEVEL, 0)};
  // With a single level, the max level is 0 and the mipmapped min filter is sent as plain linear.
  EXPECT_EQ(BindParameters(texture), all) << "one level: the mipmapped filter becomes linear";
  // A second bind with nothing changed sends no parameters.
  EXPECT_TRUE(BindParameters(texture).empty());

  RIRATextureBase::SetDebugFiltering(false);
  const Calls nearest = {Parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST), Parameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST)};
  EXPECT_EQ(BindParameters(texture), nearest);
  Calls restoredThenNearest = all;
  restoredThenNearest.insert(restoredThenNearest.end(), nearest.begin(), nearest.end());
  // The bind after an override resends the full set and then the override again.
  EXPECT_EQ(BindParameters(texture), restoredThenNearest) << "an override keeps the texture dirty";
  RIRATextureBase::SetDebugFiltering(true);
  EXPECT_EQ(BindParameters(texture), all);
  // Once the switch is back on, the full set goes out once and the next bind sends nothing.
  EXPECT_TRUE(BindParameters(texture).empty());

  RIRATextureBase::SetDebugBaseMipLevel(-3);
  // A negative base level is clamped to 0.
  EXPECT_EQ(RIRATextureBase::GetDebugBaseMipLevel(), 0);
  EXPECT_EQ(Eval("texture:getSize()"), "4");
}

// Formats GL takes, and those it cannot: no name is left without storage.
TEST_F(TextureTest, ImagesUploadInTheirColourFormat) {
  const struct {
    uint32_t mColorFormat;
    GLenum mFormat;
    GLenum mType;
  } cases[] = {
    {USColor::A_8, GL_ALPHA, GL_UNSIGNED_BYTE},
    {USColor::RGB_888, GL_RGB, GL_UNSIGNED_BYTE},
    {USColor::RGB_565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {USColor::RGBA_4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {USColor::RGBA_8888, GL_RGBA, GL_UNSIGNED_BYTE},
    {USColor::RGBA_5551, 0, 0},
  };
  for (const auto& c : cases) {
    Run("texture = RIRAImageTexture.new() texture:init(3, 5, " + std::to_string(c.mColorFormat) + ")");
    RIRAImageTexture* texture = Global<RIRAImageTexture>("texture");
    mGL.Clear();
    EXPECT_EQ(texture->Affirm(), c.mFormat != 0) << c.mColorFormat;
    Calls uploads = mGL.Take("TexImage2D");
    if (c.mFormat) {
      ASSERT_EQ(uploads.size(), 1u);
      EXPECT_EQ(WithoutPointer(uploads[0]),
                WithoutPointer(GL::Call("TexImage2D", GL_TEXTURE_2D, 0, c.mFormat, 3, 5, 0, c.mFormat, c.mType, 0)))
          << c.mColorFormat;
      // The counted texture memory equals the bitmap's size.
      EXPECT_EQ(texture->GetTextureSize(), texture->GetBitmapSize());
    } else {
      EXPECT_TRUE(uploads.empty());
      EXPECT_EQ(texture->GetGLTexture(), 0u);
    }
  }
  Run("never = RIRATexture.new()");
  mGL.Clear();
  Run("never:release()");
  // Releasing a texture that was never made records no GL call at all.
  EXPECT_TRUE(mGL.Take().empty()) << "a texture never made touches no GL";
}

// The GL texture stays across invalidations: only the region goes up again.
TEST_F(TextureTest, ImageTexturesUploadWhatChanged) {
  Run("texture = RIRAImageTexture.new() texture:init(64, 64)");
  RIRAImageTexture& texture = *Global<RIRAImageTexture>("texture");
  // A new image texture starts with everything pending.
  EXPECT_EQ(texture.GetInvalidStatus(), RIRAImageTexture::INVALID_ALL);
  ASSERT_TRUE(texture.LoadGfxState());
  EXPECT_EQ(mGL.Take("TexImage2D").size(), 1u);
  const uint32_t memory = Device()->GetTextureMemory();

  Run("texture:invalidate(0, 0, 8, 8) texture:invalidate(16, 16, 4, 4)");
  const RIRAImage::Rect& region = texture.GetInvalidRegion();
  // The two calls leave a single pending region, uploaded below as one 16x16 sub-image at 0,0.
  EXPECT_EQ((std::vector<int>{region.mXMin, region.mXMax, region.mYMin, region.mYMax}),
            (std::vector<int>{0, 16, 0, 16}));
  ASSERT_TRUE(texture.Bind());
  Calls updates = mGL.Take("TexSubImage2D");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(WithoutPointer(updates[0]),
            WithoutPointer(GL::Call("TexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, 0)));

  Run("texture:invalidate() texture:invalidate(1, 1, 2, 2)");
  // A smaller invalidate after a full one keeps the status at INVALID_ALL.
  EXPECT_EQ(texture.GetInvalidStatus(), RIRAImageTexture::INVALID_ALL) << "the whole image is pending already";
  for (int i = 0; i < 200; ++i) {
    Run("texture:invalidate()");
    ASSERT_TRUE(texture.Bind());
  }
  // Each full invalidate becomes exactly one sub-image upload, with no new names and no change in
  // counted memory.
  EXPECT_EQ(mGL.Take("TexSubImage2D").size(), 200u);
  EXPECT_TRUE(mGL.Take("GenTextures").empty());
  EXPECT_EQ(Device()->GetTextureMemory(), memory);
  Device()->ClearTextures();
}

TEST_F(TextureTest, MultiTexturesHoldTheirEntriesAndBindThemInOrder) {
  Run("a = RIRAImageTexture.new() a:init(2, 2) b = RIRAImageTexture.new() b:init(2, 2)"
      "multi = RIRAMultiTexture.new() multi:reserve(2) multi:setTexture(3, a)");
  RIRAMultiTexture& multi = *Global<RIRAMultiTexture>("multi");
  RIRAImageTexture* a = Global<RIRAImageTexture>("a");
  EXPECT_EQ(multi.GetTexture(0), nullptr);
  const uint32_t count = a->GetRefCount();
  Run("multi:setTexture(1, a) multi:setTexture(1, a)");
  // Setting the same texture twice in one slot retains it only once.
  EXPECT_EQ(a->GetRefCount(), count + 1) << "retained once";
  Run("multi:reserve(2)");
  // A reserve, even to the same size, releases the entries held before it.
  EXPECT_EQ(a->GetRefCount(), count) << "a reserve lets the old entries go";

  Run("multi:setTexture(1, a) multi:setTexture(2, b)");
  mGL.Clear();
  EXPECT_TRUE(multi.LoadGfxState());
  // The entries bind to units 0 and 1 in order.
  EXPECT_EQ(Device()->GetActiveTextureUnits(), 2u);
  EXPECT_EQ(Device()->GetTexture(0), a);
  EXPECT_EQ(Device()->GetTexture(1), Global<RIRAImageTexture>("b"));
  Run("multi:setTexture(2, nil)");
  EXPECT_TRUE(multi.LoadGfxState());
  // The units count only up to the first empty entry.
  EXPECT_EQ(Device()->GetActiveTextureUnits(), 1u) << "entries up to the first empty one";
  Device()->ClearTextures();
}

TEST_F(TextureTest, FrameBuffersMakeTheirObjectsAtTheFirstBind) {
  Run("fb = RIRAFrameBuffer.new() fb:init(256, 256)");
  RIRAFrameBuffer& frameBuffer = *Global<RIRAFrameBuffer>("fb");
  // init creates no GL objects. The first Affirm creates them.
  EXPECT_TRUE(mGL.Take("GenFramebuffers").empty());
  ASSERT_TRUE(frameBuffer.Affirm());
  const Calls calls = mGL.Take();
  auto has = [&calls](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  EXPECT_TRUE(has(GL::Call("RenderbufferStorage", GL_RENDERBUFFER, GL_RGBA8, 256, 256)));
  EXPECT_TRUE(has(GL::Call("FramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           frameBuffer.GetGLTexture(), 0)));
  EXPECT_EQ(Eval("fb:getSize()"), "256");
  // The frame buffer's colour texture is not added to the texture memory count.
  EXPECT_EQ(Device()->GetTextureMemory(), 0u) << "not counted with the textures";

  Run("fb:init(0, 256)");
  mGL.Clear();
  // A zero width makes Affirm fail before any frame buffer name is generated.
  EXPECT_FALSE(frameBuffer.Affirm());
  EXPECT_TRUE(mGL.Take("GenFramebuffers").empty());

  Run("fb:init(8, 8, RIRAFrameBuffer.GL_RGBA8, RIRAFrameBuffer.GL_DEPTH_COMPONENT16, RIRAFrameBuffer.GL_STENCIL_INDEX8)");
  ASSERT_TRUE(frameBuffer.Affirm());
  EXPECT_EQ(mGL.Take("FramebufferRenderbuffer"),
            (Calls{GL::Call("FramebufferRenderbuffer", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 4),
                   GL::Call("FramebufferRenderbuffer", GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            5)}))
      << "depth and stencil share one buffer";

  Run("fb2 = RIRAFrameBuffer.new() fb2:setClearDepth(true)");
  EXPECT_EQ(Global<RIRAFrameBuffer>("fb2")->GetClearFlags(), 0x4100u);
  Run("fb:setClearColor(1, 0, 0, 1)");
  mGL.Clear();
  ASSERT_TRUE(frameBuffer.PrepareRender());
  // With a clear colour set, PrepareRender clears only the colour buffer.
  EXPECT_EQ(mGL.Take("Clear"), Calls{GL::Call("Clear", GL_COLOR_BUFFER_BIT)});
  Run("fb:setClearColor() fb:enable(false)");
  EXPECT_EQ(frameBuffer.GetClearFlags(), 0u);
  // With no clear flags and the buffer disabled, PrepareRender declines to render.
  EXPECT_FALSE(frameBuffer.PrepareRender());
}

// Frames about 16 ms apart: a frame buffer with a 100 ms interval renders in
// a few of them, one without in all.
TEST_F(TextureTest, TheRenderFrequencyThrottlesFrames) {
  Run("every = RIRAFrameBuffer.new() every:init(4, 4)"
      "throttled = RIRAFrameBuffer.new() throttled:init(4, 4) throttled:setRenderFrequencyMs(100)");
  RIRAFrameBuffer& every = *Global<RIRAFrameBuffer>("every");
  RIRAFrameBuffer& throttled = *Global<RIRAFrameBuffer>("throttled");
  // 30 frames of about 16 ms span roughly 480 ms, so a 100 ms interval allows a handful of
  // renders. The upper bound, kFrames / 3, is 10.
  constexpr int kFrames = 30;
  int everyCount = 0;
  int throttledCount = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    RIRARenderMgr::Get()->Render();
    everyCount += every.PrepareRender();
    throttledCount += throttled.PrepareRender();
    // Repeated calls within one frame must agree, so the decision is made once per frame.
    EXPECT_EQ(throttled.PrepareRender(), throttled.PrepareRender()) << "one decision a frame";
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  EXPECT_EQ(everyCount, kFrames);
  EXPECT_GE(throttledCount, 2);
  EXPECT_LE(throttledCount, kFrames / 3);
}

// A texture loaded on the workers comes back from its file after the
// context is lost, as the device renews every resource.
TEST_F(TextureTest, AnAsynchronousTextureLoadsAgainAfterAContextReset) {
  const std::string path = ::testing::TempDir() + "async_texture.png";
  Run("image = RIRAImage.new() image:init(2, 4) image:writePNG('" + path +
      "') texture = RIRATexture.new() texture:loadAsync('" + path + "') texture:loadAsync('" + path + "')");
  RIRATexture& texture = *Global<RIRATexture>("texture");
  // Only the I/O thread is published here, and that is enough for this PNG load to finish.
  for (int i = 0; i < 5000 && Eval("texture:isLoaded()") != "true"; ++i) {
    RIRASim::Get()->GetIOThread().Publish();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(Eval("texture:loadSucceeded()"), "true");
  EXPECT_EQ(texture.GetAsyncState(), RIRATexture::ASYNC_LOADED);
  ASSERT_TRUE(texture.Affirm());
  EXPECT_EQ(Eval("texture:getSize()"), "2");

  // After the device drops its resources, Affirm has to read the file again, which records one
  // fresh TexImage2D.
  Device()->ResetResources();
  mGL.Clear();
  EXPECT_TRUE(texture.Affirm());
  EXPECT_EQ(mGL.Take("TexImage2D").size(), 1u);
  std::remove(path.c_str());
}

// A saved texture comes back from its file; one made from an image has no
// file to come back from.
TEST_F(TextureTest, ASavedTextureLoadsItsFileAgain) {
  const std::string path = ::testing::TempDir() + "saved_texture.png";
  Run("image = RIRAImage.new() image:init(4, 2) image:writePNG('" + path + "')");
  // fromImage was loaded from an image, not a path, so there is no file to restore it from and its
  // size comes back as 0 0.
  Run(R"(
    local serializer = RIRASerializer.new()
    local fromFile, fromImage = RIRATexture.new(), RIRATexture.new()
    fromFile:load(')" + path + R"(')
    fromImage:load(image)
    serializer:serialize({ fromFile, fromImage })
    saved = serializer:exportToString()
    restored = loadstring(saved)()
  )");
  EXPECT_EQ(Eval("table.concat({ restored[1]:getSize() }, ' ')"), "4 2");
  EXPECT_EQ(Eval("table.concat({ restored[2]:getSize() }, ' ')"), "0 0");
  std::remove(path.c_str());
}

// A texture a setter makes from an image or a file name lives as long as its holders.
TEST_F(TextureTest, TexturesMadeForASetterGoWithTheirHolder) {
  const std::string path = ::testing::TempDir() + "held_texture.png";
  // Collecting before taking the count keeps earlier garbage out of the baseline.
  Run("image = RIRAImage.new() image:init(4, 2) image:writePNG('" + path + "') collectgarbage('collect')");
  uint32_t before = RIRALuaRuntime::Get()->GetObjectCount();
  Run("local prop = RIRAProp.new() prop:setTexture('" + path +
      "') prop:setTexture(image) prop = nil collectgarbage('collect') collectgarbage('collect')");
  EXPECT_EQ(RIRALuaRuntime::Get()->GetObjectCount(), before);
  std::remove(path.c_str());
}

}  // namespace
