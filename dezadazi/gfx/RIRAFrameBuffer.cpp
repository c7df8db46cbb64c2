/*
 * Creates and drives a GL render target whose drawing lands in a colour texture. Init caps the
 * requested size to the device's largest texture, stores the size and formats and calls Load, and
 * OnCreate builds the frame buffer, its render buffers and the texture, keeping them only when GL
 * reports the frame buffer complete. Each frame, PrepareRender asks RendersThisFrame whether
 * enough time has passed, then binds the frame buffer and clears it by mClearFlags and
 * mClearColor. OnDestroy queues the GL names on the device for deletion, OnInvalidate only forgets
 * them, and the Lua functions set the fields these steps read.
 */
#include "RIRAFrameBuffer.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRARenderMgr.h"
#include "RIRARenderState.h"
#include "USDeviceTime.h"
#include "zl_util.h"

#include <algorithm>

RIRAFrameBuffer::RIRAFrameBuffer() {
  RTTI_BEGIN(RIRAFrameBuffer)
    RTTI_EXTEND(RIRATextureBase)
  RTTI_END
}

RIRAFrameBuffer::~RIRAFrameBuffer() {
  // The device is asked to forget this frame buffer before Clear, and only when one is registered,
  // so destruction still goes ahead without a device.
  if (RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>()) device->ForgetFrameBuffer(this);
  Clear();
}

namespace {

// Beyond the largest texture the driver would refuse the colour texture after
// allocating the render buffers; software drivers allocate them in full.
void CapToMaxTextureSize(uint32_t& width, uint32_t& height) {
  // A maximum of 0 counts as no limit. Each side is capped on its own, so with a maximum of 4096 a
  // request for 5000 x 3000 becomes 4096 x 3000.
  const uint32_t max = RIRAGfxDevice::Get()->GetMaxTextureSize();
  if (max == 0 || (width <= max && height <= max)) return;
  zl_fprintf(zl_stderr, "RIRAFrameBuffer: %u x %u is larger than this device's largest texture (%u); made %u x %u\n",
             width, height, max, std::min(width, max), std::min(height, max));
  width = std::min(width, max);
  height = std::min(height, max);
}

}  // namespace

void RIRAFrameBuffer::Init(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat,
                           uint32_t stencilFormat) {
  // Clear runs first, so a repeated Init starts from a cleared object, and a device without frame
  // buffers leaves it cleared after the logged message.
  Clear();
  if (!RIRAGfxDevice::Get()->IsFramebufferSupported()) {
    RIRALogMessageById(nullptr, RIRATexture_NoFramebuffer);
    return;
  }
  CapToMaxTextureSize(width, height);
  SetSize(width, height);
  mColorFormat = colorFormat;
  mDepthFormat = depthFormat;
  mStencilFormat = stencilFormat;
  Load();
}

// Storage is sized from GetWidth and GetHeight, so SetSize must already have run. The new buffer
// is left bound as the current render buffer.
uint32_t RIRAFrameBuffer::MakeRenderbuffer(uint32_t format) {
  uint32_t name = 0;
  RIRAGL().GenRenderbuffers(1, &name);
  RIRARenderState::BindRenderbuffer(GL_RENDERBUFFER, name);
  RIRAGL().RenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(GetWidth()),
                               static_cast<GLsizei>(GetHeight()));
  return name;
}

// Depth and stencil together take one combined buffer: drivers seldom
// complete a frame buffer with separate ones.
void RIRAFrameBuffer::OnCreate() {
  // Nothing is built for a zero width or height, or when all three formats are 0, so
  // mGLFrameBuffer stays 0 and IsValid reports false.
  if (GetWidth() == 0 || GetHeight() == 0 || !(mColorFormat || mDepthFormat || mStencilFormat)) return;
  const RIRAGLCalls& gl = RIRAGL();
  gl.GenFramebuffers(1, &mGLFrameBuffer);
  if (!mGLFrameBuffer) return;
  if (mColorFormat) mColorBuffer = MakeRenderbuffer(mColorFormat);
  // When both depth and stencil are requested, their own formats are ignored: one
  // GL_DEPTH24_STENCIL8 buffer is kept in mDepthBuffer and attached to the combined attachment,
  // and mStencilBuffer stays 0.
  const bool combined = mDepthFormat && mStencilFormat;
  if (combined) {
    mDepthBuffer = MakeRenderbuffer(GL_DEPTH24_STENCIL8);
  } else {
    if (mDepthFormat) mDepthBuffer = MakeRenderbuffer(mDepthFormat);
    if (mStencilFormat) mStencilBuffer = MakeRenderbuffer(mStencilFormat);
  }
  RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, mGLFrameBuffer);
  if (mColorBuffer) gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColorBuffer);
  if (mDepthBuffer) {
    const GLenum attachment = combined ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, mDepthBuffer);
  }
  if (mStencilBuffer) {
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mStencilBuffer);
  }
  // An incomplete frame buffer is cleared instead of being kept half-built. In both cases the
  // default frame buffer is bound again afterwards.
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    AttachColorTexture();
  } else {
    Clear();
  }
  RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The texture's memory is not counted with the textures.
void RIRAFrameBuffer::AttachColorTexture() {
  // This runs while OnCreate still has the frame buffer bound, so the texture, given storage at
  // the frame buffer's size with no initial pixels, becomes its colour attachment 0. If GenTexture
  // yields 0, no texture is attached.
  const uint32_t texture = GenTexture();
  if (!texture) return;
  RIRAGL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(GetWidth()), static_cast<GLsizei>(GetHeight()),
                      0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  RIRAGL().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  MarkParametersDirty();
}

void RIRAFrameBuffer::OnDestroy() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Names go to the device's deleter queue instead of being deleted here. Each field is zeroed, so
  // a second OnDestroy queues nothing again.
  if (mGLFrameBuffer) device->PushDeleter(RIRAGfxDevice::DELETE_FRAMEBUFFER, mGLFrameBuffer);
  for (uint32_t* buffer : {&mColorBuffer, &mDepthBuffer, &mStencilBuffer}) {
    if (*buffer) device->PushDeleter(RIRAGfxDevice::DELETE_RENDERBUFFER, *buffer);
    *buffer = 0;
  }
  mGLFrameBuffer = 0;
  RIRATextureBase::OnDestroy();
}

void RIRAFrameBuffer::OnInvalidate() {
  // Unlike OnDestroy, the names are only zeroed, with nothing queued for deletion.
  mGLFrameBuffer = 0;
  mColorBuffer = 0;
  mDepthBuffer = 0;
  mStencilBuffer = 0;
  RIRATextureBase::OnInvalidate();
}

bool RIRAFrameBuffer::RendersThisFrame() {
  RIRARenderMgr* renderMgr = RIRARenderMgr::Get();
  // The decision is made once per frame counter, and later calls in the same frame return the
  // cached result. Elapsed time is in milliseconds since the last render. With a frequency of 100
  // and a render 60 ms ago it is false, at 100 ms or more it is true, and a frequency of 0 renders
  // every frame.
  if (renderMgr->GetFrameCounter() != mLastFrame) {
    mLastFrame = renderMgr->GetFrameCounter();
    const uint64_t elapsed =
        USDeviceTime::TicksToMicrosecondsUnsigned(renderMgr->GetFrameTimeStamp() - mLastRenderTime) / 1000;
    mRenderThisFrame = mRenderFrequency == 0 || elapsed >= mRenderFrequency;
  }
  return mRenderThisFrame;
}

bool RIRAFrameBuffer::PrepareRender() {
  // The time stamp set here is what the next frame's RendersThisFrame measures from.
  if (!Affirm() || !mEnabled || !RendersThisFrame()) return false;
  mLastRenderTime = RIRARenderMgr::Get()->GetFrameTimeStamp();
  RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, mGLFrameBuffer);
  if (mClearFlags) {
    if (mClearFlags & GL_COLOR_BUFFER_BIT) {
      // mClearColor holds red in the lowest byte up to alpha in the top byte, so 0x80FF0000 clears
      // to red 0, green 0, blue 1 and alpha about 0.5.
      RIRARenderState::ClearColor(static_cast<float>(mClearColor & 0xff) / 255.0f,
                                  static_cast<float>((mClearColor >> 8) & 0xff) / 255.0f,
                                  static_cast<float>((mClearColor >> 16) & 0xff) / 255.0f,
                                  static_cast<float>(mClearColor >> 24) / 255.0f);
    }
    RIRAGL().Clear(mClearFlags);
  }
  return true;
}

void RIRAFrameBuffer::RegisterLuaClass(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaClass(state);
}

void RIRAFrameBuffer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"enable", _enable},
    {"init", _init},
    {"setClearColor", _setClearColor},
    {"setClearDepth", _setClearDepth},
    {"setRenderFrequencyMs", _setRenderFrequencyMs},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// Checks the first argument against the signature and returns the object, or null, after which
// each binding returns no values.
RIRAFrameBuffer* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAFrameBuffer>(1, true);
}

// Maps a 0 to 1 component to a byte by truncation, so 0.5 gives 127, and a missing argument gives
// 0.
uint8_t ColorByte(RIRALuaState& state, int index) {
  return static_cast<uint8_t>(state.GetValue<float>(index, 0.0f) * 255.0f);
}

}  // namespace

int RIRAFrameBuffer::_enable(lua_State* L) {
  RIRALuaState state(L);
  // With no second argument the frame buffer is enabled.
  if (RIRAFrameBuffer* self = Self(state, "U")) self->mEnabled = state.GetValue<bool>(2, true);
  return 0;
}

int RIRAFrameBuffer::_init(lua_State* L) {
  RIRALuaState state(L);
  RIRAFrameBuffer* self = Self(state, "UNN");
  if (!self) return 0;
  // Defaults are colour GL_RGBA8 and no depth or stencil. A width or height of 0 leaves OnCreate
  // building nothing.
  self->Init(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0), state.GetValue<uint32_t>(4, GL_RGBA8),
             state.GetValue<uint32_t>(5, 0), state.GetValue<uint32_t>(6, 0));
  return 0;
}

int RIRAFrameBuffer::_setClearColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAFrameBuffer* self = Self(state, "U");
  if (!self) return 0;
  // With only the object given, colour clearing is switched off and the colour becomes 0. Missing
  // components read as 0, so setClearColor(1, 0, 0) packs 0x000000FF with alpha 0.
  self->mClearFlags &= ~static_cast<uint32_t>(GL_COLOR_BUFFER_BIT);
  self->mClearColor = 0;
  if (lua_gettop(L) > 1) {
    self->mClearColor = static_cast<uint32_t>(ColorByte(state, 2)) | static_cast<uint32_t>(ColorByte(state, 3)) << 8 |
                        static_cast<uint32_t>(ColorByte(state, 4)) << 16 |
                        static_cast<uint32_t>(ColorByte(state, 5)) << 24;
    self->mClearFlags |= GL_COLOR_BUFFER_BIT;
  }
  return 0;
}

int RIRAFrameBuffer::_setClearDepth(lua_State* L) {
  RIRALuaState state(L);
  RIRAFrameBuffer* self = Self(state, "U");
  if (!self) return 0;
  // Only a true second argument turns depth clearing on; a missing one turns it off.
  if (state.GetValue<bool>(2, false)) {
    self->mClearFlags |= GL_DEPTH_BUFFER_BIT;
  } else {
    self->mClearFlags &= ~static_cast<uint32_t>(GL_DEPTH_BUFFER_BIT);
  }
  return 0;
}

int RIRAFrameBuffer::_setRenderFrequencyMs(lua_State* L) {
  RIRALuaState state(L);
  // The value is in milliseconds, and 0 or a missing argument renders every frame.
  if (RIRAFrameBuffer* self = Self(state, "U")) self->mRenderFrequency = state.GetValue<uint32_t>(2, 0);
  return 0;
}
