#ifndef RIRAFRAMEBUFFER_H
#define RIRAFRAMEBUFFER_H

#include "RIRALuaClass.h"
#include "RIRATextureBase.h"

#include <cstdint>

// A render target: a GL frame buffer with optional render buffers and a
// colour texture that receives what is drawn, so that it draws afterwards as
// a texture. It decides once a frame whether it renders at all and clears
// itself when it becomes the target.
class RIRAFrameBuffer : public virtual RIRATextureBase {
  RIRA_LUA_FACTORY(RIRAFrameBuffer)

 public:
  RIRAFrameBuffer();
  ~RIRAFrameBuffer() override;

  void Init(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat, uint32_t stencilFormat);
  // Binds the frame buffer and clears it; false when it does not render now.
  bool PrepareRender();
  bool IsEnabled() const { return mEnabled; }
  void SetEnabled(bool enabled) { mEnabled = enabled; }
  uint32_t GetClearFlags() const { return mClearFlags; }
  uint32_t GetGLFrameBuffer() const { return mGLFrameBuffer; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return true; }
  void OnCreate() override;
  void OnDestroy() override;
  void OnInvalidate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override { return mGLFrameBuffer != 0; }

 private:
  uint32_t MakeRenderbuffer(uint32_t format);
  void AttachColorTexture();
  bool RendersThisFrame();

  static int _enable(lua_State* L);
  static int _init(lua_State* L);
  static int _setClearColor(lua_State* L);
  static int _setClearDepth(lua_State* L);
  static int _setRenderFrequencyMs(lua_State* L);

  uint32_t mClearFlags = GL_COLOR_BUFFER_BIT;
  uint32_t mClearColor = 0;
  uint32_t mGLFrameBuffer = 0;
  uint32_t mColorBuffer = 0;
  uint32_t mDepthBuffer = 0;
  uint32_t mStencilBuffer = 0;
  uint32_t mColorFormat = 0;
  uint32_t mDepthFormat = 0;
  uint32_t mStencilFormat = 0;
  uint32_t mRenderFrequency = 0;
  uint32_t mLastFrame = 0;
  uint64_t mLastRenderTime = 0;
  bool mRenderThisFrame = true;
  bool mEnabled = true;
};

#endif
