/*
 * Owns the GL texture behind a graphics resource. It creates the texture from a RIRAImage or from
 * prepared levels, updates a region from an image, frees it through the device's deleter queue and
 * reports its byte size to the device. SetFilter and SetWrap only record values and set
 * mParametersDirty; ApplyParameters, run from OnBind, sends them to GL. The static debug switches
 * are then applied over those values for each bind, and the dirty flag brings the true values back
 * afterwards. The file also registers the GL constants and the Lua functions scripts use.
 */
#include "RIRATextureBase.h"

#include "RIRAGfxDevice.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "RIRARenderState.h"
#include "RIRATextureContainer.h"
#include "USColor.h"

#include <algorithm>
#include <vector>

uint32_t RIRATextureBase::sLod = 0;
// True means normal behaviour. When a switch is false, ApplyDebugOverrides forces level 0 or
// nearest filtering at each bind.
bool RIRATextureBase::sDebugMipmapping = true;
bool RIRATextureBase::sDebugFiltering = true;
int32_t RIRATextureBase::sDebugBaseMipLevel = 0;

namespace {

void LogError(const char* text) {
  RIRALogFormatAtLevel(0, RIRALogMgr::LOG_ERROR, "%s", text);
}

// A filter that reads mip levels, for a texture that has none.
uint32_t WithoutMipmaps(uint32_t filter) {
  // For example, GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR, and GL_NEAREST or GL_LINEAR pass
  // through unchanged.
  switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR:
      return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR:
      return GL_LINEAR;
    default:
      return filter;
  }
}

// Any other color format returns false, and the caller then deletes the new name.
bool GLFormatOf(uint32_t colorFormat, uint32_t& format, uint32_t& type) {
  switch (colorFormat) {
    case USColor::A_8:
      format = GL_ALPHA, type = GL_UNSIGNED_BYTE;
      return true;
    case USColor::RGB_888:
      format = GL_RGB, type = GL_UNSIGNED_BYTE;
      return true;
    case USColor::RGB_565:
      format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
      return true;
    case USColor::RGBA_4444:
      format = GL_RGBA, type = GL_UNSIGNED_SHORT_4_4_4_4;
      return true;
    case USColor::RGBA_8888:
      format = GL_RGBA, type = GL_UNSIGNED_BYTE;
      return true;
    default:
      return false;
  }
}

}  // namespace

RIRATextureBase::RIRATextureBase() {
  RTTI_BEGIN(RIRATextureBase)
    RTTI_EXTEND(RIRAGfxResource)
  RTTI_END
}

RIRATextureBase::~RIRATextureBase() = default;

void RIRATextureBase::SetFilter(uint32_t minFilter, uint32_t magFilter) {
  mMinFilter = minFilter;
  // The applied filter is updated too, so overrides compare against the new value until the next
  // bind recomputes it.
  mAppliedMinFilter = minFilter;
  mMagFilter = magFilter;
  mParametersDirty = true;
}

void RIRATextureBase::SetWrap(uint32_t wrap) {
  mWrap = wrap;
  mParametersDirty = true;
}

bool RIRATextureBase::LoadGfxState() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // If binding fails, the device's error texture is bound instead. The self check stops the
  // recursion when the error texture itself cannot bind.
  if (device->SetTexture(this, 0)) return true;
  RIRATextureBase* errorTexture = device->GetErrorTexture();
  if (errorTexture && errorTexture != this) return errorTexture->LoadGfxState();
  return false;
}

void RIRATextureBase::OnBind() {
  // A bind must only reach here once a GL name exists.
  ZL_ASSERT(mGLTexture != 0);
  ApplyParameters();
}

void RIRATextureBase::OnClear() {
  mWidth = 0;
  mHeight = 0;
  mHasMipmaps = false;
}

void RIRATextureBase::OnDestroy() {
  if (mGLTexture) FreeTexture();
}

void RIRATextureBase::FreeTexture() {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // The byte count is reported freed before it is zeroed. The GL delete itself is deferred through
  // the device's queue.
  device->ReportTextureFree(mTextureSize);
  mTextureSize = 0;
  device->PushDeleter(RIRAGfxDevice::DELETE_TEXTURE, mGLTexture);
  mGLTexture = 0;
}

// A name without storage would count as a texture and draw as nothing.
void RIRATextureBase::DeleteTextureNow() {
  // No size was reported for this name, so it is deleted at once without the free accounting.
  RIRARenderState::DeleteTextures(1, &mGLTexture);
  mGLTexture = 0;
}

uint32_t RIRATextureBase::GenTexture() {
  // Zeroed first, so a failed GenTextures returns 0 instead of an old name.
  mGLTexture = 0;
  RIRAGL().GenTextures(1, &mGLTexture);
  // The new name is bound so the upload calls that follow target it.
  if (mGLTexture) RIRARenderState::BindTexture(GL_TEXTURE_2D, mGLTexture);
  return mGLTexture;
}

// Parameters reach GL only when something changed them, or while a debug
// override holds them away from their true values.
void RIRATextureBase::ApplyParameters() {
  RIRARenderState::BindTexture(GL_TEXTURE_2D, mGLTexture);
  if (mParametersDirty) {
    // The stored filter is read again each time, so a later upload with mipmaps gets its mipmap
    // filter back.
    mAppliedMinFilter = mHasMipmaps ? mMinFilter : WithoutMipmaps(mMinFilter);
    const RIRAGLCalls& gl = RIRAGL();
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(mWrap));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(mWrap));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(mAppliedMinFilter));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mMagFilter));
    // The maximum level is the last level uploaded: 0 for an image, or the count minus one for a
    // list of levels.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(mMaxLevel));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  }
  // When an override changed something this stays true, so the true values are sent again at the
  // next bind. That restores them once the switch is cleared.
  mParametersDirty = ApplyDebugOverrides();
}

bool RIRATextureBase::ApplyDebugOverrides() {
  const RIRAGLCalls& gl = RIRAGL();
  bool changed = false;
  if (!sDebugMipmapping && mMaxLevel != 0) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    changed = true;
  }
  if (sDebugMipmapping) {
    // For example, a debug base of 3 on a texture with mMaxLevel 1 gives a base of 1; a texture
    // with one level gets no override.
    const uint32_t base = std::min(static_cast<uint32_t>(sDebugBaseMipLevel), mMaxLevel);
    if (base != 0) {
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base));
      changed = true;
    }
  }
  uint32_t minFilter = mAppliedMinFilter;
  uint32_t magFilter = mMagFilter;
  const bool readsMips = minFilter >= GL_LINEAR_MIPMAP_NEAREST && minFilter <= GL_LINEAR_MIPMAP_LINEAR;
  // Example with filtering off: a GL_LINEAR minifier becomes GL_NEAREST, and a GL_LINEAR magnifier
  // becomes GL_NEAREST below.
  if (!sDebugFiltering && minFilter == GL_LINEAR) minFilter = GL_NEAREST;
  if (readsMips && sDebugMipmapping && !sDebugFiltering) minFilter = GL_NEAREST_MIPMAP_NEAREST;
  // With mipmapping off, the magnifier follows the filtering switch: linear when filtering is on,
  // nearest when it is off.
  if (readsMips && !sDebugMipmapping) magFilter = sDebugFiltering ? GL_LINEAR : GL_NEAREST;
  if (!sDebugFiltering && magFilter == GL_LINEAR) magFilter = GL_NEAREST;
  if (minFilter != mAppliedMinFilter) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    changed = true;
  }
  if (magFilter != mMagFilter) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
    changed = true;
  }
  return changed;
}

void RIRATextureBase::ReportUpload(uint32_t bytes) {
  mTextureSize = bytes;
  RIRAGfxDevice::Get()->ReportTextureAlloc(bytes);
  // The dirty flag makes the first bind of a new texture send all its parameters.
  mParametersDirty = true;
}

void RIRATextureBase::CreateTextureFromImage(const RIRAImage& image) {
  if (!image.IsOK()) {
    LogError("[ERROR] CreateTextureFromImage - Invalid image");
    return;
  }
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Without a context nothing happens, and no name is generated.
  if (!device->HasContext()) return;
  device->ClearErrors();
  mWidth = image.GetWidth();
  mHeight = image.GetHeight();
  mHasMipmaps = false;
  mMaxLevel = 0;
  // A size that is not a power of two is only logged; the upload still goes ahead.
  if (!image.IsPow2()) {
    RIRALogMessageById(nullptr, RIRATexture_NonPowerOfTwo_SDD, mDebugName.c_str(), mWidth, mHeight);
  }
  if (!GenTexture()) {
    LogError("[ERROR] CreateTextureFromImage - Invalid texture handle");
    return;
  }
  if (image.GetPixelFormat() != USPixel::TRUECOLOR) {
    LogError("[ERROR] CreateTextureFromImage - Invalid pixel format");
    DeleteTextureNow();
    return;
  }
  if (!GLFormatOf(image.GetColorFormat(), mGLFormat, mGLType)) {
    DeleteTextureNow();
    return;
  }
  mTextureSize = 0;
  // An error already pending from generating or binding the name deletes the name and clears the
  // resource before any upload.
  if (device->LogErrors()) {
    LogError("[ERROR] CreateTextureFromImage - Unknown error");
    DeleteTextureNow();
    Clear();
    return;
  }
  RIRAGL().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(mGLFormat), static_cast<GLsizei>(mWidth),
                      static_cast<GLsizei>(mHeight), 0, mGLFormat, mGLType, image.GetBitmap());
  ReportUpload(image.GetBitmapSize());
}

void RIRATextureBase::UpdateTextureFromImage(const RIRAImage& image, RIRAImage::Rect rect) {
  // A change of size makes a new texture: the old name is freed through the deferred queue and
  // CreateTextureFromImage generates another.
  if (mGLTexture && (mWidth != image.GetWidth() || mHeight != image.GetHeight())) FreeTexture();
  if (!mGLTexture) {
    CreateTextureFromImage(image);
    return;
  }
  RIRARenderState::BindTexture(GL_TEXTURE_2D, mGLTexture);
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  // For example, an x range of 50 to 10 is swapped to 10 to 50, then clamped to an image 32 wide
  // as 10 to 32, a width of 22.
  if (rect.mXMin > rect.mXMax) std::swap(rect.mXMin, rect.mXMax);
  if (rect.mYMin > rect.mYMax) std::swap(rect.mYMin, rect.mYMax);
  rect.mXMin = std::clamp(rect.mXMin, 0, width);
  rect.mXMax = std::clamp(rect.mXMax, 0, width);
  rect.mYMin = std::clamp(rect.mYMin, 0, height);
  rect.mYMax = std::clamp(rect.mYMax, 0, height);
  const int rectWidth = rect.mXMax - rect.mXMin;
  const int rectHeight = rect.mYMax - rect.mYMin;
  if (rectWidth == 0 || rectHeight == 0) return;
  const void* pixels = image.GetBitmap();
  std::vector<uint8_t> region;
  // A full-size rect uploads straight from the bitmap. A smaller one is first copied into a buffer
  // holding only the rect's pixels.
  if (rectWidth != width || rectHeight != height) {
    region.resize(image.GetSubImageSize(rect));
    image.GetSubImage(rect, region.data());
    pixels = region.data();
  }
  RIRAGL().TexSubImage2D(GL_TEXTURE_2D, 0, rect.mXMin, rect.mYMin, rectWidth, rectHeight, mGLFormat, mGLType, pixels);
  RIRAGfxDevice::Get()->LogErrors();
}

void RIRATextureBase::CreateTextureFromLevels(const RIRATextureLevels& levels) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  if (!device->HasContext() || levels.mLevels.empty()) return;
  device->ClearErrors();
  if (!GenTexture()) return;
  const RIRAGLCalls& gl = RIRAGL();
  uint32_t bytes = 0;
  GLint level = 0;
  // Entries are uploaded in order as GL levels 0, 1, 2 and so on; the first entry becomes level 0
  // whatever its level in the file.
  for (const RIRATextureLevel& data : levels.mLevels) {
    const GLsizei width = static_cast<GLsizei>(data.mWidth);
    const GLsizei height = static_cast<GLsizei>(data.mHeight);
    if (levels.mCompressed) {
      gl.CompressedTexImage2D(GL_TEXTURE_2D, level, levels.mInternalFormat, width, height, 0,
                              static_cast<GLsizei>(data.mSize), data.mBytes);
    } else {
      gl.TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(levels.mInternalFormat), width, height, 0,
                    levels.mFormat, levels.mType, data.mBytes);
    }
    // The byte total of all uploaded levels is what ReportUpload passes to the device.
    bytes += data.mSize;
    ++level;
  }
  // An error at any level deletes the whole texture, and no size is reported.
  if (device->LogErrors()) {
    DeleteTextureNow();
    return;
  }
  mGLFormat = levels.mFormat;
  mGLType = levels.mType;
  // Three levels give mMaxLevel 2 with mipmaps; one level gives 0 without.
  mMaxLevel = static_cast<uint32_t>(level - 1);
  mHasMipmaps = level > 1;
  ReportUpload(bytes);
}

void RIRATextureBase::RegisterLuaClass(RIRALuaState& state) {
  RIRAGfxResource::RegisterLuaClass(state);
  state.SetConstants({
    {"GL_LINEAR", GL_LINEAR},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST},
    {"GL_NEAREST", GL_NEAREST},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST},
    {"GL_RGBA4", GL_RGBA4},
    {"GL_RGB5_A1", GL_RGB5_A1},
    {"GL_DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16},
    {"GL_STENCIL_INDEX8", GL_STENCIL_INDEX8},
    {"GL_RGBA8", GL_RGBA8},
  });
}

void RIRATextureBase::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAGfxResource::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getSize", _getSize},
    {"release", _release},
    {"setFilter", _setFilter},
    {"setWrap", _setWrap},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATextureBase* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRATextureBase>(1, true);
}

}  // namespace

int RIRATextureBase::_getSize(lua_State* L) {
  RIRALuaState state(L);
  RIRATextureBase* self = Self(state, "U");
  if (!self) return 0;
  // Both sizes are 0 until a texture is created or a size is set.
  state.Push(self->mWidth);
  state.Push(self->mHeight);
  return 2;
}

int RIRATextureBase::_release(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATextureBase* self = Self(state, "U")) self->Clear();
  return 0;
}

int RIRATextureBase::_setFilter(lua_State* L) {
  RIRALuaState state(L);
  RIRATextureBase* self = Self(state, "UN");
  if (!self) return 0;
  const uint32_t minFilter = state.GetValue<uint32_t>(2, GL_LINEAR);
  // The magnifier defaults to the minifier, so setFilter(t, GL_NEAREST) sets both to GL_NEAREST.
  self->SetFilter(minFilter, state.GetValue<uint32_t>(3, minFilter));
  return 0;
}

int RIRATextureBase::_setWrap(lua_State* L) {
  RIRALuaState state(L);
  RIRATextureBase* self = Self(state, "UB");
  if (!self) return 0;
  // True selects repeat; false or a missing value clamps to the edge.
  self->SetWrap(state.GetValue<bool>(2, false) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  return 0;
}
