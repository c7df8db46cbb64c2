/*
 * Keeps a copy of the GL state the engine sets (blend, cull, depth, pen width, shader, texture
 * units, frame buffer, scissor), and most setters touch GL only when the wanted value differs from
 * that copy. Before such a change they call FlushBuffer, so that vertices already in the CPU
 * stream draw with the state they were written under. Vertex transforms, pen, ambient and tint
 * colours are combined here and passed to the current shader. It also maps view rectangles to GL
 * window coordinates and draws through an offscreen buffer when the render size differs from the
 * screen size. Finally it walks the resource list to destroy, reload or soft-release GPU objects,
 * and queues GL deletions for ProcessDeleters to issue in one pass.
 */
#include "RIRAGfxDevice.h"

#include "RIRAColor.h"
#include "RIRADraw.h"
#include "RIRAFrameBuffer.h"
#include "RIRAGfxResource.h"
#include "RIRAImage.h"
#include "RIRALogMessages.h"
#include "RIRAMultiTexture.h"
#include "RIRARenderState.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "USAffine3D.h"
#include "USColor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A copy passed through Bless, so the caller's rectangle stays as given; SetScissorRect compares
// the result and ViewRectToDeviceRect converts it.
USRect SortedRect(const USRect& rect) {
  USRect sorted = rect;
  sorted.Bless();
  return sorted;
}

// Exact float equality on all four edges; SetScissorRect uses it to skip a redundant flush and
// scissor call.
bool SameRect(const USRect& a, const USRect& b) {
  return a.mXMin == b.mXMin && a.mXMax == b.mXMax && a.mYMin == b.mYMin && a.mYMax == b.mYMax;
}

}  // namespace

// Reserves the default stream and sets every matrix to identity; the view volume starts from the
// identity, matching identity view and projection.
RIRAGfxDevice::RIRAGfxDevice() {
  RTTI_BEGIN(RIRAGfxDevice)
    RTTI_EXTEND(RIRAGlobalEventSource)
  RTTI_END
  ReserveBuffer(DEFAULT_STREAM_SIZE);
  mCpuVertexMtx.Ident();
  for (USMatrix4x4& cache : mSpanCaches) cache.Ident();
  for (USMatrix4x4& transform : mVertexTransforms) transform.Ident();
  mUVMtx.Ident();
  mInverseView.Ident();
  mBillboardMtx.Ident();
  USMatrix4x4 ident;
  ident.Ident();
  mViewVolume.Init(ident);
}

// The resources outlive the device at context shutdown: their links are
// detached here, so that no link ever points into a freed list. The vertex
// formats, made after the device, are gone already: what is pending is
// dropped unread, so that no flush reaches through the format's remains.
RIRAGfxDevice::~RIRAGfxDevice() {
  // Cleared first, so the flush inside ForgetFrameBuffer below finds an empty stream and no
  // format.
  DropStream();
  mErrorTexture.Set(*this, nullptr);
  mClearColorSource.Set(*this, nullptr);
  mTintSource.Set(*this, nullptr);
  DropOffscreenBuffer();
  ForgetFrameBuffer(mFrameBuffer);
  // GL deletions are issued only while a context exists; without one the queued names are dropped
  // with the array.
  if (mHasContext) ProcessDeleters();
  zl_free(mBuffer);
  mBuffer = nullptr;
  mBufferSize = 0;
  mCursor = 0;
  mResources.Clear();
}

// Cursor, primitive counters, format and data pointer are reset together, so pending vertices are
// discarded without being drawn.
void RIRAGfxDevice::DropStream() {
  mCursor = 0;
  mPrimEnd = 0;
  mPrimCount = 0;
  mVertexFormat = nullptr;
  mVertexData = nullptr;
}

void RIRAGfxDevice::SetBlendMode(const RIRABlendMode& blendMode) {
  // A disabled mode goes to DisableBlend. mBlendMode keeps the last enabled mode, so re-enabling
  // that same mode still passes the check below because mBlendEnabled is false.
  if (blendMode.IsDisabled()) {
    DisableBlend();
    return;
  }
  if (mBlendEnabled && mBlendMode == blendMode) return;
  // Pending primitives draw with the old blend before the new one reaches GL. GL_BLEND is enabled
  // only on the off-to-on change.
  FlushBuffer();
  if (!mBlendEnabled) {
    RIRARenderState::Enable(GL_BLEND);
    mBlendEnabled = true;
  }
  mBlendMode = blendMode;
  RIRARenderState::BlendFunc(blendMode.mSourceFactor, blendMode.mDestFactor);
}

void RIRAGfxDevice::SetBlendModeFactors(uint32_t sourceFactor, uint32_t destFactor) {
  SetBlendMode(RIRABlendMode(sourceFactor, destFactor));
}

void RIRAGfxDevice::DisableBlend() {
  if (!mBlendEnabled) return;
  FlushBuffer();
  RIRARenderState::Disable(GL_BLEND);
  mBlendEnabled = false;
}

void RIRAGfxDevice::SetCullFunc(uint32_t cullFunc) {
  if (mCullFunc == cullFunc) return;
  FlushBuffer();
  mCullFunc = cullFunc;
  // Zero stands for culling off; any other value is enabled and passed to CullFace. Repeating the
  // cached value costs neither a flush nor a GL call.
  if (cullFunc == 0) {
    RIRARenderState::Disable(GL_CULL_FACE);
  } else {
    RIRARenderState::Enable(GL_CULL_FACE);
    RIRARenderState::CullFace(cullFunc);
  }
}

void RIRAGfxDevice::DisableCulling() {
  SetCullFunc(0);
}

void RIRAGfxDevice::SetDepthFunc(uint32_t depthFunc) {
  if (mDepthFunc == depthFunc) return;
  FlushBuffer();
  mDepthFunc = depthFunc;
  // As with culling, zero turns the depth test off and any other value becomes the depth function.
  if (depthFunc == 0) {
    RIRARenderState::Disable(GL_DEPTH_TEST);
  } else {
    RIRARenderState::Enable(GL_DEPTH_TEST);
    RIRARenderState::DepthFunc(depthFunc);
  }
}

void RIRAGfxDevice::DisableDepthTest() {
  SetDepthFunc(0);
}

void RIRAGfxDevice::SetDepthMask(bool depthMask) {
  if (mDepthMask == depthMask) return;
  FlushBuffer();
  mDepthMask = depthMask;
  RIRARenderState::DepthMask(depthMask);
}

void RIRAGfxDevice::SetPenWidth(float penWidth) {
  if (mPenWidth == penWidth) return;
  FlushBuffer();
  mPenWidth = penWidth;
  RIRARenderState::LineWidth(penWidth);
}

bool RIRAGfxDevice::SetGfxState(RIRAGfxState* state) {
  // A null state returns false and changes nothing; otherwise the state loads itself.
  return state ? state->LoadGfxState() : false;
}

// No shader also means no program: the stream then draws through the fixed
// pipeline instead of the last shader's program. A shader that fails to bind
// draws nothing, rather than drawing with whatever program came before.
void RIRAGfxDevice::SetShader(RIRAShader* shader, bool bind) {
  // Contexts without programmable shading ignore shader changes entirely, and mShaderReady keeps
  // its value.
  if (!mIsProgrammable) return;
  // The same shader returns early unless it reports NeedsRebind; null twice is a no-op.
  if (shader == mShader && (!shader || !shader->NeedsRebind())) return;
  FlushBuffer();
  mShader = shader;
  // Ready when there is no shader, or bind is false, or both Bind and HasLinkedProgram succeed.
  // For example, a shader that binds but has no linked program leaves CanDraw false with program 0
  // in use.
  mShaderReady = !shader || !bind || (shader->Bind() && shader->HasLinkedProgram());
  if (!shader || !mShaderReady) RIRARenderState::UseProgram(0);
}

void RIRAGfxDevice::SetShaderPreset(uint32_t presetID) {
  RIRAShaderMgr::Get()->BindShader(presetID);
}

void RIRAGfxDevice::ForgetShader(RIRAShader* shader) {
  // Only the current shader is forgotten; the device falls back to no program and ready.
  if (mShader != shader) return;
  FlushBuffer();
  mShader = nullptr;
  mShaderReady = true;
  RIRARenderState::UseProgram(0);
}

void RIRAGfxDevice::PassTransformsToShader() {
  if (mShader) {
    // World, view and projection go to the shader separately, unmultiplied.
    mShader->UpdatePipelineTransforms(mVertexTransforms[VTX_WORLD_TRANSFORM], mVertexTransforms[VTX_VIEW_TRANSFORM],
                                      mVertexTransforms[VTX_PROJ_TRANSFORM]);
  }
}

void RIRAGfxDevice::UpdateShaderGlobals(bool passTransforms) {
  if (!mShader) return;
  // The final colour and UV matrix are pushed on each call; transforms only when asked.
  mShader->SetPenColor(mFinalColor, true);
  mShader->SetUVTransform(mUVMtx);
  if (passTransforms) PassTransformsToShader();
}

// GL lets go of it too: a draw without a texture must not sample it.
void RIRAGfxDevice::ForgetTexture(uint32_t unit) {
  RIRARenderState::SetActiveTexture(GL_TEXTURE0 + unit);
  RIRARenderState::BindTexture(GL_TEXTURE_2D, 0);
  // Callers flush before this: it writes the GL binding and the unit table directly.
  mTextureUnits[unit] = nullptr;
}

bool RIRAGfxDevice::SetTexture(RIRAGfxResource* texture, uint32_t unit) {
  // A null texture clears every active unit, not just this one. An out-of-range unit returns false
  // without flushing.
  if (!texture) return ClearTextures();
  if (unit >= mTextureUnits.Size()) return false;
  // Binding unit 0 while several units are active drops units 1 and up. For example, with three
  // active units, SetTexture(t, 0) forgets units 1 and 2 and leaves one active.
  if (unit == 0 && mActiveTextureUnits > 1) {
    FlushBuffer();
    for (uint32_t i = 1; i < mActiveTextureUnits; ++i) ForgetTexture(i);
    mActiveTextureUnits = 1;
  }
  // Binding unit 2 with one active raises the count to three; unit 1 keeps whatever the table
  // holds for it.
  if (unit + 1 > mActiveTextureUnits) mActiveTextureUnits = unit + 1;
  // An already bound texture returns true without a flush or GL call.
  if (mTextureUnits[unit] == texture) return true;
  FlushBuffer();
  RIRARenderState::SetActiveTexture(GL_TEXTURE0 + unit);
  // Recorded before Bind, so a later call with the same texture returns at the check above
  // whatever this Bind returned.
  mTextureUnits[unit] = texture;
  if (texture->Bind()) return true;
  // The unit must not go on sampling the texture bound before.
  RIRARenderState::BindTexture(GL_TEXTURE_2D, 0);
  return false;
}

bool RIRAGfxDevice::ClearTextures() {
  // No active units means nothing to unbind and no flush.
  if (mActiveTextureUnits == 0) return true;
  FlushBuffer();
  for (uint32_t i = 0; i < mActiveTextureUnits; ++i) ForgetTexture(i);
  mActiveTextureUnits = 0;
  return true;
}

bool RIRAGfxDevice::SetTextureOrNone(RIRAGfxState* texture) {
  return texture ? SetGfxState(texture) : ClearTextures();
}

void RIRAGfxDevice::RebindTexture(RIRAGfxResource* texture) {
  // Only table entries are cleared, with no GL call or flush; the next SetTexture for that unit
  // sees a mismatch and binds again.
  for (uint32_t unit = 0; unit < mTextureUnits.Size(); ++unit) {
    if (mTextureUnits[unit] == texture) mTextureUnits[unit] = nullptr;
  }
}

bool RIRAGfxDevice::SetMultiTexture(RIRAMultiTexture* multiTexture) {
  if (!multiTexture) return ClearTextures();
  // The count is capped at the unit table size. For example, five leading textures with seven
  // active units forget units 5 and 6, then compare units 0 to 4.
  const uint32_t count = std::min(multiTexture->GetLeadingCount(), mTextureUnits.Size());
  if (mActiveTextureUnits > count) {
    FlushBuffer();
    for (uint32_t unit = count; unit < mActiveTextureUnits; ++unit) ForgetTexture(unit);
  }
  bool bound = true;
  for (uint32_t unit = 0; unit < count; ++unit) {
    RIRATextureBase* texture = multiTexture->GetTexture(unit);
    if (mTextureUnits[unit] == texture) continue;
    FlushBuffer();
    RIRARenderState::SetActiveTexture(GL_TEXTURE0 + unit);
    mTextureUnits[unit] = texture;
    // Bind comes before the && so every unit is bound even after an earlier failure; the result is
    // false if any bind failed.
    bound = texture->Bind() && bound;
  }
  mActiveTextureUnits = count;
  return bound;
}

// No frame buffer of its own: the offscreen buffer, when the device has one.
void RIRAGfxDevice::SetFrameBuffer(RIRAFrameBuffer* frameBuffer) {
  FlushBuffer();
  // A null or disabled request falls back to the offscreen buffer, and a disabled offscreen buffer
  // falls back to the window (null).
  if (!frameBuffer || !frameBuffer->IsEnabled()) frameBuffer = mOffscreenBuffer.Get();
  if (frameBuffer && !frameBuffer->IsEnabled()) frameBuffer = nullptr;
  if (frameBuffer == mFrameBuffer) return;
  // A frame buffer becomes the target only when PrepareRender succeeds.
  if (frameBuffer && frameBuffer->PrepareRender()) {
    mFrameBuffer = frameBuffer;
    return;
  }
  // If PrepareRender fails while the window is the target, nothing changes. If another frame
  // buffer was the target, it falls through to the window.
  if (frameBuffer && !mFrameBuffer) return;
  mFrameBuffer = nullptr;
  if (mFramebufferSupported) RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RIRAGfxDevice::ForgetFrameBuffer(RIRAFrameBuffer* frameBuffer) {
  // Only the current target is forgotten. Without a context the default buffer is not rebound, as
  // in the destructor.
  if (!frameBuffer || frameBuffer != mFrameBuffer) return;
  FlushBuffer();
  mFrameBuffer = nullptr;
  if (mHasContext && mFramebufferSupported) RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RIRAGfxDevice::SetErrorTexture(RIRATextureBase* texture) {
  mErrorTexture.Set(*this, texture);
}

// The buffer origin places the picture inside the window (or the offscreen
// buffer standing in for it). A layer's own frame buffer holds its picture
// from its corner, and window rows count down from its own top.
void RIRAGfxDevice::DeviceRectToGL(const USRect& deviceRect, int32_t& x, int32_t& y, int32_t& w,
                                   int32_t& h) const {
  int32_t originX = mBufferOriginX;
  int32_t originY = mBufferOriginY;
  if (mFrameBuffer && mFrameBuffer != mOffscreenBuffer.Get()) {
    originX = 0;
    // A layer's buffer puts device rows at its top. For example, a buffer 1024 high and an
    // unrotated device 768 high give originY 256; a rotated device uses its width instead.
    originY = static_cast<int32_t>(mFrameBuffer->GetHeight()) - static_cast<int32_t>(mRotated ? mWidth : mHeight);
  }
  x = originX + static_cast<int32_t>(deviceRect.mXMin);
  y = originY + static_cast<int32_t>(deviceRect.mYMin);
  // Width and height round to the nearest pixel after fabs, so 99.6 becomes 100; x and y are
  // truncated toward zero.
  w = static_cast<int32_t>(std::fabs(deviceRect.mXMax - deviceRect.mXMin) + 0.5f);
  h = static_cast<int32_t>(std::fabs(deviceRect.mYMax - deviceRect.mYMin) + 0.5f);
}

void RIRAGfxDevice::SetViewport(const USRect& viewRect) {
  // Always reaches GL, with no comparison and no flush; the view rect is kept for the window and
  // normalised matrices.
  int32_t x, y, w, h;
  DeviceRectToGL(ViewRectToDeviceRect(viewRect), x, y, w, h);
  RIRARenderState::Viewport(x, y, w, h);
  mViewRect = viewRect;
}

void RIRAGfxDevice::SetViewportToBuffer() {
  SetViewport(GetDeviceRect());
}

void RIRAGfxDevice::SetScissorRect(const USRect& rect) {
  // Compared after sorting, so a reversed rectangle equal to the current scissor costs nothing.
  USRect sorted = SortedRect(rect);
  if (SameRect(sorted, mScissorRect)) return;
  FlushBuffer();
  int32_t x, y, w, h;
  DeviceRectToGL(ViewRectToDeviceRect(sorted), x, y, w, h);
  RIRARenderState::Scissor(x, y, w, h);
  mScissorRect = sorted;
  // The test is enabled on each change, also after ClearScissorRect turned it off.
  RIRARenderState::Enable(GL_SCISSOR_TEST);
}

void RIRAGfxDevice::ClearScissorRect() {
  // The cache now holds the device rectangle, so a later SetScissorRect to the whole device
  // returns early and the test stays off, which covers the same area.
  SetScissorRect(GetDeviceRect());
  RIRARenderState::Disable(GL_SCISSOR_TEST);
}

// No flush: vertices already written keep the transform they were written with.
void RIRAGfxDevice::SetVertexTransform(uint32_t id, const USMatrix4x4& transform) {
  ZL_ASSERT(id < TOTAL_VTX_TRANSFORMS);
  if (!mVertexTransforms[id].IsSame(transform)) {
    mVertexTransforms[id] = transform;
    // Only ids below mCpuSpanEnd feed the CPU vertex matrix: span caches from mCpuSpanFirst to id
    // + 1 are marked stale and the matrix is rebuilt.
    if (id < mCpuSpanEnd) {
      MarkSpanCachesStale(mCpuSpanFirst, id + 1);
      UpdateCpuVertexMtx();
    }
  }
  // The inverse view is marked stale even when the matrix was unchanged.
  if (id == VTX_VIEW_TRANSFORM) mInverseViewValid = false;
  // The shader receives the transforms on every call, changed or not.
  PassTransformsToShader();
}

void RIRAGfxDevice::SetVertexTransformAffine(uint32_t id, const USAffine3D& transform) {
  USMatrix4x4 widened;
  // Widened to 4x4 so that one path handles both kinds.
  widened.InitAffine(transform);
  SetVertexTransform(id, widened);
}

void RIRAGfxDevice::ResetVertexTransform(uint32_t id) {
  USMatrix4x4 ident;
  ident.Ident();
  SetVertexTransform(id, ident);
}

void RIRAGfxDevice::SetPenColor(const USColorVec& color) {
  // Each colour setter recomputes the final colour without flushing; vertices already written keep
  // their packed colour.
  mPenColor = color;
  UpdateFinalColor();
}

void RIRAGfxDevice::SetPenColorRGBA(float r, float g, float b, float a) {
  SetPenColor(USColorVec(r, g, b, a));
}

void RIRAGfxDevice::SetPenColorPacked(uint32_t color) {
  SetPenColor(USColorVec(color));
}

void RIRAGfxDevice::SetAmbientColor(const USColorVec& color) {
  mAmbientColor = color;
  UpdateFinalColor();
}

void RIRAGfxDevice::SetAmbientColor(uint32_t color) {
  SetAmbientColor(USColorVec(color));
}

void RIRAGfxDevice::SetAmbientColorRGBA(float r, float g, float b, float a) {
  SetAmbientColor(USColorVec(r, g, b, a));
}

void RIRAGfxDevice::SetTintColorSource(RIRAColor* source) {
  // Setting the same source again is skipped.
  if (source != mTintSource.Get()) mTintSource.Set(*this, source);
}

USColorVec RIRAGfxDevice::GetColorOverride() const {
  // Tint off yields white, so the modulation below leaves the colour as it is; a tint source takes
  // precedence over the fixed tint colour.
  if (!mTintEnabled) return USColorVec(1.0f, 1.0f, 1.0f, 1.0f);
  if (const RIRAColor* source = mTintSource.Get()) return source->GetFinalColor();
  return mTintColor;
}

void RIRAGfxDevice::UpdateFinalColor() {
  // The final colour is ambient modulated by the override and then by the pen. Its packed form is
  // what WriteFinalColor writes into the stream.
  mFinalColor = mAmbientColor;
  mFinalColor.Modulate(GetColorOverride());
  mFinalColor.Modulate(mPenColor);
  mFinalColor32 = mFinalColor.PackRGBA();
  if (mShader) mShader->SetPenColor(mFinalColor, true);
}

USRect RIRAGfxDevice::GetDeviceRect() const {
  return USRect{0.0f, static_cast<float>(mWidth), 0.0f, static_cast<float>(mHeight)};
}

void RIRAGfxDevice::GetCurrentTargetSize(uint32_t& width, uint32_t& height) const {
  // The frame buffer's size while one is the target, otherwise the device's.
  width = mFrameBuffer ? mFrameBuffer->GetWidth() : mWidth;
  height = mFrameBuffer ? mFrameBuffer->GetHeight() : mHeight;
}

// Window y grows downwards, GL y upwards.
USRect RIRAGfxDevice::ViewRectToDeviceRect(const USRect& viewRect) const {
  USRect rect = SortedRect(viewRect);
  USRect device;
  // Rotated, view y becomes device x, and view x is flipped across the width into device y.
  // Unrotated with height 480, view y 0..100 becomes device y 380..480, or 760..960 at device
  // scale 2.
  if (mRotated) {
    float width = static_cast<float>(mWidth);
    device = {rect.mYMin, rect.mYMax, width - rect.mXMax, width - rect.mXMin};
  } else {
    float height = static_cast<float>(mHeight);
    device = {rect.mXMin, rect.mXMax, height - rect.mYMax, height - rect.mYMin};
  }
  device.mXMin *= mDeviceScale;
  device.mXMax *= mDeviceScale;
  device.mYMin *= mDeviceScale;
  device.mYMax *= mDeviceScale;
  return device;
}

USMatrix4x4 RIRAGfxDevice::GetNormToWndMtx() const {
  // Half extents of the view rect, with y negated, combined with a move to its centre. For a view
  // of 0..800 by 0..600 that is scale (400, -300) and centre (400, 300).
  float hw = std::fabs(mViewRect.mXMax - mViewRect.mXMin) * 0.5f;
  float hh = std::fabs(mViewRect.mYMax - mViewRect.mYMin) * 0.5f;
  USMatrix4x4 scale, move;
  scale.Ident();
  scale.m[0] = hw;
  scale.m[5] = -hh;
  move.Translate(mViewRect.mXMin + hw, mViewRect.mYMin + hh, 0.0f);
  scale.Append(move);
  return scale;
}

USMatrix4x4 RIRAGfxDevice::GetWndToNormMtx() const {
  // The reverse of GetNormToWndMtx for the same view rect.
  float hw = std::fabs(mViewRect.mXMax - mViewRect.mXMin) * 0.5f;
  float hh = std::fabs(mViewRect.mYMax - mViewRect.mYMin) * 0.5f;
  USMatrix4x4 move, scale;
  move.Translate(-hw - mViewRect.mXMin, -hh - mViewRect.mYMin, 0.0f);
  scale.Ident();
  scale.m[0] = 1.0f / hw;
  scale.m[5] = -1.0f / hh;
  move.Append(scale);
  return move;
}

USMatrix4x4 RIRAGfxDevice::GetViewTimesProj() const {
  // The view transform followed by the projection; world is left out.
  USMatrix4x4 product = mVertexTransforms[VTX_VIEW_TRANSFORM];
  product.Append(mVertexTransforms[VTX_PROJ_TRANSFORM]);
  return product;
}

USMatrix4x4 RIRAGfxDevice::GetViewProjMtx() const {
  USMatrix4x4 product = GetViewTimesProj();
  // Then on to window pixels of the current view rect.
  product.Append(GetNormToWndMtx());
  return product;
}

USMatrix4x4 RIRAGfxDevice::GetWndToWorldMtx() const {
  USMatrix4x4 inverse;
  // Window pixels go back to normalised coordinates, then through the inverse of view times
  // projection to world space.
  inverse.Inverse(GetViewTimesProj());
  USMatrix4x4 product = GetWndToNormMtx();
  product.Append(inverse);
  return product;
}

void RIRAGfxDevice::UpdateViewVolume() {
  USMatrix4x4 inverse;
  // Refreshed only when this is called; SetVertexTransform does not update the view volume.
  inverse.Inverse(GetViewTimesProj());
  mViewVolume.Init(inverse);
}

const USMatrix4x4& RIRAGfxDevice::GetInverseViewMtx() {
  // Computed lazily and invalidated by SetVertexTransform on the view id, ClearSurface and
  // ResetToScreenSpace.
  if (!mInverseViewValid) {
    mInverseView.Inverse(mVertexTransforms[VTX_VIEW_TRANSFORM]);
    mInverseViewValid = true;
  }
  return mInverseView;
}

const USMatrix4x4& RIRAGfxDevice::GetVertexTransform(uint32_t id) const {
  ZL_ASSERT(id < TOTAL_VTX_TRANSFORMS);
  return mVertexTransforms[id];
}

void RIRAGfxDevice::GetVertexMtxSpan(uint32_t& first, uint32_t& end) const {
  first = mCpuSpanFirst;
  end = mCpuSpanEnd;
}

void RIRAGfxDevice::GetUVTransformMode(uint32_t& input, uint32_t& output) const {
  input = mUVInputSpace;
  output = mUVOutputSpace;
}

RIRAGfxResource* RIRAGfxDevice::GetTexture(uint32_t unit) const {
  return unit < mTextureUnits.Size() ? mTextureUnits[unit] : nullptr;
}

void RIRAGfxDevice::ClearSurface() {
  // SetFrameBuffer(nullptr) falls back to the offscreen buffer, so the clear lands there when one
  // exists.
  if (mFrameBuffer || mOffscreenBuffer.Get()) SetFrameBuffer(nullptr);
  if (mClearFlags & GL_COLOR_BUFFER_BIT) {
    RIRAColor* source = mClearColorSource.Get();
    // A colour source, when set, is followed each clear in place of the packed colour.
    USColorVec color = source ? source->GetFinalColor() : USColorVec(mClearColor);
    RIRARenderState::ClearColor(color.mR, color.mG, color.mB, color.mA);
  }
  // Zero flags skip the GL clear; the clear colour is still set when colour is among the flags.
  if (mClearFlags) RIRAGL().Clear(mClearFlags);
  mInverseViewValid = false;
}

void RIRAGfxDevice::ClearColorBuffer(uint32_t color) {
  USColorVec clear(color);
  // Alpha is forced to 1 whatever the packed alpha; the target is not changed.
  RIRARenderState::ClearColor(clear.mR, clear.mG, clear.mB, 1.0f);
  RIRAGL().Clear(GL_COLOR_BUFFER_BIT);
}

// Pixel coordinates with the origin at the top left and y down. The matrices
// are written directly: nothing is flushed.
void RIRAGfxDevice::ResetToScreenSpace() {
  float width = static_cast<float>(mWidth);
  float height = static_cast<float>(mHeight);
  SetViewport(USRect{0.0f, width, 0.0f, height});
  USMatrix4x4 projection, offset;
  projection.Ident();
  // Maps x 0..width to -1..1 and y 0..height to 1..-1. A zero size gives a zero scale rather than
  // a division by zero.
  projection.m[0] = width > 0.0f ? 2.0f / width : 0.0f;
  projection.m[5] = height > 0.0f ? -2.0f / height : 0.0f;
  projection.m[10] = -1.0f;
  offset.Translate(-1.0f, 1.0f, 0.0f);
  projection.Append(offset);
  mVertexTransforms[VTX_WORLD_TRANSFORM].Ident();
  mVertexTransforms[VTX_VIEW_TRANSFORM].Ident();
  mVertexTransforms[VTX_PROJ_TRANSFORM] = projection;
  mInverseViewValid = false;
  mUVMtx.Ident();
  mCpuUVTransform = false;
  mCpuVertexMtx.Ident();
  mCpuVertexTransform = false;
  mBillboardMtx.Ident();
  // An empty CPU span means no transform is applied to vertices on the CPU; tint is switched on.
  mCpuSpanFirst = mCpuSpanEnd = 0;
  mTintEnabled = true;
}

// The start of each layer's draw: pending primitives are dropped, not drawn.
void RIRAGfxDevice::ResetGfxState() {
  mCursor = 0;
  mPrimCount = 0;
  mPrimEnd = 0;
  // Only unit 0's table entry is cleared; GL's binding and mActiveTextureUnits are not changed.
  if (mTextureUnits.Size()) mTextureUnits[0] = nullptr;
  RIRARenderState::Disable(GL_BLEND);
  mBlendEnabled = false;
  RIRARenderState::Disable(GL_CULL_FACE);
  mCullFunc = 0;
  RIRARenderState::Disable(GL_DEPTH_TEST);
  mDepthFunc = 0;
  mDepthMask = true;
  RIRARenderState::DepthMask(true);
  UnbindVertexFormat();
  mPenWidth = 1.0f;
  RIRARenderState::LineWidth(1.0f);
  mShader = nullptr;
  mShaderReady = true;
  RIRARenderState::UseProgram(0);
  // The scissor cache becomes the device rectangle without writing the GL scissor box, and the
  // test is turned off.
  mScissorRect = GetDeviceRect();
  RIRARenderState::Disable(GL_SCISSOR_TEST);
}

void RIRAGfxDevice::SetBufferSize(uint32_t width, uint32_t height) {
  // Unchanged sizes raise no event. Without a Lua listener the new size is still stored.
  if (mWidth == width && mHeight == height) return;
  mWidth = width;
  mHeight = height;
  RIRAScopedLuaState state = RIRALuaRuntime::Get()->State();
  if (!PushListener(EVENT_RESIZE, state)) return;
  state.Push(width);
  state.Push(height);
  // The listener receives two arguments, width then height, and returns nothing.
  state.DebugCall(2, 0);
}

void RIRAGfxDevice::SetBufferOrigin(int32_t x, int32_t y) {
  mBufferOriginX = x;
  mBufferOriginY = y;
}

void RIRAGfxDevice::SetScreenSize(uint32_t width, uint32_t height) {
  mScreenWidth = width;
  mScreenHeight = height;
  // A new screen size drops the offscreen buffer; SetRenderSize is what makes a new one.
  DropOffscreenBuffer();
}

// A screen whose size differs from the render size shows the frame through
// an offscreen buffer of the render size.
void RIRAGfxDevice::SetRenderSize(uint32_t width, uint32_t height) {
  mRenderWidth = width;
  mRenderHeight = height;
  DropOffscreenBuffer();
  // No buffer while the screen size is unknown or equals the render size. For example, screen
  // 1920x1080 with render 960x540 gets a 960x540 RGBA8 buffer with linear filtering.
  if (mScreenWidth == 0 || mScreenHeight == 0 || (width == mScreenWidth && height == mScreenHeight)) return;
  RIRAFrameBuffer* buffer = new RIRAFrameBuffer();
  // Set before Init, so the shared pointer holds the buffer from the start.
  mOffscreenBuffer.Set(*this, buffer);
  buffer->Init(width, height, GL_RGBA8, 0, 0);
  buffer->SetFilter(GL_LINEAR, GL_LINEAR);
}

void RIRAGfxDevice::DropOffscreenBuffer() {
  RIRAFrameBuffer* buffer = mOffscreenBuffer.Get();
  if (!buffer) return;
  // It stops being the target before release, so mFrameBuffer never points at a freed buffer.
  ForgetFrameBuffer(buffer);
  mOffscreenBuffer.Set(*this, nullptr);
}

void RIRAGfxDevice::ShowOffscreenBuffer() {
  RIRAFrameBuffer* buffer = mOffscreenBuffer.Get();
  if (!buffer || !buffer->IsEnabled()) return;
  FlushBuffer();
  // Cleared directly: SetFrameBuffer(nullptr) would fall back to this very buffer instead of the
  // window.
  mFrameBuffer = nullptr;
  if (mFramebufferSupported) RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 0);
  const float width = static_cast<float>(mScreenWidth);
  const float height = static_cast<float>(mScreenHeight);
  mViewRect = {0.0f, width, 0.0f, height};
  RIRARenderState::Viewport(0, 0, static_cast<int32_t>(mScreenWidth), static_cast<int32_t>(mScreenHeight));
  ClearScissorRect();
  USMatrix4x4 projection, offset;
  projection.Ortho(2.0f / width, 2.0f / height, 0.0f, 1.0f);
  offset.Translate(-1.0f, -1.0f, 0.0f);
  projection.Append(offset);
  SetVertexMtxSpan(1, 3);
  ResetVertexTransform(VTX_WORLD_TRANSFORM);
  ResetVertexTransform(VTX_VIEW_TRANSFORM);
  SetVertexTransform(VTX_PROJ_TRANSFORM, projection);
  ResetUVTransform();
  // The buffer is drawn as a texture covering the whole screen.
  RIRADraw::DrawTexture(0.0f, 0.0f, width, height, buffer);
}

void RIRAGfxDevice::GetRenderSize(uint32_t& width, uint32_t& height) const {
  width = mRenderWidth;
  height = mRenderHeight;
}

void RIRAGfxDevice::ReadFrameBuffer(USLeanArray<uint8_t>& pixels) {
  uint32_t rowBytes = mWidth * 4;
  // A failed or empty Init returns without reading; zero width or height gives an empty array.
  if (!pixels.Init(rowBytes * mHeight) || pixels.Size() == 0) return;
  RIRAGL().ReadPixels(0, 0, static_cast<GLsizei>(mWidth), static_cast<GLsizei>(mHeight), GL_RGBA,
                      GL_UNSIGNED_BYTE, pixels.Data());
  uint8_t* data = pixels.Data();
  // GL rows come bottom-up, so rows are swapped in place. With height 5, rows 0 and 4 and rows 1
  // and 3 swap, and row 2 stays.
  for (uint32_t row = 0; row < mHeight / 2; ++row) {
    uint8_t* top = data + row * rowBytes;
    uint8_t* bottom = data + (mHeight - 1 - row) * rowBytes;
    for (uint32_t i = 0; i < rowBytes; ++i) std::swap(top[i], bottom[i]);
  }
}

void RIRAGfxDevice::ReadFrameBuffer(RIRAImage& image) {
  USLeanArray<uint8_t> pixels;
  ReadFrameBuffer(pixels);
  image.InitWithBitmap(pixels.Data(), mWidth, mHeight, USColor::RGBA_8888, true);
}

void RIRAGfxDevice::PushResource(RIRAGfxResource& resource) {
  mResources.PushBack(resource.GetDeviceLink());
}

void RIRAGfxDevice::RemoveResource(USLeanLink& link) {
  mResources.Remove(link);
}

namespace {

// Visits every listed resource; the visit may not unlink other resources.
template <typename Visit>
void ForEachResource(USLeanList& resources, Visit visit) {
  for (USLeanLink* link = resources.mHead; link;) {
    // The next link is read before the visit, so the visit may unlink the current resource.
    USLeanLink* next = link->mNext;
    visit(*static_cast<RIRAGfxResource*>(link->mData));
    link = next;
  }
}

}  // namespace

void RIRAGfxDevice::ReleaseResources() {
  ForEachResource(mResources, [](RIRAGfxResource& resource) { resource.Destroy(); });
}

void RIRAGfxDevice::RenewResources() {
  ForEachResource(mResources, [](RIRAGfxResource& resource) { resource.Load(); });
}

void RIRAGfxDevice::ResetResources() {
  if (mWhiteTexture) {
    // The white texture is deleted and its name zeroed before every resource is invalidated and
    // reloaded.
    RIRARenderState::DeleteTextures(1, &mWhiteTexture);
    mWhiteTexture = 0;
  }
  ForEachResource(mResources, [](RIRAGfxResource& resource) {
    resource.Invalidate();
    resource.Load();
  });
}

void RIRAGfxDevice::SoftReleaseResources(uint32_t age) {
  ForEachResource(mResources, [age](RIRAGfxResource& resource) { resource.SoftRelease(age); });
  // A GL flush follows so the released work is submitted at once.
  RIRAGL().Flush();
}

void RIRAGfxDevice::PushDeleter(uint32_t kind, uint32_t name) {
  // Grows to a multiple of 32 above the count. For example, count 32 and size 32 give (33 & ~31) +
  // 32 = 64, and an empty array grows to 32.
  if (mDeleterCount >= mDeleters.Size()) mDeleters.Resize(((mDeleterCount + 1) & ~0x1fu) + 32);
  mDeleters[mDeleterCount++] = Deleter{name, kind};
}

void RIRAGfxDevice::ProcessDeleters() {
  for (uint32_t i = 0; i < mDeleterCount; ++i) {
    const Deleter& deleter = mDeleters[i];
    // Unknown kinds are skipped. Shaders are deleted through RIRAGL directly, and the rest through
    // RIRARenderState.
    switch (deleter.mKind) {
      case DELETE_BUFFER:
        RIRARenderState::DeleteBuffers(1, &deleter.mName);
        break;
      case DELETE_FRAMEBUFFER:
        RIRARenderState::DeleteFramebuffers(1, &deleter.mName);
        break;
      case DELETE_PROGRAM:
        RIRARenderState::DeleteProgram(deleter.mName);
        break;
      case DELETE_SHADER:
        RIRAGL().DeleteShader(deleter.mName);
        break;
      case DELETE_TEXTURE:
        RIRARenderState::DeleteTextures(1, &deleter.mName);
        break;
      case DELETE_RENDERBUFFER:
        RIRARenderState::DeleteRenderbuffers(1, &deleter.mName);
        break;
      default:
        break;
    }
  }
  // The queue is emptied, but the array keeps its capacity for later pushes.
  mDeleterCount = 0;
}

void RIRAGfxDevice::ReportTextureAlloc(uint32_t bytes) {
  // Each change in texture memory logs a usage message.
  mTextureMemory += bytes;
  RIRALogMessageById(nullptr, RIRATexture_MemoryUse_SDFS);
}

void RIRAGfxDevice::ReportTextureFree(uint32_t bytes) {
  mTextureMemory -= bytes;
  RIRALogMessageById(nullptr, RIRATexture_MemoryUse_SDFS);
}
