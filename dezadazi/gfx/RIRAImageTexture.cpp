/*
 * Keeps a CPU image and its GL texture in step. Invalidate and InvalidateRect record what changed
 * in mStatus and mRegion, then call AwaitUpload, which loads the resource if it is not ready and
 * otherwise asks the device to rebind it. Upload runs from OnCreate and from OnBind whenever
 * mStatus is not VALID. It builds the GL texture from the whole image when none exists, or else
 * updates either the whole image or only the recorded region. It then marks the texture VALID. The
 * invalidate Lua function reaches both entry points, with or without a rectangle.
 */
#include "RIRAImageTexture.h"

#include "RIRAGfxDevice.h"

#include <algorithm>

RIRAImageTexture::RIRAImageTexture() {
  RTTI_BEGIN(RIRAImageTexture)
    RTTI_EXTEND(RIRATextureBase)
    RTTI_EXTEND(RIRAImage)
  RTTI_END
}

RIRAImageTexture::~RIRAImageTexture() {
  RIRAGfxResource::Clear();
}

void RIRAImageTexture::Invalidate() {
  mStatus = INVALID_ALL;
  AwaitUpload();
}

void RIRAImageTexture::InvalidateRect(RIRAImage::Rect rect) {
  // Once the whole image is pending, a region adds nothing to the upload.
  if (mStatus == INVALID_ALL) return;
  const int width = static_cast<int>(RIRAImage::GetWidth());
  const int height = static_cast<int>(RIRAImage::GetHeight());
  // Corners may come in either order and may fall outside the image. For example, x 10 and -3 on
  // an 8-wide image swap to -3 and 10, then clamp to 0 and 8.
  if (rect.mXMin > rect.mXMax) std::swap(rect.mXMin, rect.mXMax);
  if (rect.mYMin > rect.mYMax) std::swap(rect.mYMin, rect.mYMax);
  rect.mXMin = std::clamp(rect.mXMin, 0, width);
  rect.mXMax = std::clamp(rect.mXMax, 0, width);
  rect.mYMin = std::clamp(rect.mYMin, 0, height);
  rect.mYMax = std::clamp(rect.mYMax, 0, height);
  // A second region while one is pending grows it to the bounding box of both. From VALID, mRegion
  // holds a spent region and is replaced outright.
  if (mStatus == INVALID_REGION) {
    mRegion.mXMin = std::min(mRegion.mXMin, rect.mXMin);
    mRegion.mXMax = std::max(mRegion.mXMax, rect.mXMax);
    mRegion.mYMin = std::min(mRegion.mYMin, rect.mYMin);
    mRegion.mYMax = std::max(mRegion.mYMax, rect.mYMax);
  } else {
    mRegion = rect;
  }
  mStatus = INVALID_REGION;
  AwaitUpload();
}

void RIRAImageTexture::AwaitUpload() {
  if (GetResourceState() != STATE_READY) {
    RIRAGfxResource::Load();
  } else {
    RIRAGfxDevice::Get()->RebindTexture(this);
  }
}

void RIRAImageTexture::Upload() {
  if (!IsOK()) return;
  if (GetGLTexture() && mStatus != VALID) {
    // Spans from Rect's default minimums up to the image size, used when the whole image is stale.
    RIRAImage::Rect whole;
    whole.mXMax = static_cast<int>(RIRAImage::GetWidth());
    whole.mYMax = static_cast<int>(RIRAImage::GetHeight());
    UpdateTextureFromImage(*this, mStatus == INVALID_ALL ? whole : mRegion);
  } else if (!GetGLTexture()) {
    // No GL texture yet: it is built from the full image whatever mStatus says, so the status ends
    // VALID on every path past IsOK.
    CreateTextureFromImage(*this);
  }
  mStatus = VALID;
}

void RIRAImageTexture::OnCreate() {
  Upload();
}

void RIRAImageTexture::OnBind() {
  // Pixels go up before the base binds, so the bound texture already holds the latest image.
  if (mStatus != VALID) Upload();
  RIRATextureBase::OnBind();
}

void RIRAImageTexture::OnClear() {
  RIRAImage::Clear();
  RIRATextureBase::OnClear();
}

void RIRAImageTexture::RegisterLuaClass(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaClass(state);
  RIRAImage::RegisterLuaClass(state);
}

// The image's methods come last, so that getSize answers the image's size.
void RIRAImageTexture::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaFuncs(state);
  RIRAImage::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"invalidate", _invalidate},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAImageTexture::_invalidate(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAImageTexture* self = state.GetLuaObject<RIRAImageTexture>(1, true);
  if (!self) return 0;
  // A call with only the object refreshes the whole image. Missing coordinates read as 0, so
  // invalidate(t, 4, 4) gives corners (4,4) and (0,0), which InvalidateRect swaps into
  // (0,0)-(4,4).
  if (lua_gettop(L) == 1) {
    self->Invalidate();
    return 0;
  }
  RIRAImage::Rect rect;
  rect.mXMin = state.GetValue<int>(2, 0);
  rect.mYMin = state.GetValue<int>(3, 0);
  rect.mXMax = state.GetValue<int>(4, 0);
  rect.mYMax = state.GetValue<int>(5, 0);
  self->InvalidateRect(rect);
  return 0;
}
